// Library files read back. Any editor state is made into a library file, read back and
// made again: the two files are equal byte for byte. Any bytes read as a library file
// either are refused with a line within the file, or give a state that makes a file
// which reads back to a state making the same file again.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <cstdlib>

#include "library_reader.h"
#include "library_writer.h"

namespace {
QString FuzzText(FuzzedDataProvider& in, size_t maxBytes) {
  const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// The bytes the writer makes for s, or empty when it refuses s.
QByteArray Made(const EditorSnapshot& s) {
  const auto composed = ComposeLibraryText(s);
  if (!std::holds_alternative<QString>(composed)) return {};
  return EncodeLibraryText(std::get<QString>(composed));
}

// made reads back, and the state read makes made again.
void CheckReadsBack(const QByteArray& made) {
  const auto read = ReadLibraryBytes(made);
  Check(std::holds_alternative<EditorSnapshot>(read));
  Check(Made(std::get<EditorSnapshot>(read)) == made);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const auto read = ReadLibraryBytes(view);
    if (const auto* error = std::get_if<LibraryReadError>(&read)) {
      Check(error->line >= 0 && error->line <= view.count('\n') + 1);
      Check(!error->expected.isEmpty());
      return 0;
    }
    const QByteArray made = Made(std::get<EditorSnapshot>(read));
    Check(!made.isEmpty());
    CheckReadsBack(made);
    return 0;
  }

  EditorSnapshot s;
  s.name = FuzzText(in, 12);
  s.channelCount = in.ConsumeIntegralInRange<int16_t>(0, 60);
  s.moveFixture = in.ConsumeBool();
  s.ledFixture = in.ConsumeBool();
  for (ChannelRowState& row : s.rows) {
    row.attribute = in.ConsumeIntegralInRange<int16_t>(0, 42);
    row.type = in.ConsumeIntegralInRange<int16_t>(-1, 2);
    row.typeEnabled = in.ConsumeBool();
    row.onText = FuzzText(in, 4);
  }
  for (MacroState& macro : s.macros) {
    macro.checkValue = in.ConsumeIntegralInRange<int16_t>(0, 2);
    macro.channelText = FuzzText(in, 4);
    macro.valueText = FuzzText(in, 4);
  }
  const QByteArray made = Made(s);
  if (made.isEmpty()) return 0;  // a text without a byte form: nothing is made
  CheckReadsBack(made);
  return 0;
}
