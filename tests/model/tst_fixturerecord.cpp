/*
 * Qt Test cases for the fixture record and the editor snapshot that mirrors it. They cover
 * clearing a FixtureDefinition, storing an EditorSnapshot into it, validating a loaded record, and
 * showing a record in the editor again. Scribbled records set every byte to something unusual, so
 * the tests can see which fields each step writes and which it leaves alone. StoreSnapshotToRecord
 * must write all or nothing. RecordToSnapshot fills the snapshot in field order and stops at the
 * first bad field. A final round trip checks that a store followed by a show gives back the same
 * snapshot.
 */
#include <QTest>
#include <functional>

#include "conversions.h"
#include "editor_snapshot.h"
#include "fixture_record.h"

using namespace Qt::StringLiterals;

namespace {
// A record with every byte of every field set to something other than what clearing
// or storing would put there.
FixtureDefinition Scribbled() {
  FixtureDefinition r;
  r.Name.fill('Q');
  // MoveFixture 0 and LedFixture -1 are the opposite of what ClearRecord sets, so a clear that
  // skipped either field would be noticed.
  r.Channels = 17;
  r.MoveFixture = 0;
  r.LedFixture = -1;
  for (int i = 0; i < kAttributeSlots; ++i) {
    // Attributes cycle through 1..40, so no slot starts at the 0 of a cleared record or the -1 of
    // "no selection".
    r.Attribute[i] = static_cast<int16_t>(i % 40 + 1);
    r.ChannelType[i] = 2;
    r.TypeEnabled[i] = -1;
    r.OnValue[i] = static_cast<uint8_t>(200 + i % 50);
  }
  for (int j = 0; j < kMacroSlots; ++j) {
    r.MacroChannel[j] = static_cast<uint8_t>(9 + j);
    r.MacroValue[j] = static_cast<uint8_t>(99 + j);
    r.MacroEnabled[j] = 2;
  }
  // The reserved bytes get a distinct pattern, and later tests compare the whole array to show
  // that neither clear nor store writes it.
  for (int k = 0; k < kReservedBytes; ++k) r.Reserved[k] = static_cast<uint8_t>(k * 7 + 1);
  return r;
}

EditorSnapshot SnapshotWithTexts() {
  EditorSnapshot s;
  // Every ON, macro channel and macro value text becomes "0". That parses as byte 0 and is also
  // what a load shows for 0, so slots a test leaves alone survive the round trip unchanged.
  for (ChannelRowState& row : s.rows) row.onText = u"0"_s;
  for (MacroState& m : s.macros) {
    m.channelText = u"0"_s;
    m.valueText = u"0"_s;
  }
  return s;
}
}  // namespace

class TestFixtureRecord : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void startsZeroFilled();
  void clearingSetsTheEditorFields();
  void clearingLeavesTheSpareSlotsAlone();
  void storeCopiesEveryField();
  void storeLimitsCountAndMacroChannels_data();
  void storeLimitsCountAndMacroChannels();
  void storeFailureLeavesRecordUntouched_data();
  void storeFailureLeavesRecordUntouched();
  void validate_data();
  void validate();
  void recordToSnapshot_data();
  void recordToSnapshot();
  void recordToSnapshotStopsAtFirstBadField_data();
  void recordToSnapshotStopsAtFirstBadField();
  void storeThenShowGivesBackTheSnapshot();
};

void TestFixtureRecord::startsZeroFilled() {
  // The global record starts zero-filled, so its MoveFixture is 0, unlike the -1 of a cleared
  // record.
  QCOMPARE(FixtureRecord, FixtureDefinition{});
  QCOMPARE(FixtureRecord.MoveFixture, 0);
  QCOMPARE(ChannelCount, 0);
}

void TestFixtureRecord::clearingSetsTheEditorFields() {
  FixtureDefinition r = Scribbled();
  ClearRecord(r);
  QCOMPARE(QByteArray(r.Name.data(), kNameBytes), QByteArray(30, ' '));
  QCOMPARE(r.Channels, 0);
  QCOMPARE(r.MoveFixture, -1);  // MOVE whatever was selected before
  QCOMPARE(r.LedFixture, 0);
  // Only the rows and macros the editor shows are checked here. The spare slots are covered by the
  // next test.
  for (int i = 0; i < kEditorChannels; ++i) {
    QCOMPARE(r.Attribute[i], 0);
    QCOMPARE(r.ChannelType[i], 0);
    QCOMPARE(r.TypeEnabled[i], 0);
    QCOMPARE(r.OnValue[i], 0);
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    QCOMPARE(r.MacroChannel[j], 0);
    QCOMPARE(r.MacroValue[j], 0);
    QCOMPARE(r.MacroEnabled[j], 0);
  }
}

// Attribute slots 42 and 43, macros 3 to 5 and the reserved bytes are spare slots, and ClearRecord
// must leave every one of them exactly as it was.
void TestFixtureRecord::clearingLeavesTheSpareSlotsAlone() {
  const FixtureDefinition before = Scribbled();
  FixtureDefinition r = before;
  ClearRecord(r);
  for (int i : {42, 43}) {
    QCOMPARE(r.Attribute[i], before.Attribute[i]);
    QCOMPARE(r.ChannelType[i], before.ChannelType[i]);
    QCOMPARE(r.TypeEnabled[i], before.TypeEnabled[i]);
    QCOMPARE(r.OnValue[i], before.OnValue[i]);
  }
  for (int j : {3, 4, 5}) {
    QCOMPARE(r.MacroChannel[j], before.MacroChannel[j]);
    QCOMPARE(r.MacroValue[j], before.MacroValue[j]);
    QCOMPARE(r.MacroEnabled[j], before.MacroEnabled[j]);
  }
  QVERIFY(r.Reserved == before.Reserved);
}

void TestFixtureRecord::storeCopiesEveryField() {
  EditorSnapshot s = SnapshotWithTexts();
  s.name = u"  AB  "_s;
  s.channelCount = 3;
  s.moveFixture = false;
  s.ledFixture = true;
  // The fields are given in order: attribute, type, type enabled, then the ON text.
  s.rows[0] = {1, 2, false, u"255"_s};
  // A -1 attribute or type is stored as -1, meaning no selection, and "2.5" rounds to even 2.
  s.rows[1] = {-1, -1, true, u"2.5"_s};
  s.rows[41] = {42, 1, true, u"7kg"_s};  // hidden rows are stored too
  // The fields are given in order: check value, channel text, then value text.
  s.macros[0] = {1, u"2"_s, u"&HFF"_s};
  s.macros[2] = {2, u"3"_s, u"16"_s};
  const FixtureDefinition before = Scribbled();
  FixtureDefinition r = before;
  QCOMPARE(StoreSnapshotToRecord(s, r), std::nullopt);
  QCOMPARE(QByteArray(r.Name.data(), kNameBytes), QByteArray("  AB") + QByteArray(26, ' '));
  QCOMPARE(r.Channels, 3);
  // The booleans are stored as 0 for false and -1 for true.
  QCOMPARE(r.MoveFixture, 0);
  QCOMPARE(r.LedFixture, -1);
  QCOMPARE(r.Attribute[0], 1);
  QCOMPARE(r.ChannelType[0], 2);
  QCOMPARE(r.TypeEnabled[0], 0);
  QCOMPARE(r.OnValue[0], 255);
  QCOMPARE(r.Attribute[1], -1);
  QCOMPARE(r.ChannelType[1], -1);
  QCOMPARE(r.TypeEnabled[1], -1);
  QCOMPARE(r.OnValue[1], 2);
  QCOMPARE(r.Attribute[41], 42);
  QCOMPARE(r.OnValue[41], 7);
  QCOMPARE(r.MacroEnabled[0], 1);
  QCOMPARE(r.MacroChannel[0], 2);
  QCOMPARE(r.MacroValue[0], 255);
  QCOMPARE(r.MacroEnabled[2], 2);  // grey stays grey
  QCOMPARE(r.MacroChannel[2], 3);
  QCOMPARE(r.MacroValue[2], 16);
  // Never touched by the editor.
  QCOMPARE(r.Attribute[42], before.Attribute[42]);
  QCOMPARE(r.OnValue[43], before.OnValue[43]);
  QCOMPARE(r.MacroEnabled[5], before.MacroEnabled[5]);
  QVERIFY(r.Reserved == before.Reserved);
}

// Store first limits the count to 42 and then lowers each macro channel above the stored count to
// that count. With 60 and 50, the count becomes 42 and the channel then becomes 42.
void TestFixtureRecord::storeLimitsCountAndMacroChannels_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("channelText");
  QTest::addColumn<int>("storedCount");
  QTest::addColumn<int>("storedChannel");
  QTest::newRow("channel above the count is lowered") << 12 << u"50"_s << 12 << 12;
  QTest::newRow("channel 0 stays 0") << 12 << u"0"_s << 12 << 0;
  // With a count of 0, any macro channel is lowered to 0.
  QTest::newRow("no channels: every macro channel 0") << 0 << u"7"_s << 0 << 0;
  QTest::newRow("count above 42 is lowered first") << 60 << u"50"_s << 42 << 42;
}

void TestFixtureRecord::storeLimitsCountAndMacroChannels() {
  QFETCH(int, count);
  QFETCH(QString, channelText);
  QFETCH(int, storedCount);
  QFETCH(int, storedChannel);
  EditorSnapshot s = SnapshotWithTexts();
  s.channelCount = static_cast<int16_t>(count);
  s.macros[1].channelText = channelText;
  FixtureDefinition r;
  QCOMPARE(StoreSnapshotToRecord(s, r), std::nullopt);
  QCOMPARE(r.Channels, storedCount);
  QCOMPARE(r.MacroChannel[1], storedChannel);
}

void TestFixtureRecord::storeFailureLeavesRecordUntouched_data() {
  // Each row puts one text that TextToByte rejects into an ON, macro channel or macro value. The
  // error must then name that field, its index and the exact text.
  QTest::addColumn<int>("row");  // -1: a macro
  QTest::addColumn<int>("macro");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("field");
  QTest::newRow("ON 256") << 5 << -1 << u"256"_s << int(FieldError::Field::OnValue);
  // Row 40 is not shown in the editor, but its ON text is still parsed and can fail the store.
  QTest::newRow("ON 999 on a hidden row") << 40 << -1 << u"999"_s << int(FieldError::Field::OnValue);
  QTest::newRow("ON -1") << 0 << -1 << u"-1"_s << int(FieldError::Field::OnValue);
  // "300" fails as a byte before any lowering to the count would happen, so it is reported rather
  // than cut to 0.
  QTest::newRow("macro channel 300") << -1 << 1 << u"300"_s << int(FieldError::Field::MacroChannel);
  QTest::newRow("macro value 1E3") << -1 << 2 << u"1E3"_s << int(FieldError::Field::MacroValue);
}

void TestFixtureRecord::storeFailureLeavesRecordUntouched() {
  QFETCH(int, row);
  QFETCH(int, macro);
  QFETCH(QString, text);
  QFETCH(int, field);
  EditorSnapshot s = SnapshotWithTexts();
  s.name = u"New"_s;
  if (row >= 0) s.rows[row].onText = text;
  if (macro >= 0) {
    if (field == int(FieldError::Field::MacroChannel))
      s.macros[macro].channelText = text;
    else
      s.macros[macro].valueText = text;
  }
  const FixtureDefinition before = Scribbled();
  FixtureDefinition r = before;
  const std::optional<FieldError> error = StoreSnapshotToRecord(s, r);
  QVERIFY(error.has_value());
  QCOMPARE(int(error->field), field);
  // For an ON fault the index is the row, and for a macro fault it is the macro slot.
  QCOMPARE(error->index, row >= 0 ? row : macro);
  QCOMPARE(error->text, text);
  // The whole record must be unchanged, including the name, even though the snapshot carried the
  // new name "New".
  QVERIFY(r == before);
}

void TestFixtureRecord::validate_data() {
  QTest::addColumn<QString>("what");
  QTest::addColumn<int>("value");
  QTest::addColumn<bool>("accepted");
  // ValidateRecord accepts any count from 0 up, since 60 is later shown as 42. It accepts
  // attributes from -1 to 42, types up to 2 and check values from 0 to 2.
  QTest::newRow("Channels 60 loads as 42") << u"Channels"_s << 60 << true;
  QTest::newRow("Channels -1") << u"Channels"_s << -1 << false;
  QTest::newRow("Attribute -1 is no selection") << u"Attribute"_s << -1 << true;
  QTest::newRow("Attribute 42") << u"Attribute"_s << 42 << true;
  QTest::newRow("Attribute 43") << u"Attribute"_s << 43 << false;
  QTest::newRow("Attribute -2") << u"Attribute"_s << -2 << false;
  QTest::newRow("ChannelType 2") << u"ChannelType"_s << 2 << true;
  QTest::newRow("ChannelType 3") << u"ChannelType"_s << 3 << false;
  QTest::newRow("MacroEnabled grey") << u"MacroEnabled"_s << 2 << true;
  QTest::newRow("MacroEnabled 3") << u"MacroEnabled"_s << 3 << false;
  QTest::newRow("MacroEnabled -1") << u"MacroEnabled"_s << -1 << false;
  // Slot 43 holds 999, but the record still passes because that slot is not looked at.
  QTest::newRow("spare slot 43 is not looked at") << u"Attribute43"_s << 999 << true;
}

void TestFixtureRecord::validate() {
  QFETCH(QString, what);
  QFETCH(int, value);
  QFETCH(bool, accepted);
  // A zero-filled record passes validation, so each row spoils a single field: slot 7 of a row
  // array, macro 2 or the count.
  FixtureDefinition r;
  const auto v = static_cast<int16_t>(value);
  if (what == u"Channels") r.Channels = v;
  if (what == u"Attribute") r.Attribute[7] = v;
  if (what == u"Attribute43") r.Attribute[43] = v;
  if (what == u"ChannelType") r.ChannelType[7] = v;
  if (what == u"MacroEnabled") r.MacroEnabled[2] = v;
  const std::optional<FieldError> error = ValidateRecord(r);
  QCOMPARE(!error.has_value(), accepted);
  if (error) {
    // The expected index is 0 for the count, 2 for the macro and 7 for the row arrays. The error
    // text is the bad value in decimal.
    QCOMPARE(error->index, what == u"MacroEnabled" ? 2 : what == u"Channels" ? 0 : 7);
    QCOMPARE(error->text, QString::number(value));
  }
}

using RecordEdit = std::function<void(FixtureDefinition&)>;
using SnapshotCheck = std::function<bool(const EditorSnapshot&)>;

// Each row edits a cleared record and checks one part of what RecordToSnapshot shows. Spaces
// around the name are trimmed on show. When both MOVE and LED are set, only LED is shown.
void TestFixtureRecord::recordToSnapshot_data() {
  QTest::addColumn<RecordEdit>("edit");
  QTest::addColumn<SnapshotCheck>("check");
  QTest::newRow("name loses leading and trailing spaces")
      << RecordEdit([](FixtureDefinition& r) { r.Name = NameToField(u"  AB  "_s); })
      << SnapshotCheck([](const EditorSnapshot& s) { return s.name == u"AB"_s; });
  QTest::newRow("Channels 60 shows 42")
      << RecordEdit([](FixtureDefinition& r) { r.Channels = 60; })
      << SnapshotCheck([](const EditorSnapshot& s) { return s.channelCount == 42; });
  QTest::newRow("MOVE alone shows MOVE")
      << RecordEdit([](FixtureDefinition& r) { r.MoveFixture = -1, r.LedFixture = 0; })
      << SnapshotCheck([](const EditorSnapshot& s) { return s.moveFixture && !s.ledFixture; });
  QTest::newRow("MOVE and LED show LED: setting LED clears MOVE")
      << RecordEdit([](FixtureDefinition& r) { r.MoveFixture = -1, r.LedFixture = -1; })
      << SnapshotCheck([](const EditorSnapshot& s) { return !s.moveFixture && s.ledFixture; });
  QTest::newRow("neither shows neither")
      << RecordEdit([](FixtureDefinition& r) { r.MoveFixture = 0, r.LedFixture = 0; })
      << SnapshotCheck([](const EditorSnapshot& s) { return !s.moveFixture && !s.ledFixture; });
  QTest::newRow("any non-zero option value counts as set")
      << RecordEdit([](FixtureDefinition& r) { r.MoveFixture = 1, r.LedFixture = 0; })
      << SnapshotCheck([](const EditorSnapshot& s) { return s.moveFixture; });
  QTest::newRow("row: attribute, type, enabled state and ON in decimal, as stored")
      << RecordEdit([](FixtureDefinition& r) {
           r.Attribute[41] = 1, r.ChannelType[41] = 0, r.TypeEnabled[41] = -1;
           r.OnValue[41] = 7;
         })
      << SnapshotCheck([](const EditorSnapshot& s) {
           const ChannelRowState& row = s.rows[41];
           return row.attribute == 1 && row.type == 0 && row.typeEnabled && row.onText == u"7"_s;
         });
  QTest::newRow("no selection stays no selection")
      << RecordEdit([](FixtureDefinition& r) { r.Attribute[3] = -1, r.ChannelType[3] = -1; })
      << SnapshotCheck([](const EditorSnapshot& s) {
           return s.rows[3].attribute == -1 && s.rows[3].type == -1;
         });
  // Showing does not lower a macro channel to the count: 200 is shown as stored even though the
  // count is 2.
  QTest::newRow("macro: grey check box and bytes above the count as stored")
      << RecordEdit([](FixtureDefinition& r) {
           r.Channels = 2, r.MacroEnabled[2] = 2, r.MacroChannel[2] = 200;
           r.MacroValue[2] = 255;
         })
      << SnapshotCheck([](const EditorSnapshot& s) {
           return s.macros[2].checkValue == 2 && s.macros[2].channelText == u"200"_s &&
                  s.macros[2].valueText == u"255"_s;
         });
}

void TestFixtureRecord::recordToSnapshot() {
  QFETCH(RecordEdit, edit);
  QFETCH(SnapshotCheck, check);
  FixtureDefinition r;
  // Clearing first gives a record that passes validation, so each row's edit is the only change
  // under test.
  ClearRecord(r);
  edit(r);
  // The one-argument form returns a variant holding either the snapshot or the FieldError.
  const auto shown = RecordToSnapshot(r);
  QVERIFY(std::holds_alternative<EditorSnapshot>(shown));
  QVERIFY(check(std::get<EditorSnapshot>(shown)));
}

// Validation order is the count first, then row by row with each attribute before its type, then
// the macros. Everything before the fault is already written into the snapshot.
void TestFixtureRecord::recordToSnapshotStopsAtFirstBadField_data() {
  QTest::addColumn<RecordEdit>("spoil");
  QTest::addColumn<int>("field");
  QTest::addColumn<int>("index");
  QTest::addColumn<int>("rowsShown");    // rows taken from the record
  QTest::addColumn<int>("macrosShown");  // macros taken from the record
  // A bad count stops before any row or macro is taken.
  QTest::newRow("negative count, before every row")
      << RecordEdit([](FixtureDefinition& r) { r.Channels = -1; })
      << int(FieldError::Field::Channels) << 0 << 0 << 0;
  QTest::newRow("attribute 43 at row 5")
      << RecordEdit([](FixtureDefinition& r) { r.Attribute[5] = 43; })
      << int(FieldError::Field::Attribute) << 5 << 5 << 0;
  QTest::newRow("type 3 at row 7 comes after row 7's attribute")
      << RecordEdit([](FixtureDefinition& r) { r.ChannelType[7] = 3; })
      << int(FieldError::Field::ChannelType) << 7 << 7 << 0;
  // Row 8 comes before row 9, so its attribute fault is found first. Row 8 itself is not taken.
  QTest::newRow("an attribute fault wins over a later type fault")
      << RecordEdit([](FixtureDefinition& r) { r.ChannelType[9] = 3, r.Attribute[8] = -2; })
      << int(FieldError::Field::Attribute) << 8 << 8 << 0;
  // A macro fault comes only after all the editor rows have been taken. Macro 0 is taken; macro 1
  // is not.
  QTest::newRow("check box 3 at macro 1")
      << RecordEdit([](FixtureDefinition& r) { r.MacroEnabled[1] = 3; })
      << int(FieldError::Field::MacroEnabled) << 1 << 42 << 1;
}

void TestFixtureRecord::recordToSnapshotStopsAtFirstBadField() {
  QFETCH(RecordEdit, spoil);
  QFETCH(int, field);
  QFETCH(int, index);
  QFETCH(int, rowsShown);
  QFETCH(int, macrosShown);
  FixtureDefinition r;
  ClearRecord(r);
  // Every row gets attribute 7 and ON 99, and every macro gets check value 1. These values differ
  // from the snapshot's starting texts, so any field taken from the record can be seen.
  r.Channels = 10;
  for (int i = 0; i < kEditorChannels; ++i) r.Attribute[i] = 7, r.OnValue[i] = 99;
  for (int j = 0; j < kEditorMacros; ++j) r.MacroEnabled[j] = 1;
  spoil(r);
  EditorSnapshot s = SnapshotWithTexts();
  s.channelCount = 3;
  // The two-argument form writes into the given snapshot as it goes, so fields after the fault
  // keep their old values.
  const std::optional<FieldError> error = RecordToSnapshot(r, s);
  QVERIFY(error);
  QCOMPARE(int(error->field), field);
  QCOMPARE(error->index, index);
  // The one-argument form must report the fault as well, holding a FieldError instead of a
  // snapshot.
  QVERIFY(std::holds_alternative<FieldError>(RecordToSnapshot(r)));
  for (int i = 0; i < kEditorChannels; ++i) {
    const bool shown = i < rowsShown;
    // A row stopped at its type has its attribute already, and keeps its old ON text.
    const bool attributeShown =
        shown || (field == int(FieldError::Field::ChannelType) && i == index);
    QVERIFY2((s.rows[i].attribute == 7) == attributeShown, qPrintable(u"row %1"_s.arg(i)));
    QVERIFY2((s.rows[i].onText == u"99"_s) == shown, qPrintable(u"row %1"_s.arg(i)));
  }
  for (int j = 0; j < kEditorMacros; ++j) QCOMPARE(s.macros[j].checkValue == 1, j < macrosShown);
}

void TestFixtureRecord::storeThenShowGivesBackTheSnapshot() {
  // Texts in byte form, the count within 0..42 and the macro channels within the count:
  // what the editor shows after a load, which a store and a load keep exactly.
  EditorSnapshot s = SnapshotWithTexts();
  s.name = u"Spot 7"_s;
  s.channelCount = 12;
  s.moveFixture = false;
  s.ledFixture = true;
  for (int i = 0; i < kEditorChannels; ++i) {
    // Types cycle through -1, 0, 1 and 2, and attributes start at -1. Each ON text is a multiple
    // of six, such as 246 at row 41, so every one fits a byte.
    s.rows[i] = {static_cast<int16_t>(i % 43 - 1), static_cast<int16_t>(i % 4 - 1), i % 2 == 0,
                 QString::number(i * 6)};
  }
  // Channel 12 equals the count and so is not lowered. The name "Spot 7" has no outer spaces for
  // the show to trim.
  s.macros[0] = {1, u"12"_s, u"255"_s};
  s.macros[1] = {2, u"3"_s, u"0"_s};
  // Starting from a scribbled record means every compared field must come from the store, not from
  // values already in the record.
  FixtureDefinition r = Scribbled();
  QVERIFY(!StoreSnapshotToRecord(s, r));
  const auto shown = RecordToSnapshot(r);
  QVERIFY(std::holds_alternative<EditorSnapshot>(shown));
  const EditorSnapshot& back = std::get<EditorSnapshot>(shown);
  QCOMPARE(back.name, s.name);
  QCOMPARE(back.channelCount, s.channelCount);
  QCOMPARE(back.moveFixture, s.moveFixture);
  QCOMPARE(back.ledFixture, s.ledFixture);
  for (int i = 0; i < kEditorChannels; ++i) {
    QCOMPARE(back.rows[i].attribute, s.rows[i].attribute);
    QCOMPARE(back.rows[i].type, s.rows[i].type);
    QCOMPARE(back.rows[i].typeEnabled, s.rows[i].typeEnabled);
    QCOMPARE(back.rows[i].onText, s.rows[i].onText);
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    QCOMPARE(back.macros[j].checkValue, s.macros[j].checkValue);
    QCOMPARE(back.macros[j].channelText, s.macros[j].channelText);
    QCOMPARE(back.macros[j].valueText, s.macros[j].valueText);
  }
}

QTEST_APPLESS_MAIN(TestFixtureRecord)
#include "tst_fixturerecord.moc"
