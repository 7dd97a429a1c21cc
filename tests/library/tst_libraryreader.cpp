// Library files read back: files the program wrote give the same bytes when made again;
// hand-written files give the editor state read from their columns by hand; each kind of
// damage is refused at its line.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <sys/stat.h>

#include "catalogue.h"
#include "library_reader.h"
#include "library_writer.h"
#include "test_support.h"

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

using SnapshotCheck = std::function<void(const EditorSnapshot&)>;
using SnapshotEdit = std::function<void(EditorSnapshot&)>;

// QFINDTESTDATA looks the name up beside the test sources and yields an empty string when it finds
// nothing.
QString Data(const QString& name) { return QFINDTESTDATA(u"../data/"_s + name); }

std::variant<EditorSnapshot, LibraryReadError> ReadData(const QString& name) {
  // Hands the file's bytes to ReadLibraryBytes, the same entry the round trips use.
  return ReadLibraryBytes(ReadAll(Data(name)));
}

// Composes and encodes a snapshot. A composition error gives empty bytes, which the callers' byte
// comparisons or isEmpty checks then report.
QByteArray Made(const EditorSnapshot& snapshot) {
  const auto composed = ComposeLibraryText(snapshot);
  if (!std::holds_alternative<QString>(composed)) return {};
  return EncodeLibraryText(std::get<QString>(composed));
}

// Text for failure messages only: the error's description, or an empty string after a successful
// read.
QString Why(const std::variant<EditorSnapshot, LibraryReadError>& read) {
  if (auto* error = std::get_if<LibraryReadError>(&read)) return error->Describe();
  return {};
}

// A row as the file gives it.
void CheckRow(const EditorSnapshot& s, int channel, int attribute, int type, bool enabled,
              const QString& on) {
  // Channels are numbered from 1 in the file and in the calls, rows from 0, so channel 1 is
  // rows[0].
  const ChannelRowState& row = s.rows[channel - 1];
  const QByteArray where = "channel " + QByteArray::number(channel);
  // QVERIFY2 is used instead of QCOMPARE so each message names the channel and field, e.g.
  // "channel 3 type 2".
  QVERIFY2(row.attribute == attribute, where + " attribute " + QByteArray::number(row.attribute));
  QVERIFY2(row.type == type, where + " type " + QByteArray::number(row.type));
  QVERIFY2(row.typeEnabled == enabled, where + " enabled");
  QVERIFY2(row.onText == on, where + " ON " + row.onText.toUtf8());
}

// Macros are indexed from 0 here, in the order of the file's macro section.
void CheckMacro(const EditorSnapshot& s, int macro, int check, const QString& channel,
                const QString& value) {
  QCOMPARE(s.macros[macro].checkValue, int16_t(check));
  QCOMPARE(s.macros[macro].channelText, channel);
  QCOMPARE(s.macros[macro].valueText, value);
}

// Rows get ON "0" and macros get check 0, channel "0" and value "0": the values the minimal file
// reads back to. Edits therefore start from a state the reader itself produces.
EditorSnapshot EmptySnapshot() {
  EditorSnapshot s;
  for (ChannelRowState& row : s.rows) row.onText = u"0"_s;
  for (MacroState& m : s.macros) m = {0, u"0"_s, u"0"_s};
  return s;
}

}  // namespace

class TestLibraryReader : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Files produced by the writer: each is read, composed again and encoded, and must come back
  // byte for byte.
  void writtenFilesMakeTheSameBytes_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("no channels, no macros") << u"library_empty.r20"_s;
    QTest::newRow("LED par") << u"library_ledpar.r20"_s;
    QTest::newRow("spot with Pan and Tilt fine and a macro") << u"library_spotpro.r20"_s;
    QTest::newRow("made by the window") << u"commands_wash7.r20"_s;
    QTest::newRow("imported from QLC+") << u"import_roboscan218.r20"_s;
    QTest::newRow("imported from GDTF") << u"gdtf/import_tspot700.r20"_s;
    // This file also appears as a hand-written case below, so it is checked both ways.
    QTest::newRow("all 42 channels, attribute n on channel n") << u"readback/all_42_channels.r20"_s;
  }
  void writtenFilesMakeTheSameBytes() {
    QFETCH(QString, file);
    const QByteArray bytes = ReadAll(Data(file));
    QVERIFY(!bytes.isEmpty());
    const auto read = ReadLibraryBytes(bytes);
    QVERIFY2(std::holds_alternative<EditorSnapshot>(read), qPrintable(Why(read)));
    COMPARE_BYTES(Made(std::get<EditorSnapshot>(read)), bytes);
  }

  // Each row pairs a file with a check of the snapshot read from it. handWritten runs the check on
  // the first read and again on the reread.
  void handWritten_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<SnapshotCheck>("check");
    QTest::newRow("minimal: the four header lines, DMX and END")
        << u"readback/minimal.r20"_s << SnapshotCheck([](const EditorSnapshot& s) {
             QCOMPARE(s.name, u"Par"_s);
             QCOMPARE(s.channelCount, int16_t(0));
             QVERIFY(s.ledFixture && !s.moveFixture);
             // Every row is checked, not only the first channelCount, because rows past the count
             // must read as empty too.
             for (int i = 1; i <= kEditorChannels; ++i) CheckRow(s, i, 0, 0, false, u"0"_s);
             for (int j = 0; j < kEditorMacros; ++j) CheckMacro(s, j, 0, u"0"_s, u"0"_s);
           });
    QTest::newRow("all 42 channels")
        << u"readback/all_42_channels.r20"_s << SnapshotCheck([](const EditorSnapshot& s) {
             QCOMPARE(s.name, u"All42"_s);
             QCOMPARE(s.channelCount, int16_t(42));
             QVERIFY(s.moveFixture && !s.ledFixture);
             // Dimmer, Pan, Tilt and the fine channels show their attribute's MOVE type.
             CheckRow(s, 1, 1, 2, false, u"255"_s);
             CheckRow(s, 2, 2, 2, true, u"12"_s);  // "H" in column 10
             CheckRow(s, 3, 3, 0, true, u"18"_s);  // "I"
             CheckRow(s, 4, 4, 1, true, u"24"_s);  // "L"
             CheckRow(s, 5, 5, 1, false, u"128"_s);
             CheckRow(s, 6, 6, 1, false, u"128"_s);  // no ON of its own: the default
             CheckRow(s, 7, 7, 1, false, u"128"_s);
             CheckRow(s, 8, 8, 1, false, u"128"_s);
             CheckRow(s, 9, 9, 0, true, u"54"_s);
             CheckRow(s, 22, 22, 1, true, u"132"_s);
             CheckRow(s, 23, 23, 2, true, u"138"_s);
             CheckRow(s, 42, 42, 0, true, u"252"_s);
           });
    // Rows 1 and 3 both carry attribute 5, with 6 after the first; rows 5 and 6 both carry 8. Row
    // 7 lies past the count of six and must stay empty.
    QTest::newRow("Pan and Tilt with fine channels, two Pan lines")
        << u"readback/pan_tilt_fine.r20"_s << SnapshotCheck([](const EditorSnapshot& s) {
             QCOMPARE(s.name, u"Scan"_s);
             QCOMPARE(s.channelCount, int16_t(6));
             CheckRow(s, 1, 5, 1, false, u"128"_s);
             CheckRow(s, 2, 6, 1, false, u"128"_s);
             CheckRow(s, 3, 5, 1, false, u"20"_s);
             CheckRow(s, 4, 7, 1, false, u"128"_s);
             CheckRow(s, 5, 8, 1, false, u"128"_s);
             CheckRow(s, 6, 8, 1, false, u"128"_s);
             CheckRow(s, 7, 0, 0, false, u"0"_s);
           });
    // The file stores macro values in hexadecimal, while the snapshot holds them as decimal text,
    // e.g. the first macro's "255".
    QTest::newRow("every macro, values in hexadecimal")
        << u"readback/every_macro.r20"_s << SnapshotCheck([](const EditorSnapshot& s) {
             QCOMPARE(s.channelCount, int16_t(5));
             CheckRow(s, 1, 1, 2, false, u"255"_s);
             CheckMacro(s, 0, 1, u"5"_s, u"255"_s);
             CheckMacro(s, 1, 1, u"2"_s, u"10"_s);
             CheckMacro(s, 2, 1, u"0"_s, u"0"_s);
           });
    QTest::newRow("blanks, comments, free text, mixed line ends, a byte-order mark")
        << u"readback/blanks_comments.r20"_s << SnapshotCheck([](const EditorSnapshot& s) {
             QCOMPARE(s.name, u"射灯A"_s);
             QCOMPARE(s.channelCount, int16_t(3));
             QVERIFY(s.ledFixture);
             CheckRow(s, 1, 9, 0, true, u"0"_s);
             CheckRow(s, 2, 19, 1, true, u"7"_s);
             CheckRow(s, 3, 4, 2, true, u"255"_s);  // bank number right-aligned in its columns
             CheckMacro(s, 0, 0, u"0"_s, u"0"_s);
             CheckMacro(s, 1, 1, u"3"_s, u"254"_s);
             CheckMacro(s, 2, 0, u"0"_s, u"0"_s);
           });
  }
  // The check runs on the first read. The snapshot is then composed, read again and checked again,
  // and a second composition must give the same bytes as the first.
  void handWritten() {
    QFETCH(QString, file);
    QFETCH(SnapshotCheck, check);
    const auto read = ReadData(file);
    QVERIFY2(std::holds_alternative<EditorSnapshot>(read), qPrintable(Why(read)));
    const EditorSnapshot& s = std::get<EditorSnapshot>(read);
    check(s);
    // A failure inside the check lambda returns only from the lambda, so the test stops here
    // instead of going on to the round trip.
    if (QTest::currentTestFailed()) return;
    // Made and read again, the editor state stays.
    const QByteArray made = Made(s);
    QVERIFY(!made.isEmpty());
    const auto again = ReadLibraryBytes(made);
    QVERIFY2(std::holds_alternative<EditorSnapshot>(again), qPrintable(Why(again)));
    check(std::get<EditorSnapshot>(again));
    COMPARE_BYTES(Made(std::get<EditorSnapshot>(again)), made);
  }

  // Each row edits a good file once and expects a refusal at the given line, with an expected text
  // that contains the given piece. In "from", "*" empties the file and "+" appends "to" at the
  // end. A trailing "*" cuts the file at the first match and puts "to" there; any other text is
  // replaced at its first match.
  void damaged_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");  // a piece of what the message says is expected
    const QString macros = u"readback/every_macro.r20"_s;
    const QString pan = u"readback/pan_tilt_fine.r20"_s;
    // The edited file is empty, so the refusal comes at its first line.
    QTest::newRow("empty file") << macros << u"*"_s << QString() << 1 << u"DEVICE"_s;
    // One blank moves from before USER_ to after it, so the line keeps its length and only the
    // name's position changes.
    QTest::newRow("DEVICE keyword one blank short")
        << macros << u"DEVICE  USER_"_s << u"DEVICE USER_ "_s << 1 << u"DEVICE 行"_s;
    // 43 is one above the editor's 42 channels.
    QTest::newRow("count 43") << macros << u"  5  DMX channels"_s << u"  43 DMX channels"_s << 1
                              << u"0 到 42"_s;
    // Nine letters fill the same width as "Lamp" and its padding, so only the name's length is
    // wrong.
    QTest::newRow("name of nine letters")
        << macros << u"USER_Lamp     "_s << u"USER_LampLampL"_s << 1 << u"最多 8 个字符"_s;
    // The NAME line repeats the device name, and one changed letter makes the two disagree.
    QTest::newRow("NAME differs from DEVICE")
        << macros << u"\"Lamp      \""_s << u"\"Lump      \""_s << 2 << u"Lamp"_s;
    QTest::newRow("TYPE count differs") << macros << u"TYPE  1  5   M"_s << u"TYPE  1  4   M"_s << 3
                                        << u"TYPE 行的通道数"_s;
    QTest::newRow("mirror with other degrees")
        << macros << u"MIRROR  2   540  290"_s << u"MIRROR  2   360  270"_s << 4 << u"MIRROR"_s;
    QTest::newRow("no DMX line") << macros << u"DMX\r\n"_s << u"DMZ\r\n"_s << 5 << u"DMX"_s;
    QTest::newRow("channel beyond the count")
        << macros << u"   H   1    100"_s << u"   H   9    100"_s << 6 << u"通道号 1 到 5"_s;
    QTest::newRow("attribute name not in the catalogue")
        << macros << u"\"Dimmer\" "_s << u"\"Dimmar\" "_s << 6 << u"属性表"_s;
    // " 50" keeps the width of "100", so only the value is wrong, not the columns.
    QTest::newRow("output level 50") << macros << u"100   1N   H"_s << u" 50   1N   H"_s << 6
                                     << u"第 19 至 21 列"_s;
    QTest::newRow("Dimmer with another type letter")
        << macros << u"1    1   H"_s << u"1    1   L"_s << 6 << u"第 10 列"_s;
    QTest::newRow("ON value 300") << macros << u"255  0"_s << u"300  0"_s << 6 << u"0 到 255"_s;
    // A blank at the start shifts every field of the line one column to the right.
    QTest::newRow("columns shifted by a blank")
        << macros << u"1    1   H   1"_s << u" 1    1   H   1"_s << 6 << u"64 列"_s;
    // The tab replaces three blanks, so the line is also two characters short.
    QTest::newRow("a tab between fields")
        << macros << u"1    1   H   1"_s << u"1    1\tH   1"_s << 6 << u"空格"_s;
    // The whole Dimmer line is swapped for a line of the same width that names Null.
    QTest::newRow("a (Null) line, which is never written")
        << macros
        << u"1    1   H   1    100   1N   H   1   \"Dimmer\"        255  0    0"_s
        << u"0    0   I   1    100   1N   0   1   \"Null\"          0    0    0"_s << 6
        << u"属性表"_s;
    // The file is cut at its first "END" line, so the channel block never ends.
    QTest::newRow("file ends in the channel block")
        << macros << u"END\r\n*"_s << QString() << 6 << u"END"_s;
    QTest::newRow("macro channel beyond the count")
        << macros << u"\"LAMP ON\"   1   5"_s << u"\"LAMP ON\"   1   9"_s << 9 << u"0 到 5"_s;
    QTest::newRow("macro value not hexadecimal") << macros << u"0   FF"_s << u"0   FG"_s << 10
                                                 << u"十六进制"_s;
    // The RESET header becomes a second LAMP ON header, which breaks the macros' order.
    QTest::newRow("RESET before LAMP OFF twice: order")
        << macros << u"MACRO \"RESET\"     3"_s << u"MACRO \"LAMP ON\"   1"_s << 21 << u"顺序"_s;
    QTest::newRow("delay line changed")
        << macros << u"1   90"_s << u"1   50"_s << 11 << u"\"delay\""_s;
    QTest::newRow("MEND missing") << macros << u"MEND"_s << u"MENDX"_s << 13 << u"MEND"_s;
    // "MEND" and a line end are appended after the file's last line, and the refusal comes at that
    // added line.
    QTest::newRow("text after the macros")
        << macros << u"+"_s << u"MEND\r\n"_s << 27 << u"MACRO"_s;
    // The Pan line is replaced by an Iris line of the same width, which leaves the Pan Fine line
    // after it without its Pan.
    QTest::newRow("Pan Fine without its Pan line")
        << pan << u"3   61   s   1    100   1N   E   1   \"Pan\"     "_s
        << u"2    1   L   1    100   1N   G   1   \"Iris\"    "_s << 7 << u"Pan-fine 行紧跟在 Pan 行之后"_s;
    // Changing this line's channel from 3 to 1 gives channel 1 two lines.
    QTest::newRow("two lines for one channel")
        << pan << u"s   3    100"_s << u"s   1    100"_s << 8 << u"通道 1 只有一行"_s;
    // A fine line must carry ON 0, so 9 is refused.
    QTest::newRow("fine line with an ON value")
        << pan << u"\"Tilt Fine\"     0"_s << u"\"Tilt Fine\"     9"_s << 11 << u"第 54 列为 0"_s;
  }
  // The text is edited as decoded characters and read with ReadLibraryText, so the file's byte
  // encoding plays no part in these cases.
  void damaged() {
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, line);
    QFETCH(QString, expected);
    QString text = QString::fromUtf8(ReadAll(Data(file)));
    QVERIFY(!text.isEmpty());
    if (from == u"*") {
      text.clear();  // the whole file
    } else if (from == u"+") {
      text += to;  // after the end
    } else if (from.endsWith(u'*')) {
      // Everything from the first match on is replaced.
      const qsizetype at = text.indexOf(from.chopped(1));
      // The edit must find its text; otherwise the row would test nothing.
      QVERIFY(at >= 0);
      text = text.left(at) + to;
    } else {
      const qsizetype at = text.indexOf(from);
      QVERIFY2(at >= 0, qPrintable(from));
      text.replace(at, from.size(), to);
    }
    const auto read = ReadLibraryText(text);
    QVERIFY(std::holds_alternative<LibraryReadError>(read));
    const LibraryReadError& error = std::get<LibraryReadError>(read);
    // The line must match exactly, while the expected text only needs to contain the row's piece.
    QVERIFY2(error.line == line && error.expected.contains(expected), qPrintable(error.Describe()));
    // The description must open with its fixed prefix carrying the same line number.
    QVERIFY(error.Describe().startsWith(u"第 %1 行：应为"_s.arg(line)));
  }

  // Snapshots that no written file holds. Each is composed, read back and composed again, and the
  // two compositions must match byte for byte.
  void madeAgainByteForByte_data() {
    QTest::addColumn<SnapshotEdit>("edit");
    QTest::newRow("name with leading blanks") << SnapshotEdit([](EditorSnapshot& s) {
      s.name = u"  AB"_s;
    });
    QTest::newRow("name of blanks only") << SnapshotEdit([](EditorSnapshot& s) {
      s.name = u"   "_s;
    });
    QTest::newRow("name of ten letters") << SnapshotEdit([](EditorSnapshot& s) {
      s.name = u"ABCDEFGHIJ"_s;
    });
    QTest::newRow("name ending in a tab") << SnapshotEdit([](EditorSnapshot& s) {
      s.name = u"AB\t"_s;
    });
    QTest::newRow("empty name gives User") << SnapshotEdit([](EditorSnapshot& s) { s.name.clear(); });
    // ON texts that are fractional, padded and followed by letters, or hexadecimal; one of them
    // sits on a row with type -1.
    QTest::newRow("texts that round and stop at letters")
        << SnapshotEdit([](EditorSnapshot& s) {
             s.channelCount = 3;
             s.rows[0] = {9, 1, true, u"2.5"_s};
             s.rows[1] = {13, -1, true, u" 7kg"_s};
             s.rows[2] = {1, 0, true, u"&HFF"_s};
           });
    QTest::newRow("Pan fine before its Pan, typed ON on the fine channel")
        << SnapshotEdit([](EditorSnapshot& s) {
             s.channelCount = 2;
             s.rows[0] = {6, 2, true, u"77"_s};
             s.rows[1] = {5, 0, false, u"3"_s};
           });
    QTest::newRow("neither MOVE nor LED") << SnapshotEdit([](EditorSnapshot& s) {
      s.moveFixture = false;
      s.ledFixture = false;
      s.channelCount = 1;
      s.rows[0] = {3, 2, true, u"9"_s};
    });
    // Row 6 lies past the count of two. Macro 0 is grey (check 2), and macro 2 names channel 50,
    // above the count.
    QTest::newRow("grey macro, macro channel above the count, hidden rows")
        << SnapshotEdit([](EditorSnapshot& s) {
             s.channelCount = 2;
             s.rows[5] = {9, 1, true, u"40"_s};
             s.macros[0] = {2, u"1"_s, u"1"_s};
             s.macros[2] = {1, u"50"_s, u"16"_s};
           });
  }
  void madeAgainByteForByte() {
    QFETCH(SnapshotEdit, edit);
    EditorSnapshot s = EmptySnapshot();
    edit(s);
    const QByteArray made = Made(s);
    QVERIFY(!made.isEmpty());
    const auto read = ReadLibraryBytes(made);
    QVERIFY2(std::holds_alternative<EditorSnapshot>(read), qPrintable(Why(read)));
    COMPARE_BYTES(Made(std::get<EditorSnapshot>(read)), made);
  }

  // ReadLibraryFile's own refusals: a FileError for paths that cannot be read as files, and a
  // LibraryReadError for size.
  void filesThatAreNoLibraryFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder, a missing name and a pipe are refused before anything is read; a pipe
    // without a writer must not block.
    const QString pipe = dir.filePath(u"pipe.r20"_s);
    // mkfifo returns 0 on success. Nothing ever opens the pipe for writing, so a blocking open for
    // reading would wait forever.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {dir.path(), dir.filePath(u"missing.r20"_s), pipe})
      QVERIFY2(std::holds_alternative<FileError>(ReadLibraryFile(path)), qPrintable(path));
    // One byte past the limit is refused as a whole, without a line.
    const QString big = dir.filePath(u"big.r20"_s);
    // The file holds kLibraryMaxBytes + 1 blanks.
    QVERIFY(WriteAll(big, QByteArray(kLibraryMaxBytes + 1, ' ')));
    const auto read = ReadLibraryFile(big);
    QVERIFY(std::holds_alternative<LibraryReadError>(read));
    QCOMPARE(std::get<LibraryReadError>(read).line, 0);
    // The real file reads.
    QVERIFY(std::holds_alternative<EditorSnapshot>(
        ReadLibraryFile(Data(u"readback/every_macro.r20"_s))));
  }
};

QTEST_APPLESS_MAIN(TestLibraryReader)
#include "tst_libraryreader.moc"
