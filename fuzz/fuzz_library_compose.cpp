// Any editor state through the library composer: either a field error naming a real
// channel or macro, or a text whose every line ends in CRLF and whose channel block
// holds only 64-character lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>
#include <cstdlib>

#include "library_writer.h"

namespace {
QString FuzzText(FuzzedDataProvider& in, size_t maxBytes) {
  const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  EditorSnapshot s;
  s.name = FuzzText(in, 12);
  s.channelCount = in.ConsumeIntegralInRange<int16_t>(0, 60);
  s.moveFixture = in.ConsumeBool();
  s.ledFixture = in.ConsumeBool();
  for (ChannelRowState& row : s.rows) {
    row.attribute = in.ConsumeIntegralInRange<int16_t>(-1, 42);
    row.type = in.ConsumeIntegralInRange<int16_t>(-1, 2);
    row.typeEnabled = in.ConsumeBool();
    row.onText = FuzzText(in, 4);
  }
  for (MacroState& macro : s.macros) {
    macro.checkValue = in.ConsumeIntegralInRange<int16_t>(0, 2);
    macro.channelText = FuzzText(in, 4);
    macro.valueText = FuzzText(in, 4);
  }

  const auto result = ComposeLibraryText(s);
  if (const FieldError* error = std::get_if<FieldError>(&result)) {
    const bool isMacro = error->field == FieldError::Field::MacroChannel ||
                         error->field == FieldError::Field::MacroValue;
    Check(error->index >= 0 && error->index < (isMacro ? kEditorMacros : kEditorChannels));
    return 0;
  }

  const QString& text = std::get<QString>(result);
  Check(text.endsWith(u"\r\n"));
  const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
  for (const QString& line : lines) Check(!line.contains(u'\r') && !line.contains(u'\n'));
  const qsizetype dmx = lines.indexOf(u"DMX");
  const qsizetype end = lines.indexOf(u"END", dmx);
  Check(dmx > 0 && end > dmx);
  for (qsizetype i = dmx + 1; i < end; ++i) Check(lines[i].size() == 64);
  return 0;
}
