// Copying the definition between the editor and FixtureRecord, and Reset.

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <functional>

#include "conversions.h"
#include "message_box.h"
#include "tst_form1_helpers.h"

using namespace Qt::StringLiterals;
using namespace form1_test;

using RecordEdit = std::function<void(FixtureDefinition&)>;
// Registers the edit type so a std::function can sit in a QTest data column; each row of the
// bad-record table carries the one change that spoils the record.
Q_DECLARE_METATYPE(RecordEdit)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

using editor_look::kLightGreen;
using editor_look::kWhite;

// A record name field written byte by byte: the text, then spaces up to 30.
std::array<char, kNameBytes> NameField(const char* text) {
  // The array starts uninitialised, so the fill below is what turns every byte after the text into
  // a space.
  std::array<char, kNameBytes> field;
  field.fill(' ');
  // Copies strlen bytes with no terminating zero, so NameField("AB") gives 'A', 'B' and then
  // spaces to the end of the field, and an empty text gives a field of spaces only.
  std::memcpy(field.data(), text, std::strlen(text));
  return field;
}

// Selects an attribute by code, as the transfer and the load handler do.
void Choose(Form1& w, int row, int attribute) {
  // The index is set before the handler runs, so the handler sees the new attribute when it sets
  // up the row's type and ON boxes.
  w.Combo_att[row]->setCurrentIndex(attribute);
  w.Combo_att_Click(row);
}

// Something in every slot that no transfer may touch.
void FillSpareSlots(FixtureDefinition& record) {
  // Slots from 42 up lie past the editor's rows; each value depends on its index, so a copy
  // shifted by one slot would not match.
  for (int i = 42; i < kAttributeSlots; ++i) {
    record.Attribute[i] = static_cast<int16_t>(7 + i);
    record.ChannelType[i] = 2;
    record.TypeEnabled[i] = -1;
    record.OnValue[i] = static_cast<uint8_t>(200 + i);
  }
  // Macro slots from 3 up get the same index-dependent treatment, e.g. slot 3 holds channel 13,
  // value 23 and enabled 2.
  for (int j = 3; j < kMacroSlots; ++j) {
    record.MacroChannel[j] = static_cast<uint8_t>(10 + j);
    record.MacroValue[j] = static_cast<uint8_t>(20 + j);
    record.MacroEnabled[j] = 2;
  }
  // Gives the reserved bytes 1, 8, 15 and so on, so a zeroed or shifted block would differ.
  for (int k = 0; k < kReservedBytes; ++k) record.Reserved[k] = static_cast<uint8_t>(k * 7 + 1);
}

// Compares only the spare slots and the reserved bytes, so a test can let the editor rewrite its
// own rows and macros while still proving the rest was left alone.
bool SpareSlotsEqual(const FixtureDefinition& a, const FixtureDefinition& b) {
  for (int i = 42; i < kAttributeSlots; ++i) {
    if (a.Attribute[i] != b.Attribute[i] || a.ChannelType[i] != b.ChannelType[i] ||
        a.TypeEnabled[i] != b.TypeEnabled[i] || a.OnValue[i] != b.OnValue[i])
      return false;
  }
  for (int j = 3; j < kMacroSlots; ++j) {
    if (a.MacroChannel[j] != b.MacroChannel[j] || a.MacroValue[j] != b.MacroValue[j] ||
        a.MacroEnabled[j] != b.MacroEnabled[j])
      return false;
  }
  // The reserved block is compared in one go rather than byte by byte.
  return a.Reserved == b.Reserved;
}

}  // namespace

// Each test builds its own Form1 and works through the shared FixtureRecord and ChannelCount,
// which init resets before every test and every data row.
class TestForm1Transfer : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Reset after edits asks first; these tests are about what follows, so they discard.
  void initTestCase() {
    // Answers the save question with Discard, so a Reset after edits goes ahead without opening a
    // dialog.
    SetSaveQuestionHook([](QWidget*, const QString&) { return SaveChoice::Discard; });
  }
  // Without this the record and channel count left by one test or data row would become the start
  // state of the next.
  void init() { ResetGlobals(); }

  void sixtyChannelsLoadAsFortyTwo();
  void loadedNameLosesSurroundingSpacesOnly_data();
  void loadedNameLosesSurroundingSpacesOnly();
  void storedNameKeepsLeadingSpaces();
  void typeEnabledFollowsRecordColourFollowsCatalogue();
  void hiddenRowsAreLoadedAndStored();
  void options_data();
  void options();
  void macroBoxesAfterLoad();
  void onTextsStored_data();
  void onTextsStored();
  void macroTextsStored_data();
  void macroTextsStored();
  void resetBringsBackTheStartState();
  void storeThenLoadGivesBackEveryControl();
  void badRecordStopsAtFirstBadField_data();
  void badRecordStopsAtFirstBadField();
  void loadReplacesTypedText();
};

// Loading caps the shown count at 42 while the record keeps the value read; only a store writes
// the cap back.
void TestForm1Transfer::sixtyChannelsLoadAsFortyTwo() {
  Form1 w;
  w.Form_Load();
  FixtureRecord.Channels = 60;
  w.LoadRecordToForm();
  QCOMPARE(ChannelCount, int16_t{42});
  // The count label carries one leading space before the number.
  QCOMPARE(w.Label2->text(), u" 42"_s);
  for (int i = 0; i < kEditorChannels; ++i) QVERIFY(!w.Combo_att[i]->isHidden());
  QCOMPARE(FixtureRecord.Channels, int16_t{60});  // the record keeps what was read

  // StoreFormToRecord returns an optional error, so an empty result means every field was stored.
  QVERIFY(!w.StoreFormToRecord());
  QCOMPARE(FixtureRecord.Channels, int16_t{42});

  // A count above 42 set behind the editor's back is lowered when stored.
  ChannelCount = 50;
  // Storing lowers both the global count and the record's count, even though the editor itself was
  // never told of 50.
  QVERIFY(!w.StoreFormToRecord());
  QCOMPARE(ChannelCount, int16_t{42});
  QCOMPARE(FixtureRecord.Channels, int16_t{42});
}

// Each field text is padded with spaces to the full field by NameField; shown is what Text2 holds
// after the load.
void TestForm1Transfer::loadedNameLosesSurroundingSpacesOnly_data() {
  QTest::addColumn<QByteArray>("field");
  QTest::addColumn<QString>("shown");
  QTest::newRow("spaces around") << QByteArray("  AB  ") << u"AB"_s;
  QTest::newRow("inner spaces kept") << QByteArray(" A  B ") << u"A  B"_s;
  // Only spaces are trimmed, so the leading tab and the tab between the trailing spaces stay.
  QTest::newRow("tab is no space") << QByteArray("\tAB \t ") << u"\tAB \t"_s;
  // An empty text leaves the field all spaces, which loads as an empty name.
  QTest::newRow("all spaces") << QByteArray("") << QString();
  // Thirty characters fill the field, leaving no padding to trim.
  QTest::newRow("thirty characters")
      << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123") << u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"_s;
}

void TestForm1Transfer::loadedNameLosesSurroundingSpacesOnly() {
  QFETCH(QByteArray, field);
  QFETCH(QString, shown);
  Form1 w;
  w.Form_Load();
  FixtureRecord.Name = NameField(field.constData());
  w.LoadRecordToForm();
  QCOMPARE(w.Text2->text(), shown);
}

// Storing drops trailing spaces only, since the field pads them back anyway; the load then trims
// the leading ones too.
void TestForm1Transfer::storedNameKeepsLeadingSpaces() {
  Form1 w;
  w.Form_Load();
  w.Text2->setText(u"  AB  "_s);
  QVERIFY(!w.StoreFormToRecord());
  // "  AB  " is stored as two spaces, then AB, then padding, so the leading spaces survive in the
  // record.
  QCOMPARE(FixtureRecord.Name, NameField("  AB"));
  // Clearing first means the text seen after the load can only come from the record.
  w.Text2->clear();
  w.LoadRecordToForm();
  QCOMPARE(w.Text2->text(), u"AB"_s);
}

void TestForm1Transfer::typeEnabledFollowsRecordColourFollowsCatalogue() {
  Form1 w;
  w.Form_Load();
  FixtureRecord.Channels = 2;
  // MoveFixture -1 selects MOVE, the option under which these rows are read.
  FixtureRecord.MoveFixture = -1;
  // Row 0: Pan, whose type is fixed, with the drop-down enabled and HTP chosen.
  FixtureRecord.Attribute[0] = 5;
  FixtureRecord.TypeEnabled[0] = -1;
  FixtureRecord.ChannelType[0] = 2;
  FixtureRecord.OnValue[0] = 17;
  // Row 1: Shutter, selectable, stored disabled.
  FixtureRecord.Attribute[1] = 4;
  FixtureRecord.TypeEnabled[1] = 0;
  FixtureRecord.ChannelType[1] = 1;
  FixtureRecord.OnValue[1] = 3;
  w.LoadRecordToForm();

  QCOMPARE(w.SelectedAttribute(0), 5);
  // The type box follows TypeEnabled from the record, while its colour follows the attribute:
  // Pan's fixed type keeps the button face colour although the box is enabled.
  QVERIFY(w.Combo_type[0]->isEnabled());
  QCOMPARE(BoxColour(w.Combo_type[0]), ButtonFace());
  QCOMPARE(w.SelectedType(0), 2);
  QCOMPARE(w.Text1[0]->text(), u"17"_s);
  // Row 0's ON box stays disabled and grey even though the record holds 17 for it.
  QVERIFY(!w.Text1[0]->isEnabled());
  QCOMPARE(BoxColour(w.Text1[0]), ButtonFace());
  // The label describes Shutter, row 1's attribute, not row 0's Pan.
  QCOMPARE(w.Label1->text(), u"  Shutter  : Control by [ B-Wheel ] of [ Attribute Key2 ]"_s);

  QCOMPARE(w.SelectedAttribute(1), 4);
  // Shutter's type is selectable, so the box is light green, yet it is disabled because the record
  // stored TypeEnabled 0.
  QVERIFY(!w.Combo_type[1]->isEnabled());
  QCOMPARE(BoxColour(w.Combo_type[1]), kLightGreen);
  QCOMPARE(w.SelectedType(1), 1);
  QCOMPARE(w.Text1[1]->text(), u"3"_s);
  QVERIFY(w.Text1[1]->isEnabled());
  QCOMPARE(BoxColour(w.Text1[1]), kWhite);

  // Stored back as shown.
  QVERIFY(!w.StoreFormToRecord());
  // Store writes the enabled state of each type box back as -1 or 0, matching what the record
  // held.
  QCOMPARE(FixtureRecord.TypeEnabled[0], int16_t{-1});
  QCOMPARE(FixtureRecord.TypeEnabled[1], int16_t{0});
  QCOMPARE(FixtureRecord.ChannelType[0], int16_t{2});
}

// Row 30 lies far past a count of 3, so it is hidden; its controls are still filled on load and
// read back on store.
void TestForm1Transfer::hiddenRowsAreLoadedAndStored() {
  Form1 w;
  w.Form_Load();
  FixtureRecord.Channels = 3;
  FixtureRecord.MoveFixture = -1;
  FixtureRecord.Attribute[30] = 11;  // Zoom, far beyond the count
  FixtureRecord.ChannelType[30] = 1;
  FixtureRecord.TypeEnabled[30] = -1;
  FixtureRecord.OnValue[30] = 64;
  w.LoadRecordToForm();
  QVERIFY(w.Combo_att[30]->isHidden());
  QCOMPARE(w.SelectedAttribute(30), 11);
  QCOMPARE(w.SelectedType(30), 1);
  QCOMPARE(w.Text1[30]->text(), u"64"_s);

  // A change made to a hidden row still reaches the record.
  w.Text1[30]->setText(u"65"_s);
  QVERIFY(!w.StoreFormToRecord());
  QCOMPARE(FixtureRecord.OnValue[30], uint8_t{65});
  QCOMPARE(FixtureRecord.Attribute[30], int16_t{11});
}

// ledBefore ticks LED before the load, so each row also checks that a stale choice in the editor
// is replaced.
void TestForm1Transfer::options_data() {
  QTest::addColumn<bool>("ledBefore");
  QTest::addColumn<int>("move");
  QTest::addColumn<int>("led");
  QTest::addColumn<bool>("option1");
  QTest::addColumn<bool>("option2");
  QTest::newRow("MOVE only") << true << -1 << 0 << true << false;
  QTest::newRow("LED only") << false << 0 << -1 << false << true;
  // With both flags set, LED ends up checked, being set after MOVE.
  QTest::newRow("both set: LED wins, set last") << false << -1 << -1 << false << true;
  // With neither flag set, both options end unchecked whatever was ticked before.
  QTest::newRow("neither, MOVE before") << false << 0 << 0 << false << false;
  QTest::newRow("neither, LED before") << true << 0 << 0 << false << false;
  // A flag of 1 selects MOVE just as -1 does, and is stored back as -1.
  QTest::newRow("any non-zero counts as set") << true << 1 << 0 << true << false;
}

void TestForm1Transfer::options() {
  QFETCH(bool, ledBefore);
  QFETCH(int, move);
  QFETCH(int, led);
  QFETCH(bool, option1);
  QFETCH(bool, option2);
  Form1 w;
  w.Form_Load();
  if (ledBefore) w.Option2->setChecked(true);
  FixtureRecord.MoveFixture = static_cast<int16_t>(move);
  FixtureRecord.LedFixture = static_cast<int16_t>(led);
  w.LoadRecordToForm();
  QCOMPARE(w.Option1->isChecked(), option1);
  QCOMPARE(w.Option2->isChecked(), option2);

  QVERIFY(!w.StoreFormToRecord());
  // Each flag is stored as -1 when its option is checked and 0 otherwise.
  QCOMPARE(FixtureRecord.MoveFixture, int16_t(option1 ? -1 : 0));
  QCOMPARE(FixtureRecord.LedFixture, int16_t(option2 ? -1 : 0));
  // With no option checked, choosing Shutter gives type 2; the clicks then show the two options
  // still exclude each other.
  if (!option1 && !option2) {
    // With neither set, a choice takes the LED defaults; the group still works.
    Choose(w, 0, 4);
    QCOMPARE(w.SelectedType(0), 2);
    w.Option1->click();
    QVERIFY(w.Option1->isChecked());
    w.Option2->click();
    QVERIFY(!w.Option1->isChecked());
  }
}

void TestForm1Transfer::macroBoxesAfterLoad() {
  Form1 w;
  w.Form_Load();
  w.SetCheckValue(1, 1);  // already ticked: loading 1 changes no value
  w.Text4[1]->setEnabled(false);  // and its boxes out of step with it
  FixtureRecord.Channels = 20;
  FixtureRecord.MacroEnabled = {2, 1, 0, 0, 0, 0};
  FixtureRecord.MacroChannel = {7, 12, 123, 0, 0, 0};
  FixtureRecord.MacroValue = {255, 0, 9, 0, 0, 0};
  w.LoadRecordToForm();

  // Check value 2 disables the channel box and greys it, while both of its texts are still loaded.
  QCOMPARE(w.CheckValue(0), 2);
  QVERIFY(!w.Text3[0]->isEnabled());
  QCOMPARE(BoxColour(w.Text3[0]), ButtonFace());
  QCOMPARE(w.Text3[0]->text(), u"7"_s);
  QCOMPARE(w.Text4[0]->text(), u"255"_s);

  // Macro 2 is loaded as 1 again, yet its boxes are refreshed to enabled and white, so loading
  // does not depend on the value changing.
  QCOMPARE(w.CheckValue(1), 1);
  QVERIFY(w.Text3[1]->isEnabled());
  QVERIFY(w.Text4[1]->isEnabled());
  QCOMPARE(BoxColour(w.Text3[1]), kWhite);
  QCOMPARE(BoxColour(w.Text4[1]), kWhite);

  // Three digits arrive whole in a box that takes two typed characters.
  QCOMPARE(w.Text3[2]->text(), u"123"_s);
  // Macro 3 is loaded with check value 0, which leaves its value box disabled.
  QVERIFY(!w.Text4[2]->isEnabled());

  QVERIFY(!w.StoreFormToRecord());
  QCOMPARE(FixtureRecord.MacroEnabled[0], int16_t{2});
  QCOMPARE(FixtureRecord.MacroChannel[2], uint8_t{20});  // limited to the count
}

// Each row gives the text typed into row 3's ON box and the byte the store must write, or no byte
// when the store must fail.
void TestForm1Transfer::onTextsStored_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<std::optional<int>>("stored");
  // Halves round to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
  QTest::newRow("0.5 rounds to even 0") << u"0.5"_s << std::optional<int>(0);
  QTest::newRow("1.5 rounds to even 2") << u"1.5"_s << std::optional<int>(2);
  QTest::newRow("2.5 rounds to even 2") << u"2.5"_s << std::optional<int>(2);
  // Leading digits are read and the rest ignored, so 7kg gives 7.
  QTest::newRow("7kg gives 7") << u"7kg"_s << std::optional<int>(7);
  // A space between digits is skipped, so "1 2" reads as 12.
  QTest::newRow("1 2 gives 12") << u"1 2"_s << std::optional<int>(12);
  QTest::newRow("empty gives 0") << QString() << std::optional<int>(0);
  QTest::newRow("spaces give 0") << u"   "_s << std::optional<int>(0);
  QTest::newRow("letters give 0") << u"abc"_s << std::optional<int>(0);
  QTest::newRow("255 is the top") << u"255"_s << std::optional<int>(255);
  // Anything outside 0 to 255, including -1, fails rather than wrapping.
  QTest::newRow("256 overflows") << u"256"_s << std::optional<int>();
  QTest::newRow("999 overflows") << u"999"_s << std::optional<int>();
  QTest::newRow("-1 overflows") << u"-1"_s << std::optional<int>();
}

void TestForm1Transfer::onTextsStored() {
  QFETCH(QString, text);
  QFETCH(std::optional<int>, stored);
  Form1 w;
  w.Form_Load();
  // The count and the new name check that the other fields are stored in the same call that stores
  // the ON text.
  ChannelCount = 9;
  w.Text2->setText(u"New"_s);
  w.Text1[3]->setText(text);
  FixtureRecord.Name = NameField("Old");
  FillSpareSlots(FixtureRecord);
  // A copy taken before the store, to compare against after success or failure.
  const FixtureDefinition before = FixtureRecord;

  const std::optional<FieldError> error = w.StoreFormToRecord();
  if (stored) {
    QVERIFY(!error);
    QCOMPARE(int(FixtureRecord.OnValue[3]), *stored);
    QCOMPARE(FixtureRecord.Name, NameField("New"));
    QCOMPARE(FixtureRecord.Channels, int16_t{9});
    // A successful store touches none of the spare slots or reserved bytes.
    QVERIFY(SpareSlotsEqual(FixtureRecord, before));
  } else {
    QVERIFY(error);
    // The error names the field kind, the row and the text that failed.
    QCOMPARE(*error, (FieldError{FieldError::Field::OnValue, 3, text}));
    // A failed store leaves the whole record as it was, the new name included.
    QVERIFY(FixtureRecord == before);
  }
}

// Each row gives the channel count, macro 2's channel and value texts, the bytes expected and the
// failing field, -1 meaning none.
void TestForm1Transfer::macroTextsStored_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("channel");
  QTest::addColumn<QString>("value");
  QTest::addColumn<int>("storedChannel");
  QTest::addColumn<int>("storedValue");
  QTest::addColumn<int>("failingField");  // -1 none, else a FieldError::Field
  // A channel above the count is lowered to the count: 50 with 12 channels stores 12.
  QTest::newRow("channel above the count is limited") << 12 << u"50"_s << u"7"_s << 12 << 7 << -1;
  QTest::newRow("channel 0 stays 0") << 12 << u"0"_s << u"7"_s << 0 << 7 << -1;
  // With no channels every macro channel is stored as 0, whatever was typed.
  QTest::newRow("no channels: every channel 0") << 0 << u"5"_s << u"255"_s << 0 << 255 << -1;
  // On overflow the expected bytes are unused, since the record must stay as it was.
  QTest::newRow("channel overflow") << 12 << u"300"_s << u"7"_s << 0 << 0
                                    << int(FieldError::Field::MacroChannel);
  QTest::newRow("value overflow") << 12 << u"3"_s << u"256"_s << 0 << 0
                                  << int(FieldError::Field::MacroValue);
}

void TestForm1Transfer::macroTextsStored() {
  QFETCH(int, count);
  QFETCH(QString, channel);
  QFETCH(QString, value);
  QFETCH(int, storedChannel);
  QFETCH(int, storedValue);
  QFETCH(int, failingField);
  Form1 w;
  w.Form_Load();
  ChannelCount = static_cast<int16_t>(count);
  // Applying the count lets the editor take up the new value before the store.
  w.ApplyChannelCount();
  // Macro 2 is switched off: its texts are stored all the same.
  w.Text3[1]->setText(channel);
  w.Text4[1]->setText(value);
  const FixtureDefinition before = FixtureRecord;

  const std::optional<FieldError> error = w.StoreFormToRecord();
  if (failingField < 0) {
    QVERIFY(!error);
    QCOMPARE(int(FixtureRecord.MacroChannel[1]), storedChannel);
    QCOMPARE(int(FixtureRecord.MacroValue[1]), storedValue);
    // Macro 2's check value stays 0 although its texts were stored.
    QCOMPARE(FixtureRecord.MacroEnabled[1], int16_t{0});
  } else {
    QVERIFY(error);
    QCOMPARE(int(error->field), failingField);
    // Index 1 is macro 2, the one whose texts were set.
    QCOMPARE(error->index, 1);
    QVERIFY(FixtureRecord == before);
  }
}

void TestForm1Transfer::resetBringsBackTheStartState() {
  Form1 w;
  w.Form_Load();
  // The window must be shown and active for the mouse click on Command3 to reach it.
  QVERIFY(ShowAndActivate(w));
  // A definition opened from a file, then edited.
  FixtureRecord.Channels = 5;
  FixtureRecord.LedFixture = -1;
  FixtureRecord.Name = NameField("OldSpot");
  FillSpareSlots(FixtureRecord);
  w.LoadRecordToForm();
  PressPlus(w, 3);
  Choose(w, 2, 1);
  Choose(w, 40, 20);
  w.SetCheckValue(0, 1);
  w.SetCheckValue(2, 2);
  w.Text3[0]->setText(u"4"_s);
  w.Text4[2]->setText(u"99"_s);
  // The record as it stood before the click, so the spare slots can be compared with what the file
  // held.
  const FixtureDefinition opened = FixtureRecord;

  // The edits made above mean this click runs into the save question, which the hook answers with
  // Discard.
  QTest::mouseClick(w.Command3, Qt::LeftButton);

  QCOMPARE(w.Text2->text(), QString());
  QVERIFY(w.Option1->isChecked());
  QVERIFY(!w.Option2->isChecked());
  QCOMPARE(ChannelCount, int16_t{0});
  QCOMPARE(w.Label2->text(), u" 0"_s);
  // Every row returns to hidden, attribute 0, type 0, ON text "0" and both boxes disabled.
  for (int i = 0; i < kEditorChannels; ++i) {
    QVERIFY(w.Combo_att[i]->isHidden());
    QCOMPARE(w.SelectedAttribute(i), 0);
    QCOMPARE(w.SelectedType(i), 0);
    QVERIFY(!w.Combo_type[i]->isEnabled());
    QCOMPARE(w.Text1[i]->text(), u"0"_s);
    QVERIFY(!w.Text1[i]->isEnabled());
    QCOMPARE(BoxColour(w.Combo_type[i]), ButtonFace());
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    QCOMPARE(w.CheckValue(j), 0);
    QCOMPARE(w.Text3[j]->text(), u"0"_s);
    QCOMPARE(w.Text4[j]->text(), u"0"_s);
    QVERIFY(!w.Text3[j]->isEnabled());
    QCOMPARE(BoxColour(w.Text4[j]), ButtonFace());
  }
  // The record is cleared, MOVE set; the spare slots keep what the file held.
  QCOMPARE(FixtureRecord.Name, NameField(""));
  QCOMPARE(FixtureRecord.MoveFixture, int16_t{-1});
  QCOMPARE(FixtureRecord.LedFixture, int16_t{0});
  QCOMPARE(FixtureRecord.Channels, int16_t{0});
  // Slot 42 is checked on its own as well, being the first slot past the editor's rows.
  QVERIFY(SpareSlotsEqual(FixtureRecord, opened));
  QCOMPARE(FixtureRecord.Attribute[42], opened.Attribute[42]);
}

// Editor a is stored, a fresh editor b loads the record, and every control of b must match a,
// apart from the cases checked by name below.
void TestForm1Transfer::storeThenLoadGivesBackEveryControl() {
  Form1 a;
  a.Form_Load();
  // The leading spaces are stored but trimmed again on load, so b shows "Spot 1".
  a.Text2->setText(u"  Spot 1 "_s);
  ChannelCount = 17;
  a.ApplyChannelCount();
  a.Option2->setChecked(true);
  Choose(a, 0, 1);   // Dimmer
  Choose(a, 1, 5);   // Pan
  Choose(a, 2, 4);   // Shutter, type then changed by the user
  a.Combo_type[2]->setCurrentIndex(1);
  Choose(a, 3, 9);   // Color-A with a typed ON text
  a.Text1[3]->setText(u"007"_s);
  // Typed text matching no entry leaves no attribute selected, which is stored and reloaded as -1.
  a.Combo_att[4]->lineEdit()->setText(u"no such"_s);  // no attribute selected
  Choose(a, 5, 3);   // Iris with no type selected
  a.Combo_type[5]->lineEdit()->setText(u"zz"_s);
  Choose(a, 16, 22);
  // Row 30 lies past 17 channels, so it is hidden in both editors.
  Choose(a, 30, 11);  // hidden
  a.SetCheckValue(0, 1);
  a.Text3[0]->setText(u"5"_s);
  a.Text4[0]->setText(u"255"_s);
  a.SetCheckValue(1, 2);
  // Channel 50 is above the count of 17 and is stored as 17.
  a.Text3[1]->setText(u"50"_s);
  a.Text4[1]->setText(u"7"_s);
  // Macro 3 is left unticked; its channel text is stored all the same.
  a.Text3[2]->setText(u"3"_s);
  QVERIFY(!a.StoreFormToRecord());

  Form1 b;
  b.Form_Load();
  const int16_t count = ChannelCount;
  // The count is cleared so that the value seen after the load can only come from the record.
  ChannelCount = 0;
  b.LoadRecordToForm();

  QCOMPARE(b.Text2->text(), u"Spot 1"_s);
  QCOMPARE(ChannelCount, count);
  QCOMPARE(b.Label2->text(), a.Label2->text());
  QCOMPARE(b.Option1->isChecked(), a.Option1->isChecked());
  QCOMPARE(b.Option2->isChecked(), a.Option2->isChecked());
  for (int i = 0; i < kEditorChannels; ++i) {
    const QByteArray row = "row " + QByteArray::number(i);
    QVERIFY2(b.SelectedAttribute(i) == a.SelectedAttribute(i), row);
    QVERIFY2(b.SelectedType(i) == a.SelectedType(i), row);
    QVERIFY2(b.Combo_type[i]->isEnabled() == a.Combo_type[i]->isEnabled(), row);
    QVERIFY2(b.Text1[i]->isEnabled() == a.Text1[i]->isEnabled(), row);
    QVERIFY2(BoxColour(b.Combo_type[i]) == BoxColour(a.Combo_type[i]), row);
    QVERIFY2(BoxColour(b.Text1[i]) == BoxColour(a.Text1[i]), row);
    QVERIFY2(b.Combo_att[i]->isHidden() == a.Combo_att[i]->isHidden(), row);
    // "007" is stored as the byte 7 and comes back as "7"; every other ON text reads back
    // unchanged.
    const QString on = i == 3 ? u"7"_s : a.Text1[i]->text();  // byte form
    QVERIFY2(b.Text1[i]->text() == on, row);
  }
  QCOMPARE(b.SelectedAttribute(4), -1);
  QCOMPARE(b.Combo_att[4]->currentText(), QString());  // the typed text is not kept
  QCOMPARE(b.SelectedType(5), -1);
  QCOMPARE(b.SelectedType(2), 1);
  for (int j = 0; j < kEditorMacros; ++j) {
    QCOMPARE(b.CheckValue(j), a.CheckValue(j));
    QCOMPARE(b.Text3[j]->isEnabled(), a.Text3[j]->isEnabled());
    QCOMPARE(BoxColour(b.Text4[j]), BoxColour(a.Text4[j]));
    QCOMPARE(b.Text4[j]->text(), a.Text4[j]->text());
  }
  QCOMPARE(b.Text3[0]->text(), u"5"_s);
  QCOMPARE(b.Text3[1]->text(), u"17"_s);  // limited to the count
  QCOMPARE(b.Text3[2]->text(), u"3"_s);

  // Loading what the editor already shows leaves it as it was.
  QVERIFY(!b.StoreFormToRecord());
  const FixtureDefinition shown = FixtureRecord;
  b.LoadRecordToForm();
  QVERIFY(!b.StoreFormToRecord());
  QVERIFY(FixtureRecord == shown);
}

// Each row spoils a valid record in one field: rows before rowsLoaded must be fully loaded, rows
// from firstUntouchedRow on keep their start state, and rows between are not checked.
void TestForm1Transfer::badRecordStopsAtFirstBadField_data() {
  QTest::addColumn<RecordEdit>("spoil");
  QTest::addColumn<int>("rowsLoaded");
  QTest::addColumn<int>("firstUntouchedRow");
  QTest::addColumn<int>("macrosLoaded");
  QTest::newRow("attribute 43 stops at its row")
      << RecordEdit([](FixtureDefinition& r) { r.Attribute[5] = 43; }) << 5 << 5 << 0;
  QTest::newRow("attribute -2 stops at its row")
      << RecordEdit([](FixtureDefinition& r) { r.Attribute[40] = -2; }) << 40 << 40 << 0;
  QTest::newRow("type 3 stops after the row's attribute")
      << RecordEdit([](FixtureDefinition& r) { r.ChannelType[7] = 3; }) << 7 << 8 << 0;
  QTest::newRow("check box value 3 stops at its macro")
      << RecordEdit([](FixtureDefinition& r) { r.MacroEnabled[1] = 3; }) << 42 << 42 << 1;
  QTest::newRow("negative channel count stops before the rows")
      << RecordEdit([](FixtureDefinition& r) { r.Channels = -1; }) << 0 << 0 << 0;
}

void TestForm1Transfer::badRecordStopsAtFirstBadField() {
  QFETCH(RecordEdit, spoil);
  QFETCH(int, rowsLoaded);
  QFETCH(int, firstUntouchedRow);
  QFETCH(int, macrosLoaded);
  Form1 w;
  w.Form_Load();
  FixtureRecord.Name = NameField("Bad");
  FixtureRecord.Channels = 10;
  FixtureRecord.MoveFixture = -1;
  // Every row is Tilt, type 0, enabled, ON value 99, and every macro is ticked with channel 3, so
  // loaded parts are easy to tell from the start state.
  for (int i = 0; i < kEditorChannels; ++i) {
    FixtureRecord.Attribute[i] = 7;  // Tilt
    FixtureRecord.ChannelType[i] = 0;
    FixtureRecord.TypeEnabled[i] = -1;
    FixtureRecord.OnValue[i] = 99;
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    FixtureRecord.MacroEnabled[j] = 1;
    FixtureRecord.MacroChannel[j] = 3;
  }
  spoil(FixtureRecord);
  QVERIFY(ValidateRecord(FixtureRecord));
  const FixtureDefinition before = FixtureRecord;

  w.LoadRecordToForm();

  // The name is loaded before the load stops, whichever field is spoiled.
  QCOMPARE(w.Text2->text(), u"Bad"_s);
  // Loading never changes the record, even when it stops part way.
  QVERIFY(FixtureRecord == before);
  for (int i = 0; i < kEditorChannels; ++i) {
    const QByteArray row = "row " + QByteArray::number(i);
    if (i < rowsLoaded) {
      QVERIFY2(w.SelectedAttribute(i) == 7 && w.Text1[i]->text() == u"99"_s, row);
    } else if (i >= firstUntouchedRow) {
      QVERIFY2(w.SelectedAttribute(i) == 0 && w.Text1[i]->text() == u"0"_s, row);
    }
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    const bool loaded = j < macrosLoaded;
    QCOMPARE(w.CheckValue(j), loaded ? 1 : 0);
    QCOMPARE(w.Text3[j]->text(), loaded ? u"3"_s : u"0"_s);
  }
}

void TestForm1Transfer::loadReplacesTypedText() {
  Form1 w;
  w.Form_Load();
  ChannelCount = 1;
  w.ApplyChannelCount();
  // Typed text that matches nothing leaves the list's own entry where it was (Null).
  w.Combo_att[0]->lineEdit()->setText(u"xyz"_s);
  w.Combo_type[0]->lineEdit()->setText(u"abc"_s);
  // The typed text matches no attribute, so nothing is selected before the load.
  QCOMPARE(w.SelectedAttribute(0), -1);
  ClearRecord(FixtureRecord);
  FixtureRecord.Channels = 1;
  w.LoadRecordToForm();
  // The record's (Null) and LTP-inst are shown again, text and selection alike.
  QCOMPARE(w.SelectedAttribute(0), 0);
  QCOMPARE(w.Combo_att[0]->currentText(), u"(Null)             "_s);
  QCOMPARE(w.SelectedType(0), 0);
  QCOMPARE(w.Combo_type[0]->currentText(), u"LTP-inst"_s);
  // Storing now writes attribute 0 and type 0, the entries the load restored.
  QVERIFY(!w.StoreFormToRecord());
  QCOMPARE(FixtureRecord.Attribute[0], int16_t{0});
  QCOMPARE(FixtureRecord.ChannelType[0], int16_t{0});
}

QTEST_MAIN(TestForm1Transfer)
#include "tst_form1_transfer.moc"
