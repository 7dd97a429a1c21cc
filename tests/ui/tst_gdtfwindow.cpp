// GDTF fixtures through the real "Import Fixture" window and editor: a file in the
// user's XDG data folder found by typing and imported by keyboard alone, Apply, Make
// Library File against a hand-written golden file; File... with the filter naming both
// formats; a dropped .gdtf; refused archives named with their problem, the editor
// unchanged.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "common_dialog.h"
#include "fixture_record.h"
#include "form1.h"
#include "gdtf_archive.h"
#include "import_window.h"
#include "message_box.h"
#include "test_support.h"
#include "tst_import_helpers.h"
#include "zip_builder.h"

using namespace Qt::StringLiterals;
using testsupport::ReadAll;

// Each test runs with hooks_ installed by init(), so warnings are collected in hooks_.messages and
// file dialogs are answered from hooks_.answer instead of being shown.
class TstGdtfWindow : public QObject {
  Q_OBJECT

 private:
  ImportTestHooks hooks_;

  // Every archive built here wraps this description, so initTestCase stops the whole run at once
  // if the test data cannot be read.
  static QByteArray SpotXml() {
    return ReadAll(QFINDTESTDATA(u"../data/gdtf/varek_test_spot.xml"_s));
  }

  // The hand-written spot as a .gdtf archive at path (description deflated, with a data
  // descriptor, as streaming exporters write it).
  static QString WriteSpot(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Returns the path only when the archive was written, so callers check isEmpty() rather than a
    // bool; mkpath first lets the archive go into a subfolder of the temporary home that does not
    // exist yet.
    return testsupport::WriteAll(path, testsupport::BuildGdtf(SpotXml())) ? path : QString();
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(!SpotXml().isEmpty()); }
  void init() { hooks_.Install(); }
  void cleanup() { ImportTestHooks::Remove(); }

  void listedFromTheDataFolderImportedByKeyboardThenMade() {
    // The window's own folders: the QLC+ ones and ~/.local/share/gdtf.
    QVERIFY(
        !WriteSpot(hooks_.home.filePath(u".local/share/gdtf/Varek_Test@Test_Spot_700@rev1.gdtf"_s))
             .isEmpty());
    Form1 form;
    form.Form_Load();
    form.show();
    bool ran = false;
    QStringList shown;
    QString modeText, previewRow15;
    // The body runs inside the modal window's own event loop, so what it reads is kept in locals
    // and compared only after trigger() returns; a failed check inside only leaves the lambda.
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QCOMPARE(w.focusWidget(), w.search);
          QVERIFY(WaitListed(w));
          // Focus starts in the search box, and words typed in another order and case must still
          // narrow the list to the one fixture; Down then picks it and starts its read.
          QTest::keyClicks(w.search, u"700 varek SPOT"_s);
          shown = ListRows(w);
          QTest::keyClick(w.search, Qt::Key_Down);
          QVERIFY(WaitLoaded(w));
          QTest::keyClick(w.fixtures, Qt::Key_Tab);
          QCOMPARE(w.focusWidget(), w.modes);
          modeText = w.modes->currentItem()->text();
          QCOMPARE(w.name->text(), u"TSpot700"_s);
          // Preview row 15 (index 14) is kept as columns 1, 2 and 4 joined by '|', so one
          // comparison checks all three.
          previewRow15 = QStringList{w.preview->item(14, 1)->text(), w.preview->item(14, 2)->text(),
                                     w.preview->item(14, 4)->text()}
                             .join(u'|');
          // Return in the mode list applies the mode and closes the window, so trigger() returns
          // with the editor already filled.
          QTest::keyClick(w.modes, Qt::Key_Return);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    QCOMPARE(shown, QStringList{u"Varek Test  Test Spot 700"_s});
    QCOMPARE(modeText, u"Standard 16 bit (17 channels) - every channel placed"_s);
    QCOMPARE(previewRow15, u"Beam_Shutter1|Shutter|20"_s);

    QCOMPARE(form.Text2->text(), u"TSpot700"_s);
    QCOMPARE(ChannelCount, int16_t(17));
    QVERIFY(form.Option1->isChecked());
    QCOMPARE(form.Combo_att[0]->currentIndex(), 5);   // Pan
    QCOMPARE(form.Combo_att[1]->currentIndex(), 6);   // Pan-fine
    QCOMPARE(form.Combo_att[16]->currentIndex(), 0);  // the dimmer's fine byte: (Null)
    QCOMPARE(form.Text1[15]->text(), u"255"_s);       // Dimmer: the highlight
    QCOMPARE(form.CheckValue(0), 1);
    QCOMPARE(form.Text3[0]->text(), u"6"_s);
    QCOMPARE(form.Text4[0]->text(), u"34"_s);

    // Make's save dialog is answered with the path; the written bytes must equal the golden
    // file's, with no warning shown.
    MakeAndCompare(form, hooks_, hooks_.home.filePath(u"TSpot700.r20"_s),
                   QFINDTESTDATA(u"../data/gdtf/import_tspot700.r20"_s));
  }

  void fileButtonOffersBothFormatsAndReadsGdtf() {
    // The fixture folders are pointed at a folder nothing here writes into, so File... is the only
    // source of a fixture.
    SetFixtureFolders({hooks_.home.filePath(u"none"_s)});
    ImportWindow w;
    hooks_.answer = WriteSpot(hooks_.home.filePath(u"picked/spot.gdtf"_s));
    QTest::mouseClick(w.fileButton, Qt::LeftButton);
    QCOMPARE(hooks_.requests.size(), 1);
    QCOMPARE(hooks_.requests[0].title, u"导入灯具文件"_s);
    // Every importable file first, then one line a format.
    QCOMPARE(CommonDialog::NameFilters(hooks_.requests[0].filter).value(0),
             u"Fixture definitions (*.qxf *.gdtf *.r20)"_s);
    QVERIFY(WaitLoaded(w));
    // The spot has two modes, and the first shows all 17 channels; picking the second must cut the
    // preview to 3 rows and keep Apply usable.
    QCOMPARE(w.modes->count(), 2);
    QCOMPARE(w.preview->rowCount(), 17);
    QCOMPARE(w.preview->item(5, 2)->text(), u"01-B"_s);
    QVERIFY2(w.macros->text().contains(u"Lamp On: channel 6, value 34"_s),
             qPrintable(w.macros->text()));
    QVERIFY(w.macros->text().contains(u"Lamp Off: channel 6, value 24"_s));
    QVERIFY(w.macros->text().contains(u"Reset: channel 6, value 204"_s));
    w.modes->setCurrentRow(1);
    QCOMPARE(w.preview->rowCount(), 3);
    QVERIFY(w.apply->isEnabled());
  }

  void droppedGdtfOpensTheWindowOnIt() {
    Form1 form;
    form.Form_Load();
    // The upper-case .GDTF extension must still be taken as an archive.
    const QString path = WriteSpot(hooks_.home.filePath(u"dropped/Test Spot.GDTF"_s));
    bool ran = false;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QVERIFY(WaitLoaded(w));
          QCOMPARE(w.name->text(), u"TSpot700"_s);
          QTest::mouseClick(w.apply, Qt::LeftButton);
        },
        &ran);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // sendEvent bypasses the drag machinery, so the test checks that the enter event is accepted
    // before it sends the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    // The window opens from the drop without blocking here, so the test waits up to 10 s for the
    // body to have run.
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
    QCOMPARE(ChannelCount, int16_t(17));
    QCOMPARE(form.Text2->text(), u"TSpot700"_s);
  }

  void refusedArchiveNamesFileAndProblem_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not a zip") << SpotXml() << u"不是 zip 压缩包"_s;
    QTest::newRow("no description.xml")
        << testsupport::BuildZip({{u"thumbnail.png"_s, "png"_ba}}) << u"没有 description.xml"_s;
    // Appending kGdtfMaxDescriptionBytes spaces puts the description over the limit whatever the
    // XML's own size.
    QTest::newRow("over the size limit")
        << testsupport::BuildGdtf(SpotXml() + QByteArray(kGdtfMaxDescriptionBytes, ' '))
        << u"过大"_s;
    // Only the first 2000 bytes are kept, so the archive opens but its description is left
    // unfinished.
    QTest::newRow("description not XML")
        << testsupport::BuildGdtf(SpotXml().left(2000)) << u"description.xml 无法读取"_s;
  }

  void refusedArchiveNamesFileAndProblem() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, problem);
    const QString path = hooks_.home.filePath(u"bad/Broken@Spot.gdtf"_s);
    QDir().mkpath(hooks_.home.filePath(u"bad"_s));
    QVERIFY(testsupport::WriteAll(path, archive));
    Form1 form;
    form.Form_Load();
    // A name and one channel are set first, so an editor left unchanged can be told apart from one
    // reset to empty.
    form.Text2->setText(u"KEEP"_s);
    form.Command2_Click(1);
    const EditorSnapshot before = form.Snapshot();
    const FixtureDefinition recordBefore = FixtureRecord;
    SetFixtureFolders({hooks_.home.filePath(u"none"_s)});
    hooks_.answer = path;
    bool ran = false;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QTest::mouseClick(w.fileButton, Qt::LeftButton);
          QVERIFY(WaitLoaded(w));
          QVERIFY(!w.apply->isEnabled());
          QCOMPARE(w.preview->rowCount(), 0);
          QTest::mouseClick(w.cancel, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    // Exactly one warning is expected, naming the file with native separators and this row's
    // problem text.
    QCOMPARE(hooks_.messages.size(), 1);
    QVERIFY2(hooks_.messages[0].contains(QDir::toNativeSeparators(path)) &&
                 hooks_.messages[0].contains(problem),
             qPrintable(hooks_.messages[0]));
    const EditorSnapshot after = form.Snapshot();
    QCOMPARE(after.name, before.name);
    QCOMPARE(after.channelCount, before.channelCount);
    QCOMPARE(after.rows[0].attribute, before.rows[0].attribute);
    // Besides the snapshot fields, the whole record must be unchanged by the refused import.
    QVERIFY(FixtureRecord == recordBefore);
  }
};

QTEST_MAIN(TstGdtfWindow)
#include "tst_gdtfwindow.moc"
