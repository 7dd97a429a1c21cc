/*
 * Moves editor state into a FixtureDefinition record and back, and turns a FieldError into one
 * message line. StoreSnapshotToRecord parses every edit-box text with TextToByte into a staged
 * copy and commits only when all of them parse. ValidateRecord and RecordToSnapshot apply the same
 * range checks: a non-negative channel count, attribute and type -1 up to row count minus one, and
 * macro switch 0..2. Both report only the first bad field. RecordToSnapshot writes the snapshot as
 * it goes, so a failure leaves it partly filled.
 */
#include "editor_snapshot.h"

#include <algorithm>

#include "conversions.h"

using namespace Qt::StringLiterals;

std::optional<FieldError> StoreSnapshotToRecord(const EditorSnapshot& snapshot,
                                                FixtureDefinition& record) {
  // Built in a copy so that a text without a byte form leaves the record as it was.
  FixtureDefinition staged = record;
  staged.Name = NameToField(snapshot.name, record.Name);
  // Capped at kEditorChannels; a negative count passes through unchanged.
  const int16_t count = std::min<int16_t>(snapshot.channelCount, kEditorChannels);
  staged.Channels = count;
  staged.MoveFixture = snapshot.moveFixture ? kTrue : kFalse;
  staged.LedFixture = snapshot.ledFixture ? kTrue : kFalse;

  // All kEditorChannels rows are stored, not just the first count, so rows beyond the count keep
  // the editor's values.
  for (int i = 0; i < kEditorChannels; ++i) {
    const ChannelRowState& row = snapshot.rows[i];
    staged.Attribute[i] = row.attribute;
    staged.TypeEnabled[i] = row.typeEnabled ? kTrue : kFalse;
    staged.ChannelType[i] = row.type;
    const std::optional<uint8_t> on = TextToByte(row.onText);
    // The row index is 0-based; FieldErrorLine shows it 1-based.
    if (!on) return FieldError{FieldError::Field::OnValue, i, row.onText};
    staged.OnValue[i] = *on;
  }

  for (int j = 0; j < kEditorMacros; ++j) {
    const MacroState& macro = snapshot.macros[j];
    // The check value is copied as it stands, with no conversion to kTrue or kFalse.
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

  // The only write to record, reached only when every text parsed.
  record = staged;
  return std::nullopt;
}

// Checks in the same order RecordToSnapshot reads: count, then each channel's attribute before its
// type, then the macros. The record is left unchanged.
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

std::optional<FieldError> RecordToSnapshot(const FixtureDefinition& record,
                                           EditorSnapshot& snapshot) {
  snapshot.name = NameBoxText(record.Name);
  // No lower limit: a negative count is the first thing the editor cannot show.
  snapshot.channelCount = std::min<int16_t>(record.Channels, kEditorChannels);
  if (snapshot.channelCount < 0)
    return FieldError{FieldError::Field::Channels, 0, NumberText(record.Channels)};
  // Setting LED clears MOVE; clearing either leaves the other as it is, so both may be clear.
  snapshot.ledFixture = record.LedFixture != 0;
  // LED takes precedence: a record with both MoveFixture and LedFixture set to -1 shows LED set
  // and MOVE clear.
  snapshot.moveFixture = record.MoveFixture != 0 && !snapshot.ledFixture;

  for (int i = 0; i < kEditorChannels; ++i) {
    ChannelRowState& row = snapshot.rows[i];
    const int16_t attribute = record.Attribute[i];
    if (attribute < -1 || attribute >= kAttributeRows)
      return FieldError{FieldError::Field::Attribute, i, NumberText(attribute)};
    row.attribute = attribute;
    // The attribute choice's defaults are replaced by what the record holds.
    row.typeEnabled = record.TypeEnabled[i] != 0;
    const int16_t type = record.ChannelType[i];
    if (type < -1 || type >= kTypeRows)
      return FieldError{FieldError::Field::ChannelType, i, NumberText(type)};
    row.type = type;
    // Decimal text such as "128", which TextToByte reads back to the same byte.
    row.onText = NumberText(record.OnValue[i]);
  }

  for (int j = 0; j < kEditorMacros; ++j) {
    MacroState& macro = snapshot.macros[j];
    const int16_t enabled = record.MacroEnabled[j];
    if (enabled < 0 || enabled > 2)
      return FieldError{FieldError::Field::MacroEnabled, j, NumberText(enabled)};
    macro.checkValue = enabled;
    macro.channelText = NumberText(record.MacroChannel[j]);
    macro.valueText = NumberText(record.MacroValue[j]);
  }
  return std::nullopt;
}

// Same checks, but a failure returns only the error and no partial snapshot.
std::variant<EditorSnapshot, FieldError> RecordToSnapshot(const FixtureDefinition& record) {
  EditorSnapshot snapshot;
  if (std::optional<FieldError> error = RecordToSnapshot(record, snapshot)) return *error;
  return snapshot;
}

QString FieldErrorLine(const FieldError& error, bool fromFile) {
  using Field = FieldError::Field;
  // Channels are 1-based and zero-padded to two digits (index 4 gives "05"); macros show as "M"
  // plus the 1-based number (index 4 gives "M5").
  const QString channel = u"%1"_s.arg(error.index + 1, 2, 10, QLatin1Char('0'));
  const QString macro = u"M%1"_s.arg(error.index + 1);
  switch (error.field) {
    case Field::OnValue:
      return u"通道 %1 的 ON 值 \"%2\" 超出 0~255 范围"_s.arg(channel, error.text);
    case Field::Attribute:
      // From a file the bad attribute number is shown; from the editor the message only says that
      // no attribute was chosen.
      if (fromFile) return u"通道 %1 的属性值 %2 无效"_s.arg(channel, error.text);
      return u"通道 %1 未选择属性"_s.arg(channel);
    case Field::ChannelType:
      return u"通道 %1 的类型值 %2 无效"_s.arg(channel, error.text);
    case Field::MacroChannel:
      return u"宏 %1 的通道 \"%2\" 超出 0~255 范围"_s.arg(macro, error.text);
    case Field::MacroValue:
      return u"宏 %1 的值 \"%2\" 超出 0~255 范围"_s.arg(macro, error.text);
    case Field::MacroEnabled:
      return u"宏 %1 的开关值 %2 无效"_s.arg(macro, error.text);
    case Field::Channels:
      return u"通道数 %1 无效"_s.arg(error.text);
    case Field::Name:
      return u"名称中含有换行符"_s;
  }
  // Reached only for a field value outside the listed cases.
  return u"数据无效"_s;
}
