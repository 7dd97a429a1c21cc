// Library files read back. Any editor state is made into a library file, read back and
// made again: the two files are equal byte for byte. Any bytes read as a library file
// either are refused with a line within the file, or give a state that makes a file
// which reads back to a state making the same file again.
#include <QByteArray>
#include <QString>

#include "fuzz_editor_state.h"
#include "library_reader.h"
#include "library_writer.h"

namespace {
using fuzzsupport::Check;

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

  const EditorSnapshot s = fuzzsupport::FuzzEditorState(in, 0);
  const QByteArray made = Made(s);
  if (made.isEmpty()) return 0;  // a text without a byte form: nothing is made
  CheckReadsBack(made);
  return 0;
}
