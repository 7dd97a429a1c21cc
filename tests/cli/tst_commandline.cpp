// The command line through the real program, with no display: the platform is set to
// xcb and DISPLAY is unset, so a command that built a window application would fail.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "test_support.h"
#include "zip_builder.h"

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

// Installed QLC+ fixture folder; the Roboscan row of make and listTheInstalledCorpus skip when
// kRoboscan is not under it.
const QString kCorpus = u"/usr/share/qlcplus/fixtures"_s;
const QString kRoboscan = kCorpus + u"/Martin/Martin-Roboscan-218.qxf"_s;

// Resolves a name under the test source's ../data folder through QFINDTESTDATA, which gives an
// empty string and a warning when nothing is found.
QString Data(const QString& name) { return QFINDTESTDATA(u"../data/"_s + name); }

// Outcome of one run of the program; status stays -1, and out and err stay empty, when the run did
// not end within 60 seconds or ended by a crash, so any status comparison then fails.
struct Run {
  int status = -1;
  QString out;
  QString err;
};

}  // namespace

// Each slot runs the built program as a child process inside home_, one temporary home kept for
// the whole object, so files one slot leaves (out.r20, first.r20, the show and stick folders, the
// fixture copies of list) are still there for later slots.
class TestCommandLine : public QObject {
  Q_OBJECT

  QTemporaryDir home_;

  // window: the program opens its window, offscreen, and says what it opened
  // (VAREKLIB_REPORT_OPENED), then ends; else no display can be reached.
  Run Vareklib(const QStringList& arguments, bool window = false) {
    QProcess process;
    // Starts from the caller's environment and strips both display variables, so even in a desktop
    // session the child cannot reach a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    // Offscreen lets the window path run with no display; xcb with no DISPLAY makes any attempt to
    // build a window application fail, which is what shows a command line run built none.
    env.insert(u"QT_QPA_PLATFORM"_s, window ? u"offscreen"_s : u"xcb"_s);
    if (window) env.insert(u"VAREKLIB_REPORT_OPENED"_s, u"1"_s);
    // HOME and both XDG folders point into home_, so per-user files the program reads, such as
    // .qlcplus/fixtures that list() fills, come from the temporary home.
    env.insert(u"HOME"_s, home_.path());
    env.insert(u"XDG_DATA_HOME"_s, home_.filePath(u".local/share"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, home_.filePath(u".config"_s));
    process.setProcessEnvironment(env);
    // Relative names such as "out.r20" or "no/such/out.r20" resolve against home_, which is why
    // the tests read the result back through Home().
    process.setWorkingDirectory(home_.path());
    process.start(QStringLiteral(VAREKLIB_BINARY), arguments);
    Run run;
    // A hang past 60 seconds or a crash returns the default Run, status -1.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
      return run;
    run.status = process.exitCode();
    // Standard output and error stay separate (the QProcess default) and are read only after the
    // program has ended.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  QString Home(const QString& name) const { return home_.filePath(name); }

  // count library files in folder "sources", each the 42-channel file named "A01".."Ann"
  // (the NAME and DEVICE lines changed by hand): distinct targets of about 12 KB each.
  QStringList NamedSources(int count) {
    const QString folder = Home(u"sources"_s);
    QDir().mkpath(folder);
    const QByteArray all = ReadAll(Data(u"readback/all_42_channels.r20"_s));
    QStringList sources;
    for (int k = 1; k <= count; ++k) {
      QByteArray bytes = all;
      // Program name for source k: k=1 gives "A" + "01" + "42" = "A0142", k=12 gives "A1242";
      // rightJustified pads but never truncates, so k=100 would give four characters between A and
      // 42.
      const QByteArray name = "A" + QByteArray::number(k).rightJustified(2, '0') + "42";
      // Replaces every "All42" in the copy, so the name inside the file, and with it the file
      // --make-all writes (A0142.r20 and so on), comes from the content.
      bytes.replace("All42", name);
      // Sources are named 1.r20, 2.r20, ...: the output name can only come from the name inside
      // the file, never from the source's file name.
      const QString path = folder + u"/%1.r20"_s.arg(k);
      // Any write failure yields an empty list, which makeAllOntoAFullStick checks.
      if (!WriteAll(path, bytes)) return {};
      sources << path;
    }
    return sources;
  }

  // The bytes --make-all writes for NamedSources' source k: the source itself.
  static QByteArray Expected(int k) {
    // Must build the name exactly as NamedSources does, or CheckWhole compares against the wrong
    // bytes.
    QByteArray bytes = ReadAll(Data(u"readback/all_42_channels.r20"_s));
    return bytes.replace("All42", "A" + QByteArray::number(k).rightJustified(2, '0') + "42");
  }

  // Every file in folder is one --make-all wrote whole; none is a temporary file.
  static void CheckWhole(const QString& folder, int count) {
    for (const QString& name : Entries(folder)) {
      // A name with the program's temporary prefix means a write was left half done.
      QVERIFY2(!name.startsWith(u".vareklib-"_s), qPrintable(name));
      bool known = false;
      // Looks for the one k whose output name this is; for "A0342.r20" that is k=3, compared
      // against Expected(3). A name that fits no k leaves known false.
      for (int k = 1; k <= count && !known; ++k) {
        if (name != u"A"_s + QString::number(k).rightJustified(2, u'0') + u"42.r20"_s) continue;
        COMPARE_BYTES(ReadAll(folder + u'/' + name), Expected(k));
        known = true;
      }
      QVERIFY2(known, qPrintable(name));
    }
  }

  // The program under strace, which makes the system calls the filters name fail.
  Run TracedVareklib(const QStringList& filters, const QStringList& arguments) {
    // strace: -f follows every child and thread, -qq drops its own attach and exit notes, and -o
    // /dev/null discards the trace, so the captured error stream holds only the program's
    // messages.
    QStringList traced{u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s};
    // Each filter is its own -e option; "inject=syncfs:error=EIO" makes each syncfs call fail with
    // EIO, and "when=2" limits a failure to the second call of that system call.
    for (const QString& filter : filters) traced << u"-e"_s << filter;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    // Unlike Vareklib, no platform, XDG folders or working directory are set; the runs pass
    // absolute paths only.
    env.insert(u"HOME"_s, home_.path());
    // The leak checker of a sanitised build stops the world with ptrace, which a traced
    // program cannot do: it would abort the run at its end.
    env.insert(u"ASAN_OPTIONS"_s,
               env.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    process.setProcessEnvironment(env);
    process.start(u"strace"_s, traced + QStringList{QStringLiteral(VAREKLIB_BINARY)} + arguments);
    Run run;
    // strace exits with the traced program's exit status, so status reads as the program's own.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return run;
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // The hand-written GDTF spot as an archive, as its exporters write one.
  QString SpotGdtf() {
    // The archive is written only when absent, so within one home_ it is built once and reused by
    // later rows and slots.
    const QString path = Home(u"Varek Test@Test Spot 700.gdtf"_s);
    if (!QFile::exists(path))
      WriteAll(path, BuildGdtf(ReadAll(Data(u"gdtf/varek_test_spot.xml"_s))));
    return path;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY(QFile::exists(QStringLiteral(VAREKLIB_BINARY)));
  }

  void helpAndVersion() {
    const Run help = Vareklib({u"--help"_s});
    QCOMPARE(help.status, 0);
    // Each option must appear with its placeholder spelled as here.
    for (const QString& option : {u"--make <OUTPUT>"_s, u"--make-all <FOLDER>"_s,
                                  u"--mode <NAME>"_s, u"--list"_s, u"--replace"_s, u"--version"_s})
      QVERIFY2(help.out.contains(option), qPrintable(help.out));
    QVERIFY(help.err.isEmpty());
    const Run version = Vareklib({u"--version"_s});
    QCOMPARE(version.status, 0);
    // Exact text, newline included.
    QCOMPARE(version.out, u"VarekLib 3.6\n"_s);
  }

  // source is a path or the token "gdtf", replaced in make(); golden is a file under data; line is
  // the exact standard output.
  void make_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QString>("line");
    QTest::newRow("definition file")
        << Data(u"commands_wash7.set"_s) << QStringList() << u"commands_wash7.r20"_s
        << u"已生成 out.r20（Wash7，7 个通道）\n"_s;
    // A file the program wrote, made again, must come out byte for byte the same.
    QTest::newRow("library file the program wrote: the same bytes")
        << Data(u"readback/all_42_channels.r20"_s) << QStringList()
        << u"readback/all_42_channels.r20"_s << u"已生成 out.r20（All42，42 个通道）\n"_s;
    QTest::newRow("hand-written library file: comments and blanks gone")
        << Data(u"readback/blanks_comments.r20"_s) << QStringList()
        << u"readback/blanks_comments_made.r20"_s << u"已生成 out.r20（射灯A，3 个通道）\n"_s;
    QTest::newRow("QLC+ file, mode by name, as the window makes it")
        << kRoboscan << QStringList{u"--mode"_s, u"Mode 3"_s} << u"import_roboscan218.r20"_s
        << u"已生成 out.r20（ROBOS218，8 个通道）\n"_s;
    // "gdtf" is not a path: make() swaps it for SpotGdtf's archive.
    QTest::newRow("GDTF file, mode by name, as the window makes it")
        << u"gdtf"_s << QStringList{u"--mode"_s, u"Standard 16 bit"_s}
        << u"gdtf/import_tspot700.r20"_s << u"已生成 out.r20（TSpot700，17 个通道）\n"_s;
  }
  void make() {
    QFETCH(QString, source);
    QFETCH(QStringList, extra);
    QFETCH(QString, golden);
    QFETCH(QString, line);
    if (source == u"gdtf") source = SpotGdtf();
    // In a data-driven slot QSKIP skips only the current row, here the one that needs the
    // installed corpus.
    if (!QFile::exists(source)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    const QString out = Home(u"out.r20"_s);
    // Removed first so an out.r20 left by an earlier row or by refused() cannot pass the byte
    // comparison.
    QFile::remove(out);
    const Run run = Vareklib(QStringList{u"--make"_s, u"out.r20"_s, source} + extra);
    // Error output is compared first, so a failing run shows its message.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, line);
    COMPARE_BYTES(ReadAll(out), ReadAll(Data(golden)));
  }

  // Without --mode the program takes the first mode whose channels all fit; the 43-channel mode is
  // passed over and the 1-channel mode gives "1 个通道".
  void makeTakesTheFirstModeThatPlacesEveryChannel() {
    // mode_43.qxf: a 43-channel mode first, which does not fit, then a 1-channel mode.
    const Run run = Vareklib({u"--make"_s, u"first.r20"_s, Data(u"import/mode_43.qxf"_s)});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(u"1 个通道"_s), qPrintable(run.out + run.err));
  }

  // named is the file the message must start with: the source for reading problems, the output
  // path, as given, for saving problems.
  void refused_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("named");   // the file the message names
    QTest::addColumn<QString>("reason");  // a piece of the reason
    QTest::newRow("missing source") << Home(u"nothing.set"_s) << u"out.r20"_s << QStringList()
                                    << Home(u"nothing.set"_s) << u"No such file"_s;
    QTest::newRow("QLC+ file that is not XML")
        << Data(u"import/bad_not_xml.qxf"_s) << u"out.r20"_s << QStringList()
        << Data(u"import/bad_not_xml.qxf"_s) << u"XML"_s;
    QTest::newRow("library file with a damaged channel line")
        << u"damaged"_s << u"out.r20"_s << QStringList() << Home(u"damaged.r20"_s)
        << u"第 6 行：应为"_s;
    // 2000 bytes is under the 2358-byte record, so the definition is refused before it is decoded.
    QTest::newRow("definition file too short")
        << u"short"_s << u"out.r20"_s << QStringList() << Home(u"short.set"_s) << u"check"_s;
    QTest::newRow("unknown kind of file") << Data(u"gdtf/varek_test_spot.xml"_s) << u"out.r20"_s
                                          << QStringList()
                                          << Data(u"gdtf/varek_test_spot.xml"_s)
                                          << u"不认识的文件类型"_s;
    QTest::newRow("mode that the file does not have")
        << Data(u"import/two_pan_pairs.qxf"_s) << u"out.r20"_s
        << QStringList{u"--mode"_s, u"Three heads"_s} << Data(u"import/two_pan_pairs.qxf"_s)
        << u"没有名为“Three heads”的模式"_s;
    QTest::newRow("mode of more than 42 channels")
        << Data(u"import/mode_43.qxf"_s) << u"out.r20"_s
        << QStringList{u"--mode"_s, u"43 channel"_s} << Data(u"import/mode_43.qxf"_s)
        << u"超过编辑器的 42 个"_s;
    QTest::newRow("output folder missing")
        << Data(u"commands_wash7.set"_s) << u"no/such/out.r20"_s << QStringList()
        << u"no/such/out.r20"_s << u"无法保存文件"_s;
    // "." is home_ itself, a folder where a file was asked for.
    QTest::newRow("output is a folder") << Data(u"commands_wash7.set"_s) << u"."_s
                                        << QStringList() << u"."_s << u"无法保存文件"_s;
  }
  void refused() {
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(QStringList, extra);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    if (source == u"damaged") {
      QByteArray bytes = ReadAll(Data(u"readback/every_macro.r20"_s));
      bytes.replace("\"Dimmer\"", "\"Dimmar\"");
      source = Home(u"damaged.r20"_s);
      QVERIFY(WriteAll(source, bytes));
    } else if (source == u"short") {
      source = Home(u"short.set"_s);
      QVERIFY(WriteAll(source, ReadAll(Data(u"commands_wash7.set"_s)).left(2000)));
    }
    // An existing output stays as it was.
    const QString out = Home(u"out.r20"_s);
    // Filled first so every row can show the program left it untouched, including rows whose
    // output is another path.
    QVERIFY(WriteAll(out, "old content"));
    // Taken after the inputs are written, so only entries the program adds or removes would show.
    const QStringList before = Entries(home_.path());
    const Run run = Vareklib(QStringList{u"--make"_s, output, source} + extra);
    // Refused input exits with 1, apart from the 2 of a usage error.
    QCOMPARE(run.status, 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.startsWith(u"vareklib: %1: "_s.arg(named)), qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(ReadAll(out), QByteArray("old content"));
    QCOMPARE(Entries(home_.path()), before);
  }

  void wrongUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--make without a source") << QStringList{u"--make"_s, u"x.r20"_s};
    QTest::newRow("--make with two sources")
        << QStringList{u"--make"_s, u"x.r20"_s, u"a.set"_s, u"b.set"_s};
    QTest::newRow("--mode without --make") << QStringList{u"--mode"_s, u"1"_s, u"a.qxf"_s};
    // --replace belongs to --make-all only.
    QTest::newRow("--replace without --make-all")
        << QStringList{u"--make"_s, u"x.r20"_s, u"--replace"_s, u"a.set"_s};
    QTest::newRow("--make-all without sources") << QStringList{u"--make-all"_s, u"."_s};
    // --make-all takes the folder as its first argument; --replace in that place is a usage error.
    QTest::newRow("--replace where the folder belongs")
        << QStringList{u"--make-all"_s, u"--replace"_s, u"."_s, u"a.set"_s};
    // --list and --make-all are two commands in one call.
    QTest::newRow("two commands") << QStringList{u"--list"_s, u"--make-all"_s, u"."_s, u"a"_s};
    QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s};
    QTest::newRow("two files to open") << QStringList{u"a.set"_s, u"b.set"_s};
  }
  void wrongUsage() {
    QFETCH(QStringList, arguments);
    const QStringList before = Entries(home_.path());
    const Run run = Vareklib(arguments);
    // Usage errors exit with 2, and the message points to --help.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith(u"vareklib: "_s) && run.err.contains(u"--help"_s),
             qPrintable(run.err));
    // A usage error makes nothing, not even a partial file.
    QCOMPARE(Entries(home_.path()), before);
  }

  void makeAll() {
    // Two sources with the proposed name Wash7 (a definition and the library file made
    // from it), one broken file, one good library file, one good fixture file.
    const QString show = Home(u"show"_s);
    const QString stick = Home(u"stick"_s);
    QVERIFY(QDir().mkpath(show) && QDir().mkpath(stick));
    QVERIFY(QFile::copy(Data(u"commands_wash7.set"_s), show + u"/wash.set"_s));
    QVERIFY(QFile::copy(Data(u"commands_wash7.r20"_s), show + u"/old wash.r20"_s));
    QVERIFY(QFile::copy(Data(u"import/bad_truncated.qxf"_s), show + u"/broken.qxf"_s));
    QVERIFY(QFile::copy(Data(u"readback/all_42_channels.r20"_s), show + u"/all.r20"_s));
    QVERIFY(QFile::copy(Data(u"import/two_pan_pairs.qxf"_s), show + u"/twin.qxf"_s));
    const QStringList sources = {show + u"/wash.set"_s, show + u"/broken.qxf"_s,
                                 show + u"/old wash.r20"_s, show + u"/all.r20"_s,
                                 show + u"/twin.qxf"_s};

    // One refused source is enough for status 1.
    const Run run = Vareklib(QStringList{u"--make-all"_s, stick} + sources);
    QCOMPARE(run.status, 1);
    // Only written sources get a line, in source order (sources[3] then sources[4]); the last line
    // counts written 2, refused 3, of 5.
    QCOMPARE(run.out, u"%1 -> %2\n%3 -> %4\n已写入 2 个，拒绝 3 个，共 5 个\n"_s.arg(
                          sources[3], stick + u"/All42.r20"_s, sources[4],
                          stick + u"/TWINSCAN.r20"_s));
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList errors = run.err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(errors.size(), 3);
    // Both valid Wash7 sources are refused: each message names the other and the shared output
    // name, and neither is written. Messages keep source order: sources[0], the broken sources[1],
    // then sources[2].
    QVERIFY2(errors[0].startsWith(u"vareklib: %1: 与 %2 同名（Wash7.r20）"_s.arg(sources[0],
                                                                               sources[2])),
             qPrintable(errors[0]));
    // Only the file is pinned for the broken source; its reason is not.
    QVERIFY2(errors[1].startsWith(u"vareklib: %1: "_s.arg(sources[1])), qPrintable(errors[1]));
    QVERIFY2(errors[2].startsWith(u"vareklib: %1: 与 %2 同名（Wash7.r20）"_s.arg(sources[2],
                                                                               sources[0])),
             qPrintable(errors[2]));
    // Only the two written files, no Wash7.r20 and no temporary file.
    QCOMPARE(Entries(stick), (QStringList{u"All42.r20"_s, u"TWINSCAN.r20"_s}));
    COMPARE_BYTES(ReadAll(stick + u"/All42.r20"_s), ReadAll(Data(u"readback/all_42_channels.r20"_s)));

    // A file already on the stick is a technician's earlier work: without --replace it is
    // kept, byte for byte, and its source refused; a new name is still written.
    const QByteArray earlier = "an earlier show's All42\r\n";
    QVERIFY(WriteAll(stick + u"/All42.r20"_s, earlier));
    // sources[2] is left out, so sources[0] no longer clashes and its Wash7.r20 is written.
    const Run kept = Vareklib({u"--make-all"_s, stick, sources[0], sources[3], sources[4]});
    QCOMPARE(kept.status, 1);
    QCOMPARE(kept.out, u"%1 -> %2\n已写入 1 个，拒绝 2 个，共 3 个\n"_s.arg(
                           sources[0], stick + u"/Wash7.r20"_s));
    // The whole error output, both refusals with the hint to add --replace.
    QCOMPARE(kept.err,
             u"vareklib: %1: %2 已存在，未替换（要替换请加 --replace）\n"
             u"vareklib: %3: %4 已存在，未替换（要替换请加 --replace）\n"_s.arg(
                 sources[3], stick + u"/All42.r20"_s, sources[4], stick + u"/TWINSCAN.r20"_s));
    COMPARE_BYTES(ReadAll(stick + u"/All42.r20"_s), earlier);
    COMPARE_BYTES(ReadAll(stick + u"/Wash7.r20"_s), ReadAll(Data(u"commands_wash7.r20"_s)));

    // With --replace every one is written over the old, and each replacement is said.
    const Run replaced =
        Vareklib({u"--make-all"_s, stick, u"--replace"_s, sources[0], sources[3], sources[4]});
    // Nothing refused, so status 0 and an empty error stream.
    QCOMPARE(replaced.status, 0);
    QVERIFY2(replaced.err.isEmpty(), qPrintable(replaced.err));
    // Wash7.r20, written by the previous run, counts as replaced too.
    QCOMPARE(replaced.out, u"%1 -> %2（已替换）\n%3 -> %4（已替换）\n%5 -> %6（已替换）\n"
                           u"已写入 3 个，拒绝 0 个，共 3 个\n"_s.arg(
                               sources[0], stick + u"/Wash7.r20"_s, sources[3],
                               stick + u"/All42.r20"_s, sources[4], stick + u"/TWINSCAN.r20"_s));
    // The marker bytes are gone: the file is the source's own bytes again.
    COMPARE_BYTES(ReadAll(stick + u"/All42.r20"_s), ReadAll(Data(u"readback/all_42_channels.r20"_s)));
    QCOMPARE(Entries(stick), (QStringList{u"All42.r20"_s, u"TWINSCAN.r20"_s, u"Wash7.r20"_s}));

    // A folder that is not there is refused; nothing is made.
    const Run missing = Vareklib({u"--make-all"_s, Home(u"nowhere"_s), sources[0]});
    QCOMPARE(missing.status, 1);
    // The missing folder is reported and not created.
    QVERIFY2(missing.err.contains(u"不是文件夹"_s), qPrintable(missing.err));
    QVERIFY(!QFile::exists(Home(u"nowhere"_s)));
  }

  // A name taken by a link that leads nowhere or by a folder is taken all the same: the
  // source is refused and the link and the folder stay as they were.
  void makeAllKeepsALinkAndAFolderOfTheName() {
    const QString show = Home(u"linked"_s);
    const QString stick = Home(u"linked-stick"_s);
    // A folder carrying the name twin.qxf would be written to.
    QVERIFY(QDir().mkpath(show) && QDir().mkpath(stick + u"/TWINSCAN.r20"_s));
    QVERIFY(QFile::copy(Data(u"readback/all_42_channels.r20"_s), show + u"/all.r20"_s));
    QVERIFY(QFile::copy(Data(u"import/two_pan_pairs.qxf"_s), show + u"/twin.qxf"_s));
    // A dangling link: gone.r20 never exists, so a check that follows links would see no file
    // under All42.r20.
    QVERIFY(QFile::link(stick + u"/gone.r20"_s, stick + u"/All42.r20"_s));
    const QStringList sources = {show + u"/all.r20"_s, show + u"/twin.qxf"_s};
    const Run run = Vareklib(QStringList{u"--make-all"_s, stick} + sources);
    QCOMPARE(run.status, 1);
    // Nothing written, so no arrow lines, only the count.
    QCOMPARE(run.out, u"已写入 0 个，拒绝 2 个，共 2 个\n"_s);
    QCOMPARE(run.err,
             u"vareklib: %1: %2 已存在，未替换（要替换请加 --replace）\n"
             u"vareklib: %3: %4 已存在，未替换（要替换请加 --replace）\n"_s.arg(
                 sources[0], stick + u"/All42.r20"_s, sources[1], stick + u"/TWINSCAN.r20"_s));
    QCOMPARE(QFileInfo(stick + u"/All42.r20"_s).symLinkTarget(), stick + u"/gone.r20"_s);
    // Writing through the link would have made gone.r20.
    QVERIFY(!QFileInfo::exists(stick + u"/gone.r20"_s));
    QVERIFY(QFileInfo(stick + u"/TWINSCAN.r20"_s).isDir());
    QCOMPARE(Entries(stick), (QStringList{u"All42.r20"_s, u"TWINSCAN.r20"_s}));
  }

  // A file given to the program, as a double click in a file manager starts it: the real
  // window opens it, the import window for any file the import service reads.
  void openFileThroughTheProgram_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");  // part of the editor's title after opening
    QTest::addColumn<QString>("lines");  // every other line the program prints
    // A definition opens straight away: no import or mode lines.
    QTest::newRow("definition file, as Open")
        << Data(u"commands_wash7.set"_s) << u"commands_wash7.set"_s
        << u"editor: name=Wash7 channels=7 MOVE "
           u"attributes=Dimmer|Pan|Pan-fine|Tilt|Color-A|Shutter|(Null)\n"_s;
    // Each mode line gives the name, the channel count and whether every channel was placed; the
    // editor line gives name, count, a flag and the attributes joined by '|'.
    QTest::newRow("QLC+ file, through the import window")
        << Data(u"import/two_pan_pairs.qxf"_s) << QString()
        << u"import: Import Fixture\n"
           u"mode: Two heads (8 channels) - every channel placed\n"
           u"editor: name=TWINSCAN channels=8 MOVE "
           u"attributes=Pan|Pan-fine|Tilt|Tilt-fine|01-B|11-A|11-B|12-A\n"_s;
    QTest::newRow("GDTF file, through the import window")
        << u"gdtf"_s << QString()
        << u"import: Import Fixture\n"
           u"mode: Standard 16 bit (17 channels) - every channel placed\n"
           u"mode: Basic 8 bit (3 channels)*\n"
           u"editor: name=TSpot700 channels=17 MOVE attributes=Pan|Pan-fine|*|(Null)\n"_s;
    QTest::newRow("library file, read back through the import window")
        << Data(u"readback/all_42_channels.r20"_s) << QString()
        << u"import: Import Fixture\n"
           u"mode: Library file (42 channels) - every channel placed\n"
           u"editor: name=All42 channels=42 MOVE attributes=Dimmer|01-B|Iris|Shutter|Pan|"
           u"Pan-fine|Tilt|Tilt-fine|Color-A|Color-B|Zoom|Focus|Gobo-A|Gobo-B|Rota-A|Rota-B|"
           u"P/T Speed|FX Speed|Effect / Prism|Yellow / Green|Cyan / Blue|Magenta / Red|11-A|"
           u"11-B|12-A|12-B|13-A|13-B|14-A|14-B|15-A|15-B|16-A|16-B|17-A|17-B|18-A|18-B|19-A|"
           u"19-B|20-A|20-B\n"_s;
    // The refused file leaves the editor empty: no name and 0 channels.
    QTest::newRow("damaged library file, refused with its line")
        << u"damaged"_s << QString()
        << u"message: *第 4 行：应为MIRROR*\n"
           u"editor: name= channels=0 MOVE attributes=\n"_s;
    QTest::newRow("a file of no known kind")
        << Data(u"gdtf/varek_test_spot.xml"_s) << QString()
        << u"message: 无法打开文件 * 不认识的文件类型（可用 .set、.qxf、.gdtf、.r20）\n"
           u"editor: name= channels=0 MOVE attributes=\n"_s;
  }
  void openFileThroughTheProgram() {
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, lines);
    if (file == u"gdtf") file = SpotGdtf();
    if (file == u"damaged") {
      QByteArray bytes = ReadAll(Data(u"readback/every_macro.r20"_s));
      bytes.replace("MIRROR  2   540  290", "MIRROR  2   360  270");
      file = Home(u"old stick.r20"_s);
      QVERIFY(WriteAll(file, bytes));
    }
    // Window mode: offscreen platform, and the program reports what it opened, then ends.
    const Run run = Vareklib({file}, true);
    QCOMPARE(run.status, 0);
    QStringList shown = run.out.split(u'\n', Qt::SkipEmptyParts);
    const qsizetype at = shown.indexOf(QRegularExpression(u"window: .*"_s));  // the whole line
    QVERIFY2(at >= 0, qPrintable(run.out + run.err));
    // The window line may come anywhere; it must contain the title, then it is removed so the rest
    // lines up one to one with expected.
    QVERIFY2(shown[at].contains(title), qPrintable(shown[at]));
    shown.removeAt(at);
    const QStringList expected = lines.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(shown.size(), expected.size());
    for (qsizetype k = 0; k < expected.size(); ++k) {
      // '*' stands for any text.
      QStringList parts = expected[k].split(u'*');
      for (QString& part : parts) part = QRegularExpression::escape(part);
      const QRegularExpression pattern(QRegularExpression::anchoredPattern(parts.join(u".*"_s)));
      QVERIFY2(pattern.match(shown[k]).hasMatch(),
               qPrintable(u"%1\n  expected %2"_s.arg(shown[k], expected[k])));
    }
  }

  // A stick that fills up part way: the files that fitted are whole, the others are
  // refused with the reason, and no temporary file is left behind.
  void makeAllOntoAFullStick() {
    if (!RunningAsRoot()) QSKIP("mounting a tmpfs needs root");
    // Twelve sources of about 12 KB, far more than the mount holds.
    const QStringList sources = NamedSources(12);
    QVERIFY(!sources.isEmpty());
    const QString stick = Home(u"full"_s);
    QVERIFY(QDir().mkpath(stick));
    TmpfsMount mount(stick, 64 * 1024);  // room for about four of the twelve
    if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
    const Run run = Vareklib(QStringList{u"--make-all"_s, stick} + sources);
    QCOMPARE(run.status, 1);
    // Every entry on the mount counts as written; CheckWhole then proves each is whole and none
    // temporary.
    const int written = int(Entries(stick).size());
    // Some must fit and some must not, or the test shows nothing about a stick filling up part
    // way.
    QVERIFY2(written > 0 && written < 12, qPrintable(run.out + run.err));
    QVERIFY2(run.out.endsWith(u"已写入 %1 个，拒绝 %2 个，共 12 个\n"_s.arg(written).arg(12 - written)),
             qPrintable(run.out));
    // Each refused source reports the ENOSPC text exactly once.
    QCOMPARE(int(run.err.count(u"No space left on device"_s)), 12 - written);
    CheckWhole(stick, 12);
  }

  // A FAT stick through FUSE: each file is synced on its own there (a FUSE daemon is not
  // always told of a whole-system sync), and every one arrives whole. Two sources of one
  // name had their named temporary files written on the stick before the names were
  // compared: both are refused and nothing of them stays.
  void makeAllOntoFat() {
    if (!RunningAsRoot()) QSKIP("mounting a FAT image needs root");
    QStringList sources = NamedSources(5);
    const QString again = Home(u"sources/again.r20"_s);
    // A byte copy of source 1, so both propose A0142.r20.
    QVERIFY(QFile::copy(sources[0], again));
    sources << again;
    const QString stick = Home(u"fat"_s);
    QVERIFY(QDir().mkpath(stick));
    FuseImageMount mount(stick, FuseImageMount::Kind::Fat);
    if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
    const Run run = Vareklib(QStringList{u"--make-all"_s, stick} + sources);
    QCOMPARE(run.status, 1);
    // Both A0142 sources are refused with the same-name message.
    QCOMPARE(int(run.err.count(u"同名（A0142.r20），两个都不写入"_s)), 2);
    // A0142.r20 is absent; the four names without a clash arrive.
    QCOMPARE(Entries(stick),
             (QStringList{u"A0242.r20"_s, u"A0342.r20"_s, u"A0442.r20"_s, u"A0542.r20"_s}));
    CheckWhole(stick, 5);
  }

  // The one sync of the batch fails: each file is then synced on its own, and a file
  // whose own sync fails too is refused, with nothing of it left.
  void makeAllWhenTheSyncFails_data() {
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<int>("written");
    // Only syncfs fails; the per-file fallback works for all three.
    QTest::newRow("syncfs fails, each file's own sync works")
        << QStringList{u"inject=syncfs:error=EIO"_s} << 3;
    // Only the program's second fsync call fails, so one file is refused.
    QTest::newRow("syncfs and the second file's sync fail")
        << QStringList{u"inject=syncfs:error=EIO"_s, u"inject=fsync:error=EIO:when=2"_s} << 2;
    // Both calls fail every time, so nothing may stay.
    QTest::newRow("every sync fails")
        << QStringList{u"inject=syncfs,fsync:error=EIO"_s} << 0;
  }
  void makeAllWhenTheSyncFails() {
    QFETCH(QStringList, filters);
    QFETCH(int, written);
    if (!RunningAsRoot()) QSKIP("tracing needs root here");
    // strace -V exits 0 only when strace can run.
    if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
    const QStringList sources = NamedSources(3);
    // One folder per row, named after the data tag with spaces as underscores (e.g.
    // "sync-every_sync_fails"), since home_ persists across rows.
    const QString stick = Home(u"sync-%1"_s.arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'_'));
    QVERIFY(QDir().mkpath(stick));
    const Run run = TracedVareklib(filters, QStringList{u"--make-all"_s, stick} + sources);
    // Status 0 only when all three arrive.
    QCOMPARE(run.status, written == 3 ? 0 : 1);
    QCOMPARE(int(Entries(stick).size()), written);
    // Each refused file reports the EIO text once; in the second row, 3 - 2 = 1.
    QCOMPARE(int(run.err.count(u"sync: Input/output error"_s)), 3 - written);
    CheckWhole(stick, 3);
  }

  void fileNamesAFatStickHolds() {
    // A definition whose name holds characters FAT refuses, and a dot at its end.
    QByteArray bytes = ReadAll(Data(u"commands_wash7.set"_s));
    // The first eight bytes of the record, inside the definition's name, become "a/b:c*..".
    bytes.replace(0, 8, QByteArray("a/b:c*.."));
    const QString source = Home(u"odd.set"_s);
    QVERIFY(WriteAll(source, bytes));
    const QString folder = Home(u"odd"_s);
    QVERIFY(QDir().mkpath(folder));
    const Run run = Vareklib({u"--make-all"_s, folder, source});
    QCOMPARE(run.status, 0);
    // "a/b:c*.." becomes a_b_c_.r20: '/', ':' and '*' each turn into '_', and the two trailing
    // dots are dropped.
    QCOMPARE(Entries(folder), QStringList{u"a_b_c_.r20"_s});
  }

  // expected holds %1 where home_'s path goes; list() fills it in.
  void list_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    // Words match maker and model in any case; the result line gives maker, model, short name in
    // brackets and path, then one line per mode, then the count.
    QTest::newRow("maker and a word of the model")
        << QStringList{u"test"_s, u"maker"_s, u"twin"_s} << 0
        << u"Test Maker  Twin Scan  [TWINSCAN]  (%1/.qlcplus/fixtures/Test_Maker/Test_Maker-Twin-Scan.qxf)\n"
           u"    Two heads: 8 个通道，全部通道已放置\n"
           u"找到 1 个灯具\n"_s;
    // A mode over 42 channels is still listed, marked as too big; modes follow the file's order.
    QTest::newRow("maker words in any order and case, a mode too big")
        << QStringList{u"MAKER"_s, u"test"_s, u"bar"_s} << 0
        << u"Test Maker  Big Bar  [BIGBAR]  (%1/.qlcplus/fixtures/Test_Maker/Test_Maker-Big-Bar.qxf)\n"
           u"    43 channel: 43 个通道，超过 42 个通道\n"
           u"    1 channel: 1 个通道，全部通道已放置\n"
           u"找到 1 个灯具\n"_s;
    QTest::newRow("one typo and run-together words, as the window finds them")
        << QStringList{u"testmaker"_s, u"twni"_s} << 0
        << u"Test Maker  Twin Scan  [TWINSCAN]  (%1/.qlcplus/fixtures/Test_Maker/Test_Maker-Twin-Scan.qxf)\n"
           u"    Two heads: 8 个通道，全部通道已放置\n"
           u"找到 1 个灯具\n"_s;
    // Finding nothing exits with 1.
    QTest::newRow("nothing found") << QStringList{u"no-such-fixture-here"_s} << 1
                                   << u"找到 0 个灯具\n"_s;
  }
  void list() {
    QFETCH(QStringList, words);
    QFETCH(int, status);
    QFETCH(QString, expected);
    // The program reads per-user fixtures under $HOME/.qlcplus/fixtures, as the expected paths
    // show.
    const QString folder = Home(u".qlcplus/fixtures/Test_Maker"_s);
    QVERIFY(QDir().mkpath(folder));
    // QFile::copy refuses an existing destination, so later rows keep the first row's copies; the
    // result is ignored for that reason.
    QFile::copy(Data(u"import/two_pan_pairs.qxf"_s), folder + u"/Test_Maker-Twin-Scan.qxf"_s);
    QFile::copy(Data(u"import/mode_43.qxf"_s), folder + u"/Test_Maker-Big-Bar.qxf"_s);
    const Run run = Vareklib(QStringList{u"--list"_s} + words);
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, expected.replace(u"%1"_s, home_.path()));
  }

  void listTheInstalledCorpus() {
    if (!QFile::exists(kRoboscan)) QSKIP("qlcplus-data is not installed");
    // HOME is the temporary home, so this match comes from the installed corpus.
    const Run run = Vareklib({u"--list"_s, u"roboscan"_s, u"218"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, u"Martin  Roboscan 218  [ROBOS218]  (%1)\n"
                      u"    Mode 1: 6 个通道，全部通道已放置\n"
                      u"    Mode 2: 8 个通道，全部通道已放置\n"
                      u"    Mode 3: 8 个通道，全部通道已放置\n"
                      u"找到 1 个灯具\n"_s.arg(kRoboscan));
  }
};

// The test itself uses QCoreApplication, so only the child process ever loads a platform plugin.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
