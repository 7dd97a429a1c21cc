// Any editor state through the library composer: either a field error naming a real
// channel or macro, or a text whose every line ends in CRLF and whose channel block
// holds only 64-character lines.
#include <QString>
#include <QStringList>

#include "fuzz_editor_state.h"
#include "library_writer.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const EditorSnapshot s = fuzzsupport::FuzzEditorState(in, -1);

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
