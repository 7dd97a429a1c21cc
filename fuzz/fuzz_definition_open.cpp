// Any bytes through the Open path: the record codec, validation, FixtureRecord and
// LoadRecordToForm into an offscreen editor. Invariants: the codec gives back the bytes
// it read; a record that passes validation loads, and storing the editor again succeeds
// and leaves what the editor does not show (spare slots, Reserved) as the file had it.
#include <QApplication>
#include <QByteArray>
#include <cstdlib>

#include "definition_file.h"
#include "form1.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}

Form1& Editor() {
  static int argc = 1;
  static char name[] = "fuzz_definition_open";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  static Form1* editor = [] {
    auto* form = new Form1;
    form->Form_Load();
    return form;
  }();
  (void)app;
  return *editor;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Form1& editor = Editor();
  if (size < static_cast<size_t>(kRecordSize)) return 0;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), kRecordSize);
  const FixtureDefinition record = DecodeRecord(bytes);
  Check(EncodeRecord(record) == bytes);
  if (ValidateRecord(record)) return 0;

  FixtureRecord = record;
  editor.LoadRecordToForm();
  Check(ChannelCount >= 0 && ChannelCount <= kEditorChannels);
  Check(!editor.StoreFormToRecord().has_value());
  Check(FixtureRecord.Reserved == record.Reserved);
  for (int i : {42, 43}) {
    Check(FixtureRecord.Attribute[i] == record.Attribute[i]);
    Check(FixtureRecord.OnValue[i] == record.OnValue[i]);
  }
  for (int j : {3, 4, 5}) Check(FixtureRecord.MacroEnabled[j] == record.MacroEnabled[j]);
  // Everything the editor shows comes back as it was loaded, the count limited to 42.
  Check(FixtureRecord.Channels == std::min<int16_t>(record.Channels, kEditorChannels));
  for (int i = 0; i < kEditorChannels; ++i) {
    Check(FixtureRecord.Attribute[i] == record.Attribute[i]);
    Check(FixtureRecord.ChannelType[i] == record.ChannelType[i]);
    Check(FixtureRecord.OnValue[i] == record.OnValue[i]);
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    Check(FixtureRecord.MacroEnabled[j] == record.MacroEnabled[j]);
    Check(FixtureRecord.MacroValue[j] == record.MacroValue[j]);
  }
  return 0;
}
