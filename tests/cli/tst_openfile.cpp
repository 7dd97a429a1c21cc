// A file named on the command line, through the real editor and import window: a
// definition opens as Open does, library and fixture files come through the import
// window's Apply; a library file made again without a change gives its own bytes.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "../ui/tst_import_helpers.h"
#include "form1.h"
#include "open_from_command_line.h"
#include "test_support.h"
#include "zip_builder.h"

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
QString Data(const QString& name) { return QFINDTESTDATA(u"../data/"_s + name); }
}  // namespace

// Runs Form1 in this process; hooks_ is installed before each slot and removed after it, gathers
// the messages the form shows and provides a temporary home.
class TestOpenFile : public QObject {
  Q_OBJECT

  ImportTestHooks hooks_;

  // Opens path in form; when the import window opens, checks its one line of modes and
  // presses Apply. Returns the modes the window listed.
  QStringList OpenThroughImport(Form1& form, const QString& path) {
    QStringList modes;
    bool ran = false;
    // Registered before OpenFromCommandLine because the import window opens during that call; ran
    // tells whether it opened.
    WhenImportWindowOpens(
        [&modes](ImportWindow& w) {
          // A failed QVERIFY here returns from the callback only.
          QVERIFY(WaitLoaded(w));
          for (int r = 0; r < w.modes->count(); ++r) modes << w.modes->item(r)->text();
          if (w.apply->isEnabled()) QTest::mouseClick(w.apply, Qt::LeftButton);
        },
        &ran);
    OpenFromCommandLine(&form, path);
    // With no import window the result is a marker list that matches no expected modes.
    return ran ? modes : QStringList{u"(no import window)"_s};
  }

 private Q_SLOTS:
  void init() { hooks_.Install(); }
  void cleanup() { ImportTestHooks::Remove(); }

  void definitionOpensAsOpenDoes() {
    Form1 form;
    form.Form_Load();
    OpenFromCommandLine(&form, Data(u"commands_wash7.set"_s));
    QVERIFY(hooks_.messages.isEmpty());
    QCOMPARE(form.Text2->text(), u"Wash7"_s);
    // ChannelCount is a global of the editor, an int16_t.
    QCOMPARE(ChannelCount, int16_t(7));
    QVERIFY(form.windowTitle().contains(u"commands_wash7.set"_s));
  }

  void libraryFileThroughImportThenMadeAgain() {
    Form1 form;
    form.Form_Load();
    const QString source = Data(u"readback/all_42_channels.r20"_s);
    QCOMPARE(OpenThroughImport(form, source), QStringList{u"Library file (42 channels) - every channel placed"_s});
    QVERIFY2(hooks_.messages.isEmpty(), qPrintable(hooks_.messages.join(u'|')));
    QCOMPARE(form.Text2->text(), u"All42"_s);
    QCOMPARE(ChannelCount, int16_t(42));
    QVERIFY(form.Option1->isChecked());
    // Channel index 41, the last of 42, must carry attribute 42 and value 252.
    QCOMPARE(form.SelectedAttribute(41), 42);
    QCOMPARE(form.Text1[41]->text(), u"252"_s);

    // Made again without a change: the file's own bytes.
    const QString out = hooks_.home.filePath(u"again.r20"_s);
    MakeAndCompare(form, hooks_, out, source);

    // One channel changed: only its line differs.
    form.Text1[8]->setText(u"77"_s);
    form.make_Click();
    QByteArray expected = ReadAll(source);
    const QByteArray before = "4    1   I   9    100   1N   A   1   \"Color1\"        54 ";
    QVERIFY(expected.contains(before));
    expected.replace(before, "4    1   I   9    100   1N   A   1   \"Color1\"        77 ");
    COMPARE_BYTES(ReadAll(out), expected);
  }

  void damagedLibraryFileIsReported() {
    Form1 form;
    form.Form_Load();
    QByteArray bytes = ReadAll(Data(u"readback/every_macro.r20"_s));
    bytes.replace("MIRROR  2   540  290", "MIRROR  2   360  270");
    const QString path = hooks_.home.filePath(u"old.r20"_s);
    QVERIFY(WriteAll(path, bytes));
    OpenFromCommandLine(&form, path);
    QCOMPARE(hooks_.messages.size(), 1);
    QVERIFY2(hooks_.messages[0].contains(u"第 4 行：应为MIRROR"_s), qPrintable(hooks_.messages[0]));
    QCOMPARE(form.Text2->text(), QString());
  }

  void fixtureFilesThroughImport_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QString>("name");
    QTest::newRow("QLC+") << Data(u"import/two_pan_pairs.qxf"_s)
                          << QStringList{u"Two heads (8 channels)"_s} << u"TWINSCAN"_s;
    // "gdtf" is a token: the slot builds the archive in hooks_.home.
    QTest::newRow("GDTF") << u"gdtf"_s
                          << QStringList{u"Standard 16 bit (17 channels)"_s,
                                         u"Basic 8 bit (3 channels)"_s}
                          << u"TSpot700"_s;
  }
  void fixtureFilesThroughImport() {
    QFETCH(QString, file);
    QFETCH(QStringList, modes);
    QFETCH(QString, name);
    if (file == u"gdtf") {
      file = hooks_.home.filePath(u"spot.gdtf"_s);
      QVERIFY(WriteAll(file, BuildGdtf(ReadAll(Data(u"gdtf/varek_test_spot.xml"_s)))));
    }
    Form1 form;
    form.Form_Load();
    const QStringList shown = OpenThroughImport(form, file);
    QCOMPARE(shown.size(), modes.size());
    // startsWith, because each shown line may also carry a fit note after the name and count.
    for (int m = 0; m < modes.size(); ++m) QVERIFY2(shown[m].startsWith(modes[m]), qPrintable(shown[m]));
    QCOMPARE(form.Text2->text(), name);
  }

  void otherFilesAreReported() {
    Form1 form;
    form.Form_Load();
    OpenFromCommandLine(&form, Data(u"gdtf/varek_test_spot.xml"_s));
    QCOMPARE(hooks_.messages.size(), 1);
    // An .xml file is reported as an unknown kind, even though its content is the GDTF
    // description.
    QVERIFY(hooks_.messages[0].contains(u"不认识的文件类型"_s));
  }
};

QTEST_MAIN(TestOpenFile)
#include "tst_openfile.moc"
