/*
 * Tests the library writer both against whole golden files and line by line. Small helpers build
 * EditorSnapshot values: Fixture gives a MOVE fixture whose count is the number of rows given, and
 * SpotPro and LedPar are fixed examples. ComposeOrDescribe turns a composition error into text
 * that no expected string equals, and Lines, ChannelBlock, MacroTail and Summary cut the composed
 * CR LF text into the parts each test compares. Row tests cover OverlayAt's column rules, header
 * lines, channel line order and columns, ON values and macro fields, which bad texts raise a
 * FieldError, and that bad texts the writer never visits pass. The file tests require that
 * WriteLibraryFile leaves the folder unchanged on failure and replaces an existing file whole; one
 * test sets the global ChannelCount and puts it back to 0 at its end.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>

#include "catalogue.h"
#include "fixture_record.h"
#include "library_writer.h"
#include "test_support.h"

using namespace Qt::StringLiterals;
using namespace testsupport;

// These declarations let the three types serve as data-table columns read with QFETCH.
Q_DECLARE_METATYPE(EditorSnapshot)
Q_DECLARE_METATYPE(FieldError)
Q_DECLARE_METATYPE(FileError)

namespace {

// Catalogue indices of the attributes used below. The channel line rows show how they are written,
// e.g. kColorA as "Color1" and kSlot20B as "20-B".
constexpr int16_t kIris = 3;
constexpr int16_t kShutter = 4;
constexpr int16_t kColorA = 9;
constexpr int16_t kGoboA = 13;
constexpr int16_t kRotaA = 15;
constexpr int16_t kYellowGreen = 20;
constexpr int16_t kCyanBlue = 21;
constexpr int16_t kMagentaRed = 22;
constexpr int16_t kSlot20B = 42;
// Values of a row's type selector; the tests below also use -1 for no selection.
constexpr int16_t kLtpInst = 0;
constexpr int16_t kLtpFade = 1;
constexpr int16_t kHtp = 2;

// Line numbers (1-based) of the composed header lines.
constexpr int kDeviceLine = 6;
// The composed text opens with lines before DEVICE, so these numbers differ from the line numbers
// of the hand-written files the reader tests use.
constexpr int kNameLine = 7;
constexpr int kTypeLine = 12;
constexpr int kMirrorLine = 16;
constexpr int kMaxDmxLine = 59;

// Every row built here has its type enabled. With the defaults it is an LTP-inst row with ON "0".
ChannelRowState Row(int16_t attribute, int16_t type = kLtpInst, const QString& on = u"0"_s) {
  ChannelRowState row;
  row.attribute = attribute;
  row.type = type;
  row.typeEnabled = true;
  row.onText = on;
  return row;
}

// Check 1 is a ticked box. The tests also use 2 for grey and 0 for clear, and neither of those
// writes the macro.
MacroState Macro(const QString& channel, const QString& value, int16_t check = 1) {
  return MacroState{check, channel, value};
}

// A MOVE fixture whose channel count is the number of rows given.
EditorSnapshot Fixture(const QString& name, std::initializer_list<ChannelRowState> rows) {
  EditorSnapshot s;
  s.name = name;
  s.moveFixture = true;
  s.ledFixture = false;
  int i = 0;
  // The list fills rows from index 0, and rows after it keep their default state.
  for (const ChannelRowState& row : rows) s.rows[i++] = row;
  // The count is the number of rows copied, so an empty list gives count 0.
  s.channelCount = static_cast<int16_t>(i);
  return s;
}

// Nine channels, with Pan and Tilt each followed by its fine channel, and all three macros ticked.
// The second macro's value uses the "&H" hexadecimal prefix.
EditorSnapshot SpotPro() {
  EditorSnapshot s = Fixture(u"SpotPro"_s, {Row(kAttrDimmer, kHtp, u"255"_s),
                                            Row(kShutter, kLtpInst, u"255"_s),
                                            Row(kAttrPan, kLtpFade, u"128"_s),
                                            Row(kAttrPanFine, kLtpFade, u"128"_s),
                                            Row(kAttrTilt, kLtpFade, u"128"_s),
                                            Row(kAttrTiltFine, kLtpFade, u"128"_s),
                                            Row(kColorA, kLtpInst, u"0"_s),
                                            Row(kGoboA, kLtpFade, u"0"_s),
                                            Row(kRotaA, kLtpFade, u"0"_s)});
  // The macros are assigned whole, in the order LAMP ON, LAMP OFF, RESET that macroLayout shows.
  s.macros = {Macro(u"2"_s, u"230"_s), Macro(u"2"_s, u"&HF0"_s), Macro(u"9"_s, u"255"_s)};
  return s;
}

// Four channels, with only the third macro, RESET, set; the first two keep their default state.
EditorSnapshot LedPar() {
  EditorSnapshot s = Fixture(u"LED Par"_s, {Row(kAttrDimmer, kHtp, u"255"_s),
                                            Row(kMagentaRed, kLtpFade, u"255"_s),
                                            Row(kYellowGreen, kLtpFade, u"200"_s),
                                            Row(kCyanBlue, kHtp, u"255"_s)});
  s.moveFixture = false;
  s.ledFixture = true;
  s.macros[2] = Macro(u"1"_s, u"0"_s);
  return s;
}

// The composed text, or a description of the error that no expected text can equal.
QString ComposeOrDescribe(const EditorSnapshot& snapshot) {
  // A FieldError becomes a bracketed text with the field's number, index and text. No expected
  // line starts with "<", so any comparison with it fails and shows the error.
  const auto result = ComposeLibraryText(snapshot);
  if (const auto* error = std::get_if<FieldError>(&result))
    return u"<field error %1 at %2: '%3'>"_s.arg(static_cast<int>(error->field))
        .arg(error->index)
        .arg(error->text);
  return std::get<QString>(result);
}

// The lines of a composed text; every line ends in CR LF, so the last piece is empty.
QStringList Lines(const QString& text) {
  // Splitting "a\r\nb\r\n" gives "a", "b" and an empty piece, which is dropped. A text without CR
  // LF, such as an error description, stays a single line.
  QStringList lines = text.split(u"\r\n"_s);
  if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QStringList ChannelBlock(const QString& text) {
  const QStringList lines = Lines(text);
  // The block lies between the first line that is exactly "DMX" and the next "END" after it, both
  // excluded.
  const qsizetype start = lines.indexOf(u"DMX"_s);
  const qsizetype end = lines.indexOf(u"END"_s, start);
  // If either line is missing, a one-line marker comes back that no expected list contains.
  if (start < 0 || end < 0) return {u"<no channel block>"_s};
  return lines.mid(start + 1, end - start - 1);
}

QStringList MacroTail(const QString& text) {
  const QStringList lines = Lines(text);
  // Everything after the "; Macros" line is kept, blank lines included, because macroLayout
  // compares those too.
  const qsizetype start = lines.indexOf(u"; Macros"_s);
  if (start < 0) return {u"<no macro section>"_s};
  return lines.mid(start + 1);
}

// "Pan 1": the library name between the quotes from column 38, and the DMX offset.
QString Summary(const QString& channelLine) {
  // Index 38 is the first letter after the opening quote. For the line "3   61   s   1    100   1N
  // E   1   \"Pan\" …" the name is "Pan", and indices 13-14 hold "1 ", trimmed to "1", which gives
  // "Pan 1".
  const qsizetype close = channelLine.indexOf(u'"', 38);
  return channelLine.mid(38, close - 38) + u' ' + channelLine.mid(13, 2).trimmed();
}

}  // namespace

class TestLibraryWriter : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void overlayAt_data();
  void overlayAt();
  void goldenFile_data();
  void goldenFile();
  void headerLines_data();
  void headerLines();
  void channelOrder_data();
  void channelOrder();
  void channelLines_data();
  void channelLines();
  void onValueText_data();
  void onValueText();
  void macroLayout_data();
  void macroLayout();
  void macroFields_data();
  void macroFields();
  void countAbove42IsLoweredInACopy();
  void nonAsciiNameCountsCharacters();
  void fieldErrors_data();
  void fieldErrors();
  void textsNotVisitedDoNotFail_data();
  void textsNotVisitedDoNotFail();
  void cannotSave_data();
  void cannotSave();
  void replacesExistingFileWhole();
};

// Columns count from 1 and width -1 means no limit. The rows show that the text never lengthens
// the line.
void TestLibraryWriter::overlayAt_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("width");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");

  // Column 2 is "b", so "XY" covers "bc" and gives "aXYdef".
  QTest::newRow("text fits, no width") << u"abcdef"_s << 2 << -1 << u"XY"_s << u"aXYdef"_s;
  QTest::newRow("width cuts the text") << u"abcdef"_s << 2 << 1 << u"XY"_s << u"aXcdef"_s;
  // From column 5 only two places remain, so the "Z" is lost.
  QTest::newRow("line end cuts the text") << u"abcdef"_s << 5 << -1 << u"XYZ"_s << u"abcdXY"_s;
  QTest::newRow("line end cuts before width") << u"abcdef"_s << 6 << 3 << u"XYZ"_s << u"abcdeX"_s;
  // Only the first of the three places is written; the other two keep their blanks.
  QTest::newRow("short text keeps the rest of the field")
      << u"0   "_s << 1 << 3 << u"9"_s << u"9   "_s;
  QTest::newRow("first column") << u"abc"_s << 1 << 2 << u"XYZ"_s << u"XYc"_s;
  // This row and the three after it each leave the line as it was.
  QTest::newRow("column past the end changes nothing") << u"abc"_s << 4 << -1 << u"X"_s << u"abc"_s;
  QTest::newRow("column 0 changes nothing") << u"abc"_s << 0 << -1 << u"X"_s << u"abc"_s;
  QTest::newRow("width 0 changes nothing") << u"abc"_s << 2 << 0 << u"X"_s << u"abc"_s;
  QTest::newRow("empty text changes nothing") << u"abc"_s << 2 << 2 << QString() << u"abc"_s;
}

void TestLibraryWriter::overlayAt() {
  QFETCH(QString, line);
  QFETCH(int, column);
  QFETCH(int, width);
  QFETCH(QString, text);
  QFETCH(QString, expected);

  const QString result = OverlayAt(line, column, width, text);
  QCOMPARE(result, expected);
  // The overlay never changes the line's length.
  QCOMPARE(result.size(), line.size());
}

void TestLibraryWriter::goldenFile_data() {
  QTest::addColumn<EditorSnapshot>("snapshot");
  QTest::addColumn<QString>("golden");

  QTest::newRow("no channels, no macros, empty name")
      << Fixture(QString(), {}) << u"library_empty.r20"_s;
  QTest::newRow("moving head with fine channels and all macros")
      << SpotPro() << u"library_spotpro.r20"_s;
  QTest::newRow("LED fixture with the reset macro only") << LedPar() << u"library_ledpar.r20"_s;
}

void TestLibraryWriter::goldenFile() {
  QFETCH(EditorSnapshot, snapshot);
  QFETCH(QString, golden);

  const QString goldenPath = QFINDTESTDATA(u"../data/"_s + golden);
  QVERIFY2(!goldenPath.isEmpty(), qPrintable(golden));
  const QByteArray expected = ReadAll(goldenPath);

  // A composition error would be encoded as its description, so the comparison fails and shows it.
  const QByteArray composed = EncodeLibraryText(ComposeOrDescribe(snapshot));
  COMPARE_BYTES(composed, expected);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(golden);
  // The same snapshot written through WriteLibraryFile must give the same bytes on disk.
  const std::optional<CommandError> error = WriteLibraryFile(path, snapshot);
  QVERIFY(!error.has_value());
  const QByteArray written = ReadAll(path);
  COMPARE_BYTES(written, expected);
  // Only the target file may be left in the folder afterwards.
  QCOMPARE(Entries(dir.path()), QStringList{golden});
}

void TestLibraryWriter::headerLines_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("count");
  QTest::addColumn<bool>("option1");
  QTest::addColumn<bool>("option2");
  QTest::addColumn<int>("lineNumber");
  QTest::addColumn<QString>("expected");

  // %1 holds the name field padded to its width, followed by the count, e.g. "ABCDEFGH", blanks,
  // then "5  ".
  const QString device = u"DEVICE  USER_%1DMX channels"_s;
  // An empty name is written as "User" in both DEVICE and NAME, while a name made only of blanks,
  // a row below, is kept as it is.
  QTest::newRow("empty name gives User in DEVICE")
      << QString() << 0 << true << false << kDeviceLine
      << device.arg(u"User                                   0  "_s);
  QTest::newRow("empty name gives User in NAME")
      << QString() << 0 << true << false << kNameLine << u"NAME \"User\" \"User      \""_s;
  // Names are cut to eight characters, so "ABCDEFGHIJ" gives "ABCDEFGH".
  QTest::newRow("ten letters cut to eight in DEVICE")
      << u"ABCDEFGHIJ"_s << 5 << true << false << kDeviceLine
      << device.arg(u"ABCDEFGH                               5  "_s);
  QTest::newRow("ten letters cut to eight in NAME")
      << u"ABCDEFGHIJ"_s << 5 << true << false << kNameLine << u"NAME \"User\" \"ABCDEFGH  \""_s;
  QTest::newRow("name of spaces is kept, not User")
      << u"   "_s << 1 << true << false << kDeviceLine
      << device.arg(u"                                       1  "_s);
  QTest::newRow("inner and trailing spaces kept")
      << u" A B "_s << 1 << true << false << kNameLine << u"NAME \"User\" \" A B      \""_s;
  QTest::newRow("count 0 in DEVICE")
      << u"X"_s << 0 << true << false << kDeviceLine
      << device.arg(u"X                                      0  "_s);
  QTest::newRow("count 42 in DEVICE")
      << u"X"_s << 42 << true << false << kDeviceLine
      << device.arg(u"X                                      42 "_s);
  QTest::newRow("count 0 in TYPE") << u"X"_s << 0 << true << false << kTypeLine
                                   << u"TYPE  1  0   M"_s;
  QTest::newRow("count 5 in TYPE") << u"X"_s << 5 << true << false << kTypeLine
                                   << u"TYPE  1  5   M"_s;
  QTest::newRow("count 42 in TYPE") << u"X"_s << 42 << true << false << kTypeLine
                                    << u"TYPE  1  42  M"_s;
  // MAXDMX is 513 minus the count: 513 for 0, 508 for 5, 471 for 42.
  QTest::newRow("count 0 in MAXDMX") << u"X"_s << 0 << true << false << kMaxDmxLine
                                     << u"MAXDMX=513"_s;
  QTest::newRow("count 5 in MAXDMX") << u"X"_s << 5 << true << false << kMaxDmxLine
                                     << u"MAXDMX=508"_s;
  QTest::newRow("count 42 in MAXDMX") << u"X"_s << 42 << true << false << kMaxDmxLine
                                      << u"MAXDMX=471"_s;
  // Counts above 42 are written as 42 in every line that prints them.
  QTest::newRow("count 100 lowered to 42 in TYPE")
      << u"X"_s << 100 << true << false << kTypeLine << u"TYPE  1  42  M"_s;
  QTest::newRow("count 100 lowered to 42 in MAXDMX")
      << u"X"_s << 100 << true << false << kMaxDmxLine << u"MAXDMX=471"_s;
  // option1 is moveFixture and option2 is ledFixture. MOVE gives "2 540 290", anything else gives
  // the LED values, and when both are set MOVE wins.
  QTest::newRow("MOVE mirror line") << u"X"_s << 0 << true << false << kMirrorLine
                                    << u"MIRROR  2   540  290"_s;
  QTest::newRow("LED mirror line") << u"X"_s << 0 << false << true << kMirrorLine
                                   << u"MIRROR  1   170  110"_s;
  QTest::newRow("neither option gives the LED mirror line")
      << u"X"_s << 0 << false << false << kMirrorLine << u"MIRROR  1   170  110"_s;
  QTest::newRow("only MOVE is read") << u"X"_s << 0 << true << true << kMirrorLine
                                     << u"MIRROR  2   540  290"_s;
}

void TestLibraryWriter::headerLines() {
  QFETCH(QString, name);
  QFETCH(int, count);
  QFETCH(bool, option1);
  QFETCH(bool, option2);
  QFETCH(int, lineNumber);
  QFETCH(QString, expected);

  EditorSnapshot snapshot;
  snapshot.name = name;
  snapshot.channelCount = static_cast<int16_t>(count);
  snapshot.moveFixture = option1;
  snapshot.ledFixture = option2;
  // Rows past 42 do not exist; every row is a plain Iris channel.
  for (ChannelRowState& row : snapshot.rows) row = Row(kIris);

  const QStringList lines = Lines(ComposeOrDescribe(snapshot));
  // When composing fails, the first line is the error description, and the message shows it.
  QVERIFY2(lines.size() >= lineNumber, qPrintable(lines.first()));
  QCOMPARE(lines[lineNumber - 1], expected);
}

void TestLibraryWriter::channelOrder_data() {
  QTest::addColumn<QList<int>>("attributes");
  QTest::addColumn<int>("count");  // -1: one channel per attribute given
  QTest::addColumn<QString>("expected");

  // Summaries are "name offset"; an empty expected text means no channel lines at all.
  QTest::newRow("no channels") << QList<int>{} << -1 << QString();
  QTest::newRow("count 0 ignores the rows") << QList<int>{1, 3} << 0 << QString();
  QTest::newRow("pan, fine, tilt, fine")
      << QList<int>{5, 6, 7, 8} << -1 << u"Pan 1, Pan Fine 2, Tilt 3, Tilt Fine 4"_s;
  // The Pan line comes first even though its fine channel is number 1, and the fine line follows
  // its head line.
  QTest::newRow("pan fine before its pan") << QList<int>{6, 5} << -1 << u"Pan 2, Pan Fine 1"_s;
  QTest::newRow("tilt fine before its tilt")
      << QList<int>{8, 7} << -1 << u"Tilt 2, Tilt Fine 1"_s;
  // The second Pan, on channel 3, is followed again by the fine line of channel 2.
  QTest::newRow("two pans repeat the fine line")
      << QList<int>{5, 6, 5} << -1 << u"Pan 1, Pan Fine 2, Pan 3, Pan Fine 2"_s;
  QTest::newRow("two tilts repeat the fine line")
      << QList<int>{7, 8, 7} << -1 << u"Tilt 1, Tilt Fine 2, Tilt 3, Tilt Fine 2"_s;
  // Both fine channels follow the single Pan.
  QTest::newRow("two pan fines follow one pan")
      << QList<int>{5, 6, 6} << -1 << u"Pan 1, Pan Fine 2, Pan Fine 3"_s;
  // A fine channel with no Pan anywhere writes no line, and the Dimmer keeps offset 2.
  QTest::newRow("pan fine without pan is dropped") << QList<int>{6, 1} << -1 << u"Dimmer 2"_s;
  QTest::newRow("tilt fine without tilt is dropped") << QList<int>{8, 3} << -1 << u"Iris 2"_s;
  // The channels are Tilt 1, Pan Fine 2, Pan 3, Tilt Fine 4. Each head is followed by its own fine
  // line only, in the heads' channel order.
  QTest::newRow("fines follow their own head only")
      << QList<int>{7, 6, 5, 8} << -1 << u"Tilt 1, Tilt Fine 4, Pan 3, Pan Fine 2"_s;
  // Attribute 0 writes no line, and the next channel keeps offset 3.
  QTest::newRow("null leaves a gap, no renumbering")
      << QList<int>{1, 0, 3} << -1 << u"Dimmer 1, Iris 3"_s;
  QTest::newRow("only nulls") << QList<int>{0, 0} << -1 << QString();
  // With count 1 the fine channel 2 lies outside the fixture, so Pan stands alone.
  QTest::newRow("fine past the count is not written")
      << QList<int>{5, 6} << 1 << u"Pan 1"_s;
}

void TestLibraryWriter::channelOrder() {
  QFETCH(QList<int>, attributes);
  QFETCH(int, count);
  QFETCH(QString, expected);

  EditorSnapshot snapshot;
  // Only the first attributes.size() rows are set. With an explicit count, the count alone decides
  // which rows are written.
  for (qsizetype i = 0; i < attributes.size(); ++i)
    snapshot.rows[i] = Row(static_cast<int16_t>(attributes[i]));
  snapshot.channelCount = static_cast<int16_t>(count < 0 ? attributes.size() : count);

  QStringList summaries;
  for (const QString& line : ChannelBlock(ComposeOrDescribe(snapshot)))
    summaries << Summary(line);
  QCOMPARE(summaries.join(u", "_s), expected);
}

void TestLibraryWriter::channelLines_data() {
  QTest::addColumn<QList<int>>("attributes");
  QTest::addColumn<QList<int>>("types");
  QTest::addColumn<QStringList>("onTexts");
  QTest::addColumn<QStringList>("expected");

  // Rows 1 and 2 have attribute 0 and write no line, so the block holds only channel 3.
  QTest::newRow("Color-A LTP-fade 255 on channel 3")
      << QList<int>{0, 0, kColorA} << QList<int>{0, 0, kLtpFade} << QStringList{u"0"_s, u"0"_s, u"255"_s}
      << QStringList{u"4    1   L   3    100   1N   A   1   \"Color1\"        255  0    0"_s};
  // The Dimmer writes H in column 10 whatever type is selected.
  QTest::newRow("Dimmer keeps H with LTP-inst")
      << QList<int>{kAttrDimmer} << QList<int>{kLtpInst} << QStringList{u"255"_s}
      << QStringList{u"1    1   H   1    100   1N   H   1   \"Dimmer\"        255  0    0"_s};
  QTest::newRow("Dimmer keeps H with no type selected")
      << QList<int>{kAttrDimmer} << QList<int>{-1} << QStringList{u"255"_s}
      << QStringList{u"1    1   H   1    100   1N   H   1   \"Dimmer\"        255  0    0"_s};
  // Pan and Tilt write "s" whatever the type, and their first fields differ: "3   61" for Pan, "3
  // 1" for Tilt.
  QTest::newRow("Pan and Tilt keep s with HTP")
      << QList<int>{kAttrPan, kAttrTilt} << QList<int>{kHtp, kHtp}
      << QStringList{u"128"_s, u"128"_s}
      << QStringList{u"3   61   s   1    100   1N   E   1   \"Pan\"           128  0    0"_s,
                     u"3    1   s   2    100   1N   F   1   \"Tilt\"          128  0    0"_s};
  // A two-digit offset fills its field, so "12" leaves three blanks before "100" instead of four.
  QTest::newRow("two-digit offsets on Pan 12 and Pan-fine 13")
      << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kAttrPan, kAttrPanFine}
      << QList<int>(13, kLtpFade) << QStringList(13, u"128"_s)
      << QStringList{u"3   61   s   12   100   1N   E   1   \"Pan\"           128  0    0"_s,
                     u"0    0   L   13   100   1N   E   1   \"Pan Fine\"      0    0    0"_s};
  // The fine line comes from its own template with ON 0 and letter L, whatever the row's "77" and
  // HTP say.
  QTest::newRow("fine line ignores its ON text and type")
      << QList<int>{kAttrPan, kAttrPanFine} << QList<int>{kLtpFade, kHtp}
      << QStringList{u"128"_s, u"77"_s}
      << QStringList{u"3   61   s   1    100   1N   E   1   \"Pan\"           128  0    0"_s,
                     u"0    0   L   2    100   1N   E   1   \"Pan Fine\"      0    0    0"_s};
  QTest::newRow("tilt fine line from its template")
      << QList<int>{kAttrTiltFine, kAttrTilt} << QList<int>{kHtp, kLtpFade}
      << QStringList{u"200"_s, u"128"_s}
      << QStringList{u"3    1   s   2    100   1N   F   1   \"Tilt\"          128  0    0"_s,
                     u"0    0   L   1    100   1N   F   1   \"Tilt Fine\"     0    0    0"_s};
  // Type -1 keeps the template's letter I.
  QTest::newRow("Iris with no type selected writes I")
      << QList<int>{kIris} << QList<int>{-1} << QStringList{u"0"_s}
      << QStringList{u"2    1   I   1    100   1N   G   1   \"Iris\"          0    0    0"_s};
  // For HTP the Shutter template's L is replaced by H.
  QTest::newRow("Shutter HTP writes H over the template's L")
      << QList<int>{kShutter} << QList<int>{kHtp} << QStringList{u"0"_s}
      << QStringList{u"2   61   H   1    100   1N   O   1   \"Shutter\"       0    0    0"_s};
  // The bank field "20" fills both of its columns.
  QTest::newRow("slot 20-B LTP-fade, two-digit bank")
      << QList<int>{kSlot20B} << QList<int>{kLtpFade} << QStringList{u"0"_s}
      << QStringList{u"20  61   L   1    100   1N   0   1   \"20-B\"          0    0    0"_s};
  // The ON value starts at column 54, so "9" leaves the two columns after it blank.
  QTest::newRow("one-digit ON value leaves 55-56 blank")
      << QList<int>{kIris} << QList<int>{kLtpInst} << QStringList{u"9"_s}
      << QStringList{u"2    1   I   1    100   1N   G   1   \"Iris\"          9    0    0"_s};
}

void TestLibraryWriter::channelLines() {
  QFETCH(QList<int>, attributes);
  QFETCH(QList<int>, types);
  QFETCH(QStringList, onTexts);
  QFETCH(QStringList, expected);

  EditorSnapshot snapshot;
  // types and onTexts need an entry for each attribute, because all three lists are indexed
  // together.
  for (qsizetype i = 0; i < attributes.size(); ++i)
    snapshot.rows[i] = Row(static_cast<int16_t>(attributes[i]), static_cast<int16_t>(types[i]),
                           onTexts[i]);
  snapshot.channelCount = static_cast<int16_t>(attributes.size());

  const QStringList block = ChannelBlock(ComposeOrDescribe(snapshot));
  QCOMPARE(block, expected);
  // Each channel line keeps the template's length, so the columns stay fixed.
  for (const QString& line : block) QCOMPARE(line.size(), kTemplateLength);
}

void TestLibraryWriter::onValueText_data() {
  QTest::addColumn<QString>("onText");
  QTest::addColumn<QString>("columns54to56");

  QTest::newRow("255") << u"255"_s << u"255"_s;
  // Text that is not a number, and empty text, give 0 instead of an error.
  QTest::newRow("non-numeric gives 0") << u"abc"_s << u"0  "_s;
  QTest::newRow("empty gives 0") << QString() << u"0  "_s;
  // Leading blanks are skipped and reading stops at trailing letters, so "12abc" gives 12.
  QTest::newRow("surrounding blanks") << u" 12 "_s << u"12 "_s;
  QTest::newRow("trailing letters") << u"12abc"_s << u"12 "_s;
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  QTest::newRow("2.5 rounds to even") << u"2.5"_s << u"2  "_s;
  QTest::newRow("3.5 rounds to even") << u"3.5"_s << u"4  "_s;
  // "&H" starts a hexadecimal number, so "&HFF" is 255.
  QTest::newRow("hexadecimal prefix") << u"&HFF"_s << u"255"_s;
}

void TestLibraryWriter::onValueText() {
  QFETCH(QString, onText);
  QFETCH(QString, columns54to56);

  const QStringList block =
      ChannelBlock(ComposeOrDescribe(Fixture(u"X"_s, {Row(kIris, kLtpInst, onText)})));
  QCOMPARE(block.size(), 1);
  // Index 53 is column 54, the first of the three ON columns.
  QCOMPARE(block[0].mid(53, 3), columns54to56);
  QCOMPARE(block[0].size(), kTemplateLength);
}

// checks holds one box state per macro: 0 clear, 1 ticked, 2 grey. Only 1 writes a block.
void TestLibraryWriter::macroLayout_data() {
  QTest::addColumn<QList<int>>("checks");
  QTest::addColumn<QStringList>("expected");  // the lines after "; Macros"

  // Each block holds a header, a data line, a delay of 90, a closing data line and MEND. The
  // header and the first data line carry the macro's number as channel and value.
  const QStringList lampOn = {u"MACRO \"LAMP ON\"   1   1 "_s, u"\"data\"            0   1 "_s,
                              u"\"delay\"           1   90"_s, u"\"data\"            0   0 "_s,
                              u"MEND"_s};
  const QStringList lampOff = {u"MACRO \"LAMP OFF\"  2   2 "_s, u"\"data\"            0   2 "_s,
                               u"\"delay\"           1   90"_s, u"\"data\"            0   0 "_s,
                               u"MEND"_s};
  const QStringList reset = {u"MACRO \"RESET\"     3   3 "_s, u"\"data\"            0   3 "_s,
                             u"\"delay\"           1   90"_s, u"\"data\"            0   0 "_s,
                             u"MEND"_s};
  const QString empty;

  // The tail opens with an empty line, and each written block is followed by one. When RESET is
  // not written, one more empty line ends the text, which is why "only lamp on" ends in two.
  QTest::newRow("none enabled") << QList<int>{0, 0, 0} << QStringList{empty, empty};
  QTest::newRow("only reset") << QList<int>{0, 0, 1} << QStringList{empty} + reset + QStringList{empty};
  QTest::newRow("only lamp on")
      << QList<int>{1, 0, 0} << QStringList{empty} + lampOn + QStringList{empty, empty};
  QTest::newRow("only lamp off")
      << QList<int>{0, 1, 0} << QStringList{empty} + lampOff + QStringList{empty, empty};
  QTest::newRow("all three")
      << QList<int>{1, 1, 1}
      << QStringList{empty} + lampOn + QStringList{empty} + lampOff + QStringList{empty} + reset +
             QStringList{empty};
  // Grey boxes write nothing, the same as clear ones.
  QTest::newRow("grey check boxes do not enable") << QList<int>{2, 2, 2} << QStringList{empty, empty};
  QTest::newRow("grey lamp on, ticked reset")
      << QList<int>{2, 0, 1} << QStringList{empty} + reset + QStringList{empty};
}

void TestLibraryWriter::macroLayout() {
  QFETCH(QList<int>, checks);
  QFETCH(QStringList, expected);

  EditorSnapshot snapshot = Fixture(u"X"_s, {Row(kIris), Row(kIris), Row(kIris)});
  for (int k = 0; k < kEditorMacros; ++k) {
    const QString number = QString::number(k + 1);
    // Macro k gets k+1 as both its channel and value text, which the "1 ", "2 " and "3 " fields of
    // the expected lines show.
    snapshot.macros[k] = Macro(number, number, static_cast<int16_t>(checks[k]));
  }
  QCOMPARE(MacroTail(ComposeOrDescribe(snapshot)), expected);
}

void TestLibraryWriter::macroFields_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("channelText");
  QTest::addColumn<QString>("valueText");
  QTest::addColumn<QString>("header");
  QTest::addColumn<QString>("value");

  // The first data line when the value is 0.
  const QString value0 = u"\"data\"            0   0 "_s;
  // The value 255 is written in hexadecimal as "FF".
  QTest::newRow("channel 5 value 255")
      << 12 << u"5"_s << u"255"_s << u"MACRO \"LAMP ON\"   1   5 "_s
      << u"\"data\"            0   FF"_s;
  QTest::newRow("two-digit channel") << 42 << u"12"_s << u"0"_s
                                     << u"MACRO \"LAMP ON\"   1   12"_s << value0;
  // Channel 50 is lowered to the count 12, whereas fieldErrors shows that 300 is refused rather
  // than lowered.
  QTest::newRow("channel limited to the count")
      << 12 << u"50"_s << u"0"_s << u"MACRO \"LAMP ON\"   1   12"_s << value0;
  // With no channels the macro channel becomes 0.
  QTest::newRow("channel limited to 0 with no channels")
      << 0 << u"5"_s << u"0"_s << u"MACRO \"LAMP ON\"   1   0 "_s << value0;
  QTest::newRow("channel 0 stays 0") << 12 << u"0"_s << u"0"_s
                                     << u"MACRO \"LAMP ON\"   1   0 "_s << value0;
  QTest::newRow("channel 2.5 gives 2") << 12 << u"2.5"_s << u"0"_s
                                       << u"MACRO \"LAMP ON\"   1   2 "_s << value0;
  QTest::newRow("empty channel gives 0") << 12 << QString() << u"0"_s
                                         << u"MACRO \"LAMP ON\"   1   0 "_s << value0;
  QTest::newRow("non-numeric channel gives 0") << 12 << u"abc"_s << u"0"_s
                                               << u"MACRO \"LAMP ON\"   1   0 "_s << value0;
  QTest::newRow("value 16 in hex") << 12 << u"1"_s << u"16"_s << u"MACRO \"LAMP ON\"   1   1 "_s
                                   << u"\"data\"            0   10"_s;
  // 10 is "A", padded with a blank to fill the field's two columns.
  QTest::newRow("value 10 in hex") << 12 << u"1"_s << u"10"_s << u"MACRO \"LAMP ON\"   1   1 "_s
                                   << u"\"data\"            0   A "_s;
  QTest::newRow("value &HFF") << 12 << u"1"_s << u"&HFF"_s << u"MACRO \"LAMP ON\"   1   1 "_s
                              << u"\"data\"            0   FF"_s;
  QTest::newRow("value 0") << 12 << u"1"_s << u"0"_s << u"MACRO \"LAMP ON\"   1   1 "_s << value0;
}

void TestLibraryWriter::macroFields() {
  QFETCH(int, count);
  QFETCH(QString, channelText);
  QFETCH(QString, valueText);
  QFETCH(QString, header);
  QFETCH(QString, value);

  EditorSnapshot snapshot;
  snapshot.channelCount = static_cast<int16_t>(count);
  // Every row is an Iris, so any count composes without a field error.
  for (ChannelRowState& row : snapshot.rows) row = Row(kIris);
  snapshot.macros[0] = Macro(channelText, valueText);

  // tail[0] is the empty line after "; Macros", tail[1] the LAMP ON header, and tail[2] its first
  // data line.
  const QStringList tail = MacroTail(ComposeOrDescribe(snapshot));
  QVERIFY2(tail.size() >= 3, qPrintable(tail.join(u'|')));
  QCOMPARE(tail[1], header);
  QCOMPARE(tail[2], value);
}

// Count 100 is lowered for composing only: 42 lines, the last one "Dimmer 42", and macro channel
// 200 lowered to 42, while the snapshot keeps 100.
void TestLibraryWriter::countAbove42IsLoweredInACopy() {
  EditorSnapshot snapshot;
  snapshot.channelCount = 100;
  for (ChannelRowState& row : snapshot.rows) row = Row(kAttrDimmer, kHtp, u"255"_s);
  snapshot.macros[0] = Macro(u"200"_s, u"1"_s);
  // The global must still hold 7 after composing, and the 42 lines show that its 7 was not taken
  // as the count.
  ChannelCount = 7;

  const QString text = ComposeOrDescribe(snapshot);
  const QStringList block = ChannelBlock(text);
  QCOMPARE(block.size(), kEditorChannels);
  QCOMPARE(Summary(block.last()), u"Dimmer 42"_s);
  QCOMPARE(MacroTail(text).value(1), u"MACRO \"LAMP ON\"   1   42"_s);
  QCOMPARE(snapshot.channelCount, int16_t{100});
  QCOMPARE(ChannelCount, int16_t{7});
  // Puts the shared global back to 0 once the checks have passed.
  ChannelCount = 0;
}

void TestLibraryWriter::nonAsciiNameCountsCharacters() {
  // Columns count characters of the text, not bytes of the encoded file.
  const QString name = u"Grüße"_s;
  const QString text = ComposeOrDescribe(Fixture(name, {Row(kIris)}));
  const QString deviceLine = Lines(text).value(kDeviceLine - 1);
  // The line has 67 characters with a five-letter name, so ü and ß count as one column each.
  QCOMPARE(deviceLine.size(), 67);
  // "DEVICE  USER_" takes indices 0 to 12, so the name starts at 13.
  QCOMPARE(deviceLine.mid(13, 5), name);
  // Index 52 holds the count field, "1" followed by a blank.
  QCOMPARE(deviceLine.mid(52, 2), u"1 "_s);

  // The test runs with a UTF-8 locale, so the system code page is UTF-8.
  const QByteArray bytes = EncodeLibraryText(text);
  QVERIFY(bytes.startsWith(";Created"));  // no byte-order mark
  // The literal is split before "e" because a \x escape takes every hex digit that follows, and
  // "e" is one.
  QVERIFY(bytes.contains("DEVICE  USER_Gr\xC3\xBC\xC3\x9F" "e"));
  // é is written as its two UTF-8 bytes, and CR LF passes through unchanged.
  QCOMPARE(EncodeLibraryText(u"\u00e9\r\n"_s), QByteArray("\xC3\xA9\r\n"));
}

void TestLibraryWriter::fieldErrors_data() {
  QTest::addColumn<EditorSnapshot>("snapshot");
  QTest::addColumn<FieldError>("expected");

  using F = FieldError::Field;
  // Each row changes one field of SpotPro. FieldError holds the field, the row or macro index
  // counted from 0, and the text at fault.
  const EditorSnapshot base = SpotPro();

  auto withOn = [&](int row, const QString& text) {
    EditorSnapshot s = base;
    s.rows[row].onText = text;
    return s;
  };
  QTest::newRow("ON 300") << withOn(1, u"300"_s) << FieldError{F::OnValue, 1, u"300"_s};
  QTest::newRow("ON -1") << withOn(6, u"-1"_s) << FieldError{F::OnValue, 6, u"-1"_s};
  QTest::newRow("ON 1E3") << withOn(8, u"1E3"_s) << FieldError{F::OnValue, 8, u"1E3"_s};
  // Row 3 is Pan Fine, whose line always writes ON 0, yet its text is still converted and 256 is
  // refused.
  QTest::newRow("ON of a pan fine channel is converted too")
      << withOn(3, u"256"_s) << FieldError{F::OnValue, 3, u"256"_s};

  // The Null row writes no line, but its ON text still fails.
  EditorSnapshot nullChannel = Fixture(u"X"_s, {Row(kAttrNull, kLtpInst, u"999"_s), Row(kIris)});
  QTest::newRow("ON of a null channel is converted too")
      << nullChannel << FieldError{F::OnValue, 0, u"999"_s};

  auto withMacro = [&](int k, const QString& channel, const QString& value) {
    EditorSnapshot s = base;
    s.macros[k] = Macro(channel, value);
    return s;
  };
  QTest::newRow("macro value 256")
      << withMacro(1, u"2"_s, u"256"_s) << FieldError{F::MacroValue, 1, u"256"_s};
  // macroFields lowers 50 to the count, but 300 is refused here.
  QTest::newRow("macro channel 300 is not limited to the count")
      << withMacro(2, u"300"_s, u"1"_s) << FieldError{F::MacroChannel, 2, u"300"_s};
  QTest::newRow("macro channel -1")
      << withMacro(0, u"-1"_s, u"1"_s) << FieldError{F::MacroChannel, 0, u"-1"_s};

  auto withAttribute = [&](int row, int16_t attribute) {
    EditorSnapshot s = base;
    s.rows[row].attribute = attribute;
    return s;
  };
  QTest::newRow("no attribute selected")
      << withAttribute(0, -1) << FieldError{F::Attribute, 0, u"-1"_s};
  // 43 is one past 42, the last catalogue index used here (kSlot20B).
  QTest::newRow("attribute past the catalogue")
      << withAttribute(7, 43) << FieldError{F::Attribute, 7, u"43"_s};
  // Channel 3's Pan line scans every channel for its fine lines before channel 5's own
  // turn comes; channel 4's bad ON text is not reached yet.
  EditorSnapshot scanned = withAttribute(5, -1);
  scanned.rows[3].onText = u"300"_s;
  QTest::newRow("no attribute found by the pan fine scan")
      << scanned << FieldError{F::Attribute, 5, u"-1"_s};

  // Only an opened definition file can put a line break into the name box.
  EditorSnapshot breakInName = base;
  // The break lies within the name's first eight characters. textsNotVisitedDoNotFail shows that a
  // break after the eighth passes.
  breakInName.name = u"Spot\r\nX"_s;
  QTest::newRow("line break in the name")
      << breakInName << FieldError{F::Name, 0, u"Spot\r\nX"_s};

  EditorSnapshot negative = base;
  negative.channelCount = -1;
  QTest::newRow("negative channel count") << negative << FieldError{F::Channels, 0, u"-1"_s};
}

// Besides the error itself, the write must leave the disk untouched: an existing file keeps its
// bytes, and a new name is never created.
void TestLibraryWriter::fieldErrors() {
  QFETCH(EditorSnapshot, snapshot);
  QFETCH(FieldError, expected);

  const auto composed = ComposeLibraryText(snapshot);
  QVERIFY(std::holds_alternative<FieldError>(composed));
  QCOMPARE(std::get<FieldError>(composed).field, expected.field);
  QCOMPARE(std::get<FieldError>(composed).index, expected.index);
  QCOMPARE(std::get<FieldError>(composed).text, expected.text);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString existing = dir.filePath(u"fixture.r20"_s);
  const QByteArray oldBytes("an earlier library file\r\n");
  QVERIFY(WriteAll(existing, oldBytes));

  const std::optional<CommandError> overExisting = WriteLibraryFile(existing, snapshot);
  QVERIFY(overExisting.has_value());
  QVERIFY(std::holds_alternative<FieldError>(*overExisting));
  QVERIFY(std::get<FieldError>(*overExisting) == expected);
  QCOMPARE(ReadAll(existing), oldBytes);

  const std::optional<CommandError> asNew = WriteLibraryFile(dir.filePath(u"new.r20"_s), snapshot);
  QVERIFY(asNew.has_value());
  QVERIFY(std::holds_alternative<FieldError>(*asNew));
  // "new.r20" was never created, so only the earlier file remains.
  QCOMPARE(Entries(dir.path()), QStringList{u"fixture.r20"_s});
}

void TestLibraryWriter::textsNotVisitedDoNotFail_data() {
  QTest::addColumn<EditorSnapshot>("snapshot");

  EditorSnapshot pastCount = SpotPro();
  // Index 20 is row 21, past SpotPro's nine channels.
  pastCount.rows[20] = Row(-1, kLtpInst, u"300"_s);
  QTest::newRow("bad row past the channel count") << pastCount;

  EditorSnapshot grey = SpotPro();
  // The grey box (2) means these texts are never converted.
  grey.macros[0] = Macro(u"300"_s, u"256"_s, 2);
  QTest::newRow("bad texts of a grey macro") << grey;

  EditorSnapshot clear = SpotPro();
  // A clear box (0) skips the texts in the same way.
  clear.macros[2] = Macro(u"-5"_s, u"1E3"_s, 0);
  QTest::newRow("bad texts of a clear macro") << clear;

  EditorSnapshot breakPastEight = SpotPro();
  // The name is cut to eight characters before the break.
  breakPastEight.name = u"ABCDEFGH\r\n"_s;
  QTest::newRow("line break after the eighth character of the name") << breakPastEight;
}

void TestLibraryWriter::textsNotVisitedDoNotFail() {
  QFETCH(EditorSnapshot, snapshot);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"out.r20"_s);
  const std::optional<CommandError> error = WriteLibraryFile(path, snapshot);
  QVERIFY(!error.has_value());
  const QByteArray written = ReadAll(path);
  // The write ran to its end: a macro block closed, and the text ends with an empty line.
  QVERIFY(written.contains("\r\nMEND\r\n"));
  QVERIFY(written.endsWith("\r\n\r\n"));
}

void TestLibraryWriter::cannotSave_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<FileError>("expected");  // the step that fails and the system's text
  using Step = FileError::Step;
  // The expected error pairs the failing step with errno and the system's message for that code.
  auto error = [](Step step, int code) {
    return FileError{step, code, QString::fromLocal8Bit(strerror(code))};
  };
  QTest::newRow("directory as the path") << u"directory"_s << error(Step::Check, EISDIR);
  QTest::newRow("missing parent folder") << u"missing parent"_s << error(Step::Check, ENOENT);
  // Every write to /dev/full fails with ENOSPC, so the failure comes at the write step.
  QTest::newRow("device that fails every write") << u"/dev/full"_s << error(Step::Write, ENOSPC);
}

void TestLibraryWriter::cannotSave() {
  QFETCH(QString, kind);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QString path;
  if (kind == u"directory") {
    QVERIFY(QDir(dir.path()).mkdir(u"taken.r20"_s));
    path = dir.filePath(u"taken.r20"_s);
  } else if (kind == u"missing parent") {
    path = dir.filePath(u"missing/out.r20"_s);
  } else {
    if (!IsCharacterDevice(u"/dev/full"_s)) QSKIP("/dev/full is not a character device here");
    path = u"/dev/full"_s;
  }
  // The folder listing taken before the write must be the same afterwards.
  const QStringList before = Entries(dir.path());

  QFETCH(FileError, expected);
  const std::optional<CommandError> error = WriteLibraryFile(path, SpotPro());
  QVERIFY(error.has_value());
  QVERIFY(std::holds_alternative<FileError>(*error));
  // Describe is compared first so a mismatch shows readable text; full equality follows.
  QCOMPARE(std::get<FileError>(*error).Describe(), expected.Describe());
  QVERIFY(std::get<FileError>(*error) == expected);

  QCOMPARE(Entries(dir.path()), before);
  // The directory at the target path stays as it was, still empty.
  if (kind == u"directory") {
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(Entries(path), QStringList{});
  }
  // The device must not have been replaced by a regular file.
  if (kind == u"/dev/full") QVERIFY(IsCharacterDevice(u"/dev/full"_s));
}

void TestLibraryWriter::replacesExistingFileWhole() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(u"User.r20"_s);
  // Longer than the new content: nothing of it may remain after the end.
  QVERIFY(WriteAll(path, QByteArray(20000, 'x')));

  // An empty fixture, which composes to the content of library_empty.r20.
  const std::optional<CommandError> error = WriteLibraryFile(path, Fixture(QString(), {}));
  QVERIFY(!error.has_value());
  const QByteArray expected = ReadAll(QFINDTESTDATA("../data/library_empty.r20"));
  const QByteArray written = ReadAll(path);
  // None of the 20000 'x' bytes may remain: the file must equal the golden one exactly.
  COMPARE_BYTES(written, expected);
  // The write leaves no other file beside the target.
  QCOMPARE(Entries(dir.path()), QStringList{u"User.r20"_s});
}

QTEST_GUILESS_MAIN(TestLibraryWriter)
#include "tst_librarywriter.moc"
