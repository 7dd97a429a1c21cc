/*
 * Checks the static attribute catalogue row by row against hand-written expectations: help lines,
 * padded display names, default fade types and ON values per fixture kind, and the 64-column
 * channel template lines, plus the type name table and TypeLetter. Each data-driven check pairs a
 * _data method that adds named rows with a test that fetches those columns and compares them
 * against the catalogue entry at that row index. Catalogue strings go through Text so that
 * QCOMPARE reports mismatches as readable QStrings. Rows 23 to 42 are neutral slots and row 43 is
 * expected to be entirely empty.
 */
#include <QTest>

#include "catalogue.h"

using namespace Qt::StringLiterals;

namespace {
// Converts with an explicit length, so the view needs no terminating null, and Latin-1 maps each
// byte to one QChar, so QString lengths equal the byte counts checked elsewhere.
QString Text(std::string_view s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

// QtTest runs the private slots in declaration order and feeds each test from the _data slot whose
// name matches with the _data suffix.
class TestCatalogue : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void helpLines_data();
  void helpLines();
  void displayNames_data();
  void displayNames();
  void everyRowHasTheFixedWidths();
  void defaults_data();
  void defaults();
  void templates_data();
  void templates();
  void templateFields_data();
  void templateFields();
  void typeNamesAndLetters();
  void spareSlotIsEmpty();
};

void TestCatalogue::helpLines_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("help");
  // Every help line starts with two blanks; row 0 is the one entry that names a command rather
  // than an attribute.
  QTest::newRow("Null points at the command") << 0 << u"  Make Library File (*.R20)"_s;
  QTest::newRow("Dimmer") << 1 << u"  Dimmer   : Control by [ A-Wheel ] of [ Attribute Key1 ]"_s;
  QTest::newRow("Pan names the A-Wheel") << 5
                                         << u"  Pan      : Control by [ A-Wheel ] of [ Attribute Key3 ]"_s;
  // Fine channels carry only their name, with no wheel hint.
  QTest::newRow("Pan-fine has no hint") << 6 << u"  Pan-fine"_s;
  QTest::newRow("Tilt-fine has no hint") << 8 << u"  Tilt-fine"_s;
  // The semicolon is pinned exactly, so changing it to a colon fails this row.
  QTest::newRow("Color-A uses a semicolon") << 9
                                            << u"  Color-A ; Control by [ A-Wheel ] of [ Attribute Key4 ]"_s;
  QTest::newRow("Effect / Prism is the longest")
      << 19 << u"  Effect / Prism : Control by [ A-Wheel ] of [ Attribute Key9 ]"_s;
  QTest::newRow("Cyan on key 10") << 21 << u"  Cyan    : Control by [ A-Wheel ] of [ Attribute Key10 ]"_s;
  // Neutral slots alternate A and B from row 23, so row 23 + 2(k - 11) is k-A and the next row is
  // k-B; for k = 20 that gives row 41 for 20-A and row 42 for 20-B.
  QTest::newRow("first neutral slot") << 23
                                      << u"  11-A    : Control by [ A-Wheel ] of [ Attribute Key11 ]"_s;
  QTest::newRow("last neutral slot") << 42
                                     << u"  20-B    : Control by [ B-Wheel ] of [ Attribute Key20 ]"_s;
}

void TestCatalogue::helpLines() {
  QFETCH(int, row);
  QFETCH(QString, help);
  QCOMPARE(Text(AttributeCatalogue.AttributeHelp[row]), help);
}

void TestCatalogue::displayNames_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("name");
  QTest::newRow("Null") << 0 << u"(Null)             "_s;
  // The display name keeps two blanks while the library name in the template keeps one, as the FX
  // Speed row of templateFields_data expects.
  QTest::newRow("FX Speed keeps its double blank") << 18 << u"FX  Speed          "_s;
  QTest::newRow("Effect / Prism") << 19 << u"Effect  / Prism    "_s;
  QTest::newRow("Yellow / Green") << 20 << u"Yellow  / Green    "_s;
  QTest::newRow("Cyan / Blue") << 21 << u"Cyan    / Blue     "_s;
  QTest::newRow("Magenta / Red") << 22 << u"Magenta / Red      "_s;
  QTest::newRow("20-B") << 42 << u"20-B               "_s;
}

void TestCatalogue::displayNames() {
  QFETCH(int, row);
  QFETCH(QString, name);
  QCOMPARE(Text(AttributeCatalogue.AttributeNames[row]), name);
}

void TestCatalogue::everyRowHasTheFixedWidths() {
  for (int row = 0; row < kAttributeRows; ++row) {
    // The u suffix makes the expected value unsigned so that QCOMPARE sees the same type as
    // size().
    QCOMPARE(AttributeCatalogue.AttributeNames[row].size(), 19u);
    QCOMPARE(AttributeCatalogue.ChannelTemplates[row].size(), 64u);
    const auto helpLength = AttributeCatalogue.AttributeHelp[row].size();
    // Help lengths vary, so only a range is enforced, and the message carries the row number so a
    // failure names the row.
    QVERIFY2(helpLength >= 10 && helpLength <= 63, qPrintable(QString::number(row)));
  }
}

void TestCatalogue::defaults_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("moveType");
  QTest::addColumn<int>("ledType");
  QTest::addColumn<bool>("typeSelectable");
  QTest::addColumn<int>("moveOn");
  QTest::addColumn<int>("ledOn");
  QTest::addColumn<bool>("onEditable");
  // moveType and ledType index TypeNames (0 LTP-inst, 1 LTP-fade, 2 HTP); the move and LED columns
  // differ only where a row's defaults depend on the fixture kind.
  QTest::newRow("Null is fixed") << 0 << 0 << 0 << false << 0 << 0 << false;
  QTest::newRow("Dimmer is HTP, ON editable") << 1 << 2 << 2 << false << 255 << 255 << true;
  QTest::newRow("Iris fades") << 3 << 1 << 1 << true << 0 << 0 << true;
  // Shutter is instant at 255 for moving fixtures but HTP at 0 for LEDs.
  QTest::newRow("Shutter differs by kind") << 4 << 0 << 2 << true << 255 << 0 << true;
  QTest::newRow("Pan is locked") << 5 << 1 << 1 << false << 128 << 128 << false;
  QTest::newRow("Tilt-fine is locked") << 8 << 1 << 1 << false << 128 << 128 << false;
  QTest::newRow("Zoom centred") << 11 << 0 << 0 << true << 128 << 128 << true;
  QTest::newRow("Rota-B fades") << 16 << 1 << 1 << true << 0 << 0 << true;
  QTest::newRow("Yellow full on LED") << 20 << 1 << 1 << true << 0 << 255 << true;
  QTest::newRow("Magenta full on LED") << 22 << 1 << 1 << true << 0 << 255 << true;
  QTest::newRow("neutral slot") << 30 << 0 << 0 << true << 0 << 0 << true;
}

void TestCatalogue::defaults() {
  QFETCH(int, row);
  QFETCH(int, moveType);
  QFETCH(int, ledType);
  QFETCH(bool, typeSelectable);
  QFETCH(int, moveOn);
  QFETCH(int, ledOn);
  QFETCH(bool, onEditable);
  QCOMPARE(AttributeCatalogue.MoveDefaultType[row], moveType);
  QCOMPARE(AttributeCatalogue.LedDefaultType[row], ledType);
  // Booleans are 16-bit: -1 true, 0 false.
  QCOMPARE(AttributeCatalogue.TypeSelectable[row], typeSelectable ? -1 : 0);
  QCOMPARE(AttributeCatalogue.MoveOnValue[row], moveOn);
  QCOMPARE(AttributeCatalogue.LedOnValue[row], ledOn);
  // Same 16-bit convention as TypeSelectable.
  QCOMPARE(AttributeCatalogue.OnValueEditable[row], onEditable ? -1 : 0);
}

void TestCatalogue::templates_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("line");
  // Written column by column: bank 1-2, fader group ending in 6, type letter 10,
  // "100" 19-21, "1N" 25-26, attribute letter 30, "1" 34, quoted name from 38,
  // ON "0" 54, highlight 59, lolight 64.
  QTest::newRow("Dimmer")
      << 1 << u"1    1   H        100   1N   H   1   \"Dimmer\"        0    0    0"_s;
  // Pan and Tilt use a lowercase s, which is not one of TypeLetter's letters. Group 61 marks the B
  // half of a bank and group 1 the A half.
  QTest::newRow("Pan in the lower faders with s")
      << 5 << u"3   61   s        100   1N   E   1   \"Pan\"           0    0    0"_s;
  // Fine channels get bank and group 0 with the same attribute letter as their coarse channel.
  QTest::newRow("Pan-fine bank and group 0")
      << 6 << u"0    0   L        100   1N   E   1   \"Pan Fine\"      0    0    0"_s;
  QTest::newRow("Tilt in the upper faders with s")
      << 7 << u"3    1   s        100   1N   F   1   \"Tilt\"          0    0    0"_s;
  QTest::newRow("P/T Speed uncategorised")
      << 17 << u"8    1   I        100   1N   0   1   \"P/T Speed\"     0    0    0"_s;
  // A two-digit bank uses both bank columns, leaving two blanks before the right-aligned group.
  QTest::newRow("Magenta two-digit bank")
      << 22 << u"10  61   L        100   1N   C   1   \"Magenta\"       0    0    0"_s;
  QTest::newRow("first neutral slot")
      << 23 << u"11   1   I        100   1N   0   1   \"11-A\"          0    0    0"_s;
  QTest::newRow("last neutral slot")
      << 42 << u"20  61   I        100   1N   0   1   \"20-B\"          0    0    0"_s;
}

void TestCatalogue::templates() {
  QFETCH(int, row);
  QFETCH(QString, line);
  // A miscounted expectation would fail here rather than give a confusing mismatch below.
  QCOMPARE(line.size(), 64);  // guards the hand-written expectation itself
  QCOMPARE(Text(AttributeCatalogue.ChannelTemplates[row]), line);
}

void TestCatalogue::templateFields_data() {
  QTest::addColumn<int>("row");
  // These column numbers are 1-based, so templateFields reads column 10 as index 9 and columns
  // 38-53 as mid(37, 16).
  QTest::addColumn<QString>("bankAndGroup");  // columns 1-6
  QTest::addColumn<QChar>("typeLetter");      // column 10
  QTest::addColumn<QChar>("attributeLetter");  // column 30
  QTest::addColumn<QString>("libraryName");   // columns 38-53
  // The attribute letter 0 marks rows with no attribute category, as in Null, neutral slots and
  // speeds.
  QTest::newRow("Null") << 0 << u"0    0"_s << QChar(u'I') << QChar(u'0') << u"\"Null\"          "_s;
  QTest::newRow("01-B") << 2 << u"1   61"_s << QChar(u'I') << QChar(u'0') << u"\"01-B\"          "_s;
  QTest::newRow("Iris") << 3 << u"2    1"_s << QChar(u'L') << QChar(u'G') << u"\"Iris\"          "_s;
  QTest::newRow("Shutter") << 4 << u"2   61"_s << QChar(u'L') << QChar(u'O') << u"\"Shutter\"       "_s;
  QTest::newRow("Tilt-fine") << 8 << u"0    0"_s << QChar(u'L') << QChar(u'F') << u"\"Tilt Fine\"     "_s;
  QTest::newRow("Color-A is Color1") << 9 << u"4    1"_s << QChar(u'I') << QChar(u'A') << u"\"Color1\"        "_s;
  QTest::newRow("Color-B is Color2") << 10 << u"4   61"_s << QChar(u'I') << QChar(u'N') << u"\"Color2\"        "_s;
  QTest::newRow("Zoom") << 11 << u"5    1"_s << QChar(u'I') << QChar(u'Q') << u"\"Zoom\"          "_s;
  QTest::newRow("Focus") << 12 << u"5   61"_s << QChar(u'I') << QChar(u'L') << u"\"Focus\"         "_s;
  QTest::newRow("Gobo-A is Gobo1") << 13 << u"6    1"_s << QChar(u'I') << QChar(u'I') << u"\"Gobo1\"         "_s;
  QTest::newRow("Gobo-B is Gobo2") << 14 << u"6   61"_s << QChar(u'I') << QChar(u'J') << u"\"Gobo2\"         "_s;
  QTest::newRow("Rota-A is Gobo1 Rot") << 15 << u"7    1"_s << QChar(u'L') << QChar(u'K') << u"\"Gobo1 Rot\"     "_s;
  QTest::newRow("Rota-B is Gobo2 Rot") << 16 << u"7   61"_s << QChar(u'L') << QChar(u'M') << u"\"Gobo2 Rot\"     "_s;
  QTest::newRow("FX Speed single blank") << 18 << u"8   61"_s << QChar(u'I') << QChar(u'0') << u"\"FX Speed\"      "_s;
  QTest::newRow("Effect is Prism") << 19 << u"9    1"_s << QChar(u'I') << QChar(u'P') << u"\"Prism\"         "_s;
  QTest::newRow("Yellow") << 20 << u"9   61"_s << QChar(u'L') << QChar(u'D') << u"\"Yellow\"        "_s;
  QTest::newRow("Cyan") << 21 << u"10   1"_s << QChar(u'L') << QChar(u'B') << u"\"Cyan\"          "_s;
  QTest::newRow("17-B") << 36 << u"17  61"_s << QChar(u'I') << QChar(u'0') << u"\"17-B\"          "_s;
}

void TestCatalogue::templateFields() {
  QFETCH(int, row);
  QFETCH(QString, bankAndGroup);
  QFETCH(QChar, typeLetter);
  QFETCH(QChar, attributeLetter);
  QFETCH(QString, libraryName);
  // Every row also repeats the fixed-column checks below, so a change to any one template's layout
  // is caught even for rows that are absent from templates_data.
  const QString line = Text(AttributeCatalogue.ChannelTemplates[row]);
  QCOMPARE(line.mid(0, 6), bankAndGroup);
  QCOMPARE(line[9], typeLetter);
  QCOMPARE(line[29], attributeLetter);
  QCOMPARE(line.mid(37, 16), libraryName);
  // The fixed columns of every template.
  QCOMPARE(line.mid(6, 3), u"   "_s);
  QCOMPARE(line.mid(10, 8), u"        "_s);  // the DMX offset columns 14-15 are blank
  QCOMPARE(line.mid(18, 3), u"100"_s);
  QCOMPARE(line.mid(24, 2), u"1N"_s);
  QCOMPARE(line[33], QChar(u'1'));
  // From column 54 to the end of the 64-column line: ON value, highlight and lolight, all 0.
  QCOMPARE(line.mid(53), u"0    0    0"_s);
}

void TestCatalogue::typeNamesAndLetters() {
  QCOMPARE(Text(TypeNames[0]), u"LTP-inst"_s);
  QCOMPARE(Text(TypeNames[1]), u"LTP-fade"_s);
  QCOMPARE(Text(TypeNames[2]), u"HTP     "_s);
  // The table holds a fourth, empty entry after the three type names.
  QCOMPARE(TypeNames[3].size(), 0u);
  QCOMPARE(TypeLetter(0), 'I');
  QCOMPARE(TypeLetter(1), 'L');
  QCOMPARE(TypeLetter(2), 'H');
  // An index of -1 maps to the instant letter rather than to an invalid one.
  QCOMPARE(TypeLetter(-1), 'I');  // no selection counts as instant
}

void TestCatalogue::spareSlotIsEmpty() {
  // Row 43 follows the last neutral slot; all its strings are empty and its numbers and flags are
  // 0.
  QCOMPARE(AttributeCatalogue.AttributeNames[43].size(), 0u);
  QCOMPARE(AttributeCatalogue.AttributeHelp[43].size(), 0u);
  QCOMPARE(AttributeCatalogue.ChannelTemplates[43].size(), 0u);
  QCOMPARE(AttributeCatalogue.MoveDefaultType[43], 0);
  QCOMPARE(AttributeCatalogue.TypeSelectable[43], 0);
  QCOMPARE(AttributeCatalogue.MoveOnValue[43], 0);
  QCOMPARE(AttributeCatalogue.OnValueEditable[43], 0);
}

// The catalogue needs no application object or event loop, and the moc include is required because
// a Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
