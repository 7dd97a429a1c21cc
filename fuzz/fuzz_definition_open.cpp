// Any bytes through the Open path: the record codec, validation and the record-to-editor
// rules, then the editor's state stored back. Invariants: the codec gives back the bytes it
// read; a record passes validation exactly when the editor can show it; storing what it
// shows succeeds and leaves what the editor does not show (spare slots, Reserved) as the
// file had it, and everything it shows as loaded, the count limited to 42.
#include <QByteArray>
#include <cstdlib>
#include <variant>

#include "definition_file.h"
#include "editor_snapshot.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < static_cast<size_t>(kRecordSize)) return 0;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), kRecordSize);
  const FixtureDefinition record = DecodeRecord(bytes);
  Check(EncodeRecord(record) == bytes);
  const auto shown = RecordToSnapshot(record);
  Check(ValidateRecord(record).has_value() == std::holds_alternative<FieldError>(shown));
  if (!std::holds_alternative<EditorSnapshot>(shown)) return 0;
  const EditorSnapshot& snapshot = std::get<EditorSnapshot>(shown);
  Check(snapshot.channelCount >= 0 && snapshot.channelCount <= kEditorChannels);

  FixtureDefinition stored = record;
  Check(!StoreSnapshotToRecord(snapshot, stored).has_value());
  Check(stored.Reserved == record.Reserved);
  for (int i : {42, 43}) {
    Check(stored.Attribute[i] == record.Attribute[i]);
    Check(stored.OnValue[i] == record.OnValue[i]);
  }
  for (int j : {3, 4, 5}) Check(stored.MacroEnabled[j] == record.MacroEnabled[j]);
  Check(stored.Channels == std::min<int16_t>(record.Channels, kEditorChannels));
  for (int i = 0; i < kEditorChannels; ++i) {
    Check(stored.Attribute[i] == record.Attribute[i]);
    Check(stored.ChannelType[i] == record.ChannelType[i]);
    Check(stored.OnValue[i] == record.OnValue[i]);
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    Check(stored.MacroEnabled[j] == record.MacroEnabled[j]);
    Check(stored.MacroValue[j] == record.MacroValue[j]);
  }
  return 0;
}
