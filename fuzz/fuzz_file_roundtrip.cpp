// Any bytes through the real file path: written to a file, opened through the editor's
// Open command, saved back over the same file through Save, the dialogs answered by
// their test hooks. Invariants: a file without a whole record or with values the editor
// cannot show is refused with the open message and changes nothing; any other file
// opens without a message, and Save writes back every byte the editor does not
// normalise: the name's bytes exactly (only leading spaces go), Reserved, the spare slots
// and everything after the record; a second Save changes nothing more.
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "common_dialog.h"
#include "conversions.h"
#include "definition_file.h"
#include "form1.h"
#include "message_box.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct World {
  QTemporaryDir* dir = nullptr;
  Form1* editor = nullptr;
  QString path;
  QStringList messages;
};

World& TheWorld() {
  static int argc = 1;
  static char name[] = "fuzz_file_roundtrip";
  static char* argv[] = {name, nullptr};
  static World* world = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    auto* w = new World;
    // A memory-backed folder when there is one: syncing to a disk would dominate.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                   : QDir::tempPath();
    w->dir = new QTemporaryDir(base + QStringLiteral("/fuzz_file_roundtrip-XXXXXX"));
    w->path = w->dir->filePath(QStringLiteral("fixture.set"));
    CommonDialog::SetHook([w](const CommonDialog::Request&) { return std::optional(w->path); });
    SetWarningMessageHook([w](QWidget*, const QString& text) { w->messages.append(text); });
    w->editor = new Form1;
    w->editor->Form_Load();
    return w;
  }();
  return *world;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  Check(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  {
    QFile file(world.path);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(file.write(bytes) == bytes.size());
  }
  world.messages.clear();
  const FixtureDefinition before = FixtureRecord;
  world.editor->open->trigger();

  if (bytes.size() < kRecordSize || ValidateRecord(DecodeRecord(bytes))) {
    Check(world.messages.size() == 1);
    Check(bytes.size() >= kRecordSize || world.messages[0] == CannotOpenMessage());
    Check(FixtureRecord == before);
    Check(ReadFile(world.path) == bytes);
    return 0;
  }
  Check(world.messages.isEmpty());
  const FixtureDefinition read = DecodeRecord(bytes);
  Check(world.editor->Text2->text() == NameBoxText(read.Name));

  world.editor->save->trigger();
  Check(world.messages.isEmpty());
  const QByteArray saved = ReadFile(world.path);
  Check(saved.size() == bytes.size());
  Check(saved.mid(kRecordSize) == bytes.mid(kRecordSize));

  // The name: exactly the bytes read, only without leading spaces.
  QByteArray name = bytes.left(kNameBytes);
  while (name.startsWith(' ')) name.remove(0, 1);
  name.append(QByteArray(kNameBytes - name.size(), ' '));
  Check(saved.left(kNameBytes) == name);

  const FixtureDefinition written = DecodeRecord(saved);
  Check(written.Reserved == read.Reserved);
  Check(written.Channels == std::min<int16_t>(read.Channels, kEditorChannels));
  for (int i = 0; i < kAttributeSlots; ++i) {
    Check(written.Attribute[i] == read.Attribute[i]);
    Check(written.ChannelType[i] == read.ChannelType[i]);
    Check(written.OnValue[i] == read.OnValue[i]);
    if (i >= kEditorChannels) Check(written.TypeEnabled[i] == read.TypeEnabled[i]);
  }
  for (int j = 0; j < kMacroSlots; ++j) {
    Check(written.MacroEnabled[j] == read.MacroEnabled[j]);
    Check(written.MacroValue[j] == read.MacroValue[j]);
    if (j >= kEditorMacros) Check(written.MacroChannel[j] == read.MacroChannel[j]);
  }

  // Saving again without an edit changes nothing.
  world.editor->save->trigger();
  Check(world.messages.isEmpty());
  Check(ReadFile(world.path) == saved);
  return 0;
}
