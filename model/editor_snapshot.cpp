#include "editor_snapshot.h"

#include <algorithm>

#include "conversions.h"

std::optional<FieldError> StoreSnapshotToRecord(const EditorSnapshot& snapshot,
                                                FixtureDefinition& record) {
  // Built in a copy so that a text without a byte form leaves the record as it was.
  FixtureDefinition staged = record;
  staged.Name = NameToField(snapshot.name, record.Name);
  const int16_t count = std::min<int16_t>(snapshot.channelCount, kEditorChannels);
  staged.Channels = count;
  staged.MoveFixture = snapshot.moveFixture ? kTrue : kFalse;
  staged.LedFixture = snapshot.ledFixture ? kTrue : kFalse;

  for (int i = 0; i < kEditorChannels; ++i) {
    const ChannelRowState& row = snapshot.rows[i];
    staged.Attribute[i] = row.attribute;
    staged.TypeEnabled[i] = row.typeEnabled ? kTrue : kFalse;
    staged.ChannelType[i] = row.type;
    const std::optional<uint8_t> on = TextToByte(row.onText);
    if (!on) return FieldError{FieldError::Field::OnValue, i, row.onText};
    staged.OnValue[i] = *on;
  }

  for (int j = 0; j < kEditorMacros; ++j) {
    const MacroState& macro = snapshot.macros[j];
    staged.MacroEnabled[j] = macro.checkValue;
    const std::optional<uint8_t> channel = TextToByte(macro.channelText);
    if (!channel) return FieldError{FieldError::Field::MacroChannel, j, macro.channelText};
    // A negative count (never produced by the editor) limits like 0.
    staged.MacroChannel[j] =
        static_cast<uint8_t>(std::min<int>(*channel, std::max<int>(count, 0)));
    const std::optional<uint8_t> value = TextToByte(macro.valueText);
    if (!value) return FieldError{FieldError::Field::MacroValue, j, macro.valueText};
    staged.MacroValue[j] = *value;
  }

  record = staged;
  return std::nullopt;
}

std::optional<FieldError> ValidateRecord(const FixtureDefinition& record) {
  if (record.Channels < 0)
    return FieldError{FieldError::Field::Channels, 0, NumberText(record.Channels)};
  for (int i = 0; i < kEditorChannels; ++i) {
    if (record.Attribute[i] < -1 || record.Attribute[i] >= kAttributeRows)
      return FieldError{FieldError::Field::Attribute, i, NumberText(record.Attribute[i])};
    if (record.ChannelType[i] < -1 || record.ChannelType[i] >= kTypeRows)
      return FieldError{FieldError::Field::ChannelType, i, NumberText(record.ChannelType[i])};
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    if (record.MacroEnabled[j] < 0 || record.MacroEnabled[j] > 2)
      return FieldError{FieldError::Field::MacroEnabled, j, NumberText(record.MacroEnabled[j])};
  }
  return std::nullopt;
}
