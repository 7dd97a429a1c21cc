// The "Import Fixture" window through the real editor: the menu item, searching,
// choosing by keyboard, Apply, Make Library File against a hand-written golden file;
// Apply asking before a changed definition is replaced, and the import as a new unsaved
// definition; the file dialog, refused files, a dropped file, the list with nothing
// installed.

#include <QAccessible>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "common_dialog.h"
#include "fixture_record.h"
#include "form1.h"
#include "import_window.h"
#include "message_box.h"
#include "test_support.h"
#include "tst_form1_helpers.h"
#include "tst_import_helpers.h"

using namespace Qt::StringLiterals;
using testsupport::ReadAll;

namespace {

const QString kCorpus = u"/usr/share/qlcplus/fixtures"_s;

}  // namespace

class TstImportWindow : public QObject {
  Q_OBJECT

 private:
  ImportTestHooks hooks_;

  static QString Data(const QString& name) { return QFINDTESTDATA(u"../data/import/"_s + name); }

 private Q_SLOTS:
  void init() { hooks_.Install(); }
  void cleanup() { ImportTestHooks::Remove(); }

  void menuItemSitsBetweenSaveAndTheSeparator() {
    Form1 form;
    const QList<QAction*> items = form.file->actions();
    QCOMPARE(items.indexOf(form.importFixture), items.indexOf(form.save) + 1);
    QCOMPARE(items.indexOf(form.bar), items.indexOf(form.importFixture) + 1);
    QCOMPARE(form.importFixture->text(), u"Import Fixture..."_s);
  }

  // Found by typing, chosen by keyboard alone, applied, then made into a library file.
  void keyboardImportThenMakeGivesTheGoldenFile() {
    if (!QFile::exists(kCorpus + u"/Martin/Martin-Roboscan-218.qxf"_s))
      QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    Form1 form;
    form.Form_Load();
    form.show();
    bool ran = false;
    QStringList shown;
    QString preview3;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QCOMPARE(w.windowTitle(), u"Import Fixture"_s);
          QCOMPARE(w.focusWidget(), w.search);
          QTest::keyClicks(w.search, u"218 ROBOSCAN"_s);
          shown = ListRows(w);
          QTest::keyClick(w.search, Qt::Key_Down);
          QCOMPARE(w.fixtures->currentIndex().row(), 0);
          QTest::keyClick(w.fixtures, Qt::Key_Tab);
          QCOMPARE(w.focusWidget(), w.modes);
          QTest::keyClick(w.modes, Qt::Key_Down);
          QTest::keyClick(w.modes, Qt::Key_Down);
          QVERIFY(w.modes->currentItem()->text().startsWith(u"Mode 3 (8 channels)"_s));
          preview3 = w.preview->item(4, 2)->text();
          QTest::keyClick(w.modes, Qt::Key_Return);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains(u"Roboscan 218"_s, Qt::CaseInsensitive), qPrintable(shown[0]));
    QCOMPARE(preview3, u"Pan"_s);

    QCOMPARE(form.Text2->text(), u"ROBOS218"_s);
    QCOMPARE(ChannelCount, int16_t(8));
    QVERIFY(form.Option1->isChecked());
    QCOMPARE(form.Combo_att[0]->currentIndex(), 4);
    QCOMPARE(form.Text1[0]->text(), u"43"_s);
    QVERIFY(form.Combo_att[7]->isVisible());
    QVERIFY(!form.Combo_att[8]->isVisible());
    QCOMPARE(form.CheckValue(2), 1);

    const QString out = hooks_.home.filePath(u"ROBOS218.r20"_s);
    hooks_.answer = out;
    form.make_Click();
    QVERIFY2(hooks_.messages.isEmpty(), qPrintable(hooks_.messages.join(u'|')));
    COMPARE_BYTES(ReadAll(out), ReadAll(QFINDTESTDATA(u"../data/import_roboscan218.r20"_s)));
  }

  void searchFindsMac250WordsInAnyOrder() {
    if (!QFile::exists(kCorpus)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    ImportWindow w;
    QTest::keyClicks(w.search, u"MAC 250"_s);
    const QStringList one = ListRows(w);
    QVERIFY(one.size() >= 3);
    for (const QString& row : one) {
      QVERIFY2(row.contains(u"mac"_s, Qt::CaseInsensitive) && row.contains(u"250"_s),
               qPrintable(row));
    }
    w.search->clear();
    QTest::keyClicks(w.search, u"250 mac"_s);
    QCOMPARE(ListRows(w), one);
    QSignalSpy done(&w, &ImportWindow::namesReadDone);
    QVERIFY(w.NamesRead() || done.wait(20000));
    // The files' own names replace the file names; the search still holds.
    QVERIFY(ListRows(w).contains(u"Martin  MAC 250 Wash"_s));
  }

  void filesOwnNamesArriveInTheBackground() {
    SetFixtureFolders({QFileInfo(Data(u"presets.qxf"_s)).absolutePath()});
    ImportWindow w;
    QVERIFY(ListRows(w).contains(u"  presets"_s));  // from the file name, at once
    QTRY_VERIFY_WITH_TIMEOUT(w.NamesRead(), 20000);
    QVERIFY(ListRows(w).contains(u"Test Maker  Preset Spot 1"_s));
  }

  void modesOverFortyTwoAreShownButNotChosen() {
    ImportWindow w;
    QVERIFY(w.LoadFile(Data(u"mode_43.qxf"_s)));
    QCOMPARE(w.modes->count(), 2);
    QVERIFY(!(w.modes->item(0)->flags() & Qt::ItemIsEnabled));
    QVERIFY(w.modes->item(0)->text().contains(u"43 channels"_s));
    QVERIFY(w.modes->item(0)->text().contains(u"42"_s));
    QCOMPARE(w.modes->currentRow(), 1);
    w.modes->setCurrentRow(0);
    QVERIFY(!w.apply->isEnabled());
    QVERIFY(!w.Result());
  }

  void fileButtonAsksWithTheTitleAndFilter() {
    SetFixtureFolders({hooks_.home.filePath(u"none"_s)});
    ImportWindow w;
    hooks_.answer = Data(u"groups.qxf"_s);
    QTest::mouseClick(w.fileButton, Qt::LeftButton);
    QCOMPARE(hooks_.requests.size(), 1);
    QCOMPARE(hooks_.requests[0].title, u"导入灯具文件"_s);
    QCOMPARE(CommonDialog::NameFilters(hooks_.requests[0].filter),
             QStringList{u"Fixture definitions (*.qxf *.gdtf *.r20)"_s});
    QVERIFY(!hooks_.requests[0].save);
    QCOMPARE(w.preview->rowCount(), 14);
    QCOMPARE(w.preview->item(10, 2)->text(), u"01-B"_s);
    QVERIFY(w.preview->item(10, 5)->text().contains(u"free row"_s));
    QCOMPARE(w.name->text(), u"GROUSPOT"_s);
    QVERIFY(w.apply->isEnabled() && w.apply->isDefault());
  }

  void macrosAndNotesAreShown() {
    ImportWindow w;
    QVERIFY(w.LoadFile(Data(u"macros.qxf"_s)));
    QVERIFY2(w.macros->text().contains(u"Lamp On: channel 2, value 104"_s),
             qPrintable(w.macros->text()));
    QVERIFY(w.macros->text().contains(u"Reset: channel 2, value 124"_s));
    QVERIFY(w.LoadFile(Data(u"duplicate_names.qxf"_s)));
    QVERIFY(w.preview->item(0, 5)->text().contains(u"duplicate"_s));
    QVERIFY(w.LoadFile(Data(u"undefined_channel.qxf"_s)));
    QVERIFY(w.preview->item(1, 5)->text().contains(u"not defined"_s));
  }

  void refusedFileNamesFileAndProblemAndLeavesTheEditor() {
    Form1 form;
    form.Form_Load();
    form.Text2->setText(u"KEEP"_s);
    form.Command2_Click(1);
    const EditorSnapshot before = form.Snapshot();
    const FixtureDefinition recordBefore = FixtureRecord;
    bool ran = false;
    hooks_.answer = Data(u"bad_range.qxf"_s);
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QTest::mouseClick(w.fileButton, Qt::LeftButton);
          QVERIFY(!w.apply->isEnabled());
          QTest::mouseClick(w.cancel, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    QCOMPARE(hooks_.messages.size(), 1);
    QVERIFY2(
        hooks_.messages[0].contains(u"bad_range.qxf"_s) && hooks_.messages[0].contains(u"300"_s),
        qPrintable(hooks_.messages[0]));
    QVERIFY(hooks_.messages[0].contains(u"无法导入"_s));
    const EditorSnapshot after = form.Snapshot();
    QCOMPARE(after.name, before.name);
    QCOMPARE(after.channelCount, before.channelCount);
    QCOMPARE(after.rows[0].attribute, before.rows[0].attribute);
    QVERIFY(FixtureRecord == recordBefore);
  }

  void cancelChangesNothing() {
    Form1 form;
    form.Form_Load();
    bool ran = false;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QVERIFY(w.LoadFile(Data(u"presets.qxf"_s)));
          QTest::keyClick(&w, Qt::Key_Escape);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    QCOMPARE(ChannelCount, int16_t(0));
    QCOMPARE(form.Text2->text(), QString());
  }

  // Apply replaces the editor's definition: a changed one is offered for saving first, and
  // the import becomes a new definition that no file holds yet.
  void applyAsksBeforeReplacingAChangedDefinition_data() {
    QTest::addColumn<bool>("opened");  // the editor holds a definition opened from a file
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("answer");  // "discard", "cancel", "save", "save cancelled"
    QTest::addColumn<bool>("applied");
    QTest::newRow("unchanged editor: nothing asked, the import applied")
        << false << false << u"cancel"_s << true;
    QTest::newRow("opened file, unchanged: nothing asked, the import has no file")
        << true << false << u"cancel"_s << true;
    QTest::newRow("changed, Discard: the import replaces it")
        << false << true << u"discard"_s << true;
    QTest::newRow("changed, Cancel: the editor stays as it was")
        << false << true << u"cancel"_s << false;
    QTest::newRow("changed, Save: saved, then the import applied")
        << false << true << u"save"_s << true;
    QTest::newRow("changed, Save with its dialog cancelled: no import")
        << false << true << u"save cancelled"_s << false;
  }

  void applyAsksBeforeReplacingAChangedDefinition() {
    QFETCH(bool, opened);
    QFETCH(bool, changed);
    QFETCH(QString, answer);
    QFETCH(bool, applied);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList questions;
    const SaveChoice choice = answer.startsWith(u"save"_s) ? SaveChoice::Save
                              : answer == u"discard"_s     ? SaveChoice::Discard
                                                           : SaveChoice::Cancel;
    SetSaveQuestionHook([&](QWidget*, const QString& text) {
      questions << text;
      return choice;
    });
    const QString saved = dir.filePath(u"Spot16.set"_s);
    if (answer == u"save"_s) hooks_.answer = saved;

    Form1 form;
    form.Form_Load();
    QVERIFY(form1_test::ShowAndActivate(form));
    if (opened) {
      hooks_.answer = QFINDTESTDATA("../data/commands_wash7.set");
      form.open->trigger();
      QCOMPARE(form.DefinitionFile(), *hooks_.answer);
      hooks_.requests.clear();
      hooks_.answer.reset();
    }
    if (changed) {
      QTest::keyClicks(form.Text2, u"Spot16"_s);
      form1_test::PressPlus(form, 2);
      QTRY_VERIFY(form.isWindowModified());
    }
    QCOMPARE(form.isWindowModified(), changed);
    const QString titleBefore = form.windowTitle();
    const QString nameBefore = form.Text2->text();
    const int16_t countBefore = ChannelCount;
    const FixtureDefinition recordBefore = FixtureRecord;
    // The command gives the focus back to the control that had it.
    form.Command2[1]->setFocus(Qt::TabFocusReason);
    QVERIFY(form.Command2[1]->hasFocus());
    auto* notice = form.findChild<QWidget*>(u"countNotice"_s);
    QVERIFY(notice);

    bool ran = false;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QVERIFY(w.LoadFile(Data(u"rgb_presets.qxf"_s)));
          QCOMPARE(w.name->text(), u"PARRGBW"_s);
          QTest::mouseClick(w.apply, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);

    QCOMPARE(questions.size(), changed ? 1 : 0);
    if (changed) QCOMPARE(questions[0], SaveChangesQuestion(QString()));
    // Save ran the Save command: its dialog, and the file when it went through.
    const bool saveAsked = answer.startsWith(u"save"_s) && changed;
    QCOMPARE(int(std::count_if(hooks_.requests.begin(), hooks_.requests.end(),
                               [](const CommonDialog::Request& r) { return r.save; })),
             saveAsked ? 1 : 0);
    QCOMPARE(QFileInfo::exists(saved), answer == u"save"_s);
    if (answer == u"save"_s) QCOMPARE(ReadAll(saved).mid(0, 6), QByteArray("Spot16"));
    QVERIFY2(hooks_.messages.isEmpty(), qPrintable(hooks_.messages.join(u'|')));
    QTRY_VERIFY(form.Command2[1]->hasFocus());

    if (!applied) {
      // Nothing of the definition was lost, and nothing was said.
      QCOMPARE(form.Text2->text(), nameBefore);
      QCOMPARE(ChannelCount, countBefore);
      QVERIFY(form.Option1->isChecked());
      QCOMPARE(form.Combo_att[0]->currentIndex(), 0);
      QVERIFY(FixtureRecord == recordBefore);
      QCOMPARE(form.windowTitle(), titleBefore);
      QVERIFY(form.isWindowModified());
      QVERIFY(!notice->accessibleName().startsWith(u"Imported"_s));
      return;
    }
    QCOMPARE(form.Text2->text(), u"PARRGBW"_s);
    QCOMPARE(ChannelCount, int16_t(5));
    QVERIFY(form.Option2->isChecked());
    QCOMPARE(form.Combo_att[0]->currentIndex(), 22);
    QCOMPARE(notice->accessibleName(), u"Imported PARRGBW"_s);
    // A new definition without a file, also after a save gave the old one its file.
    QCOMPARE(form.DefinitionFile(), QString());
    QCOMPARE(form.windowTitle(), u" VarekLib v3.6[*]"_s);
    QVERIFY(form.isWindowModified());

    // Saving it names the file in the title and clears the mark.
    const QString imported = dir.filePath(u"PARRGBW.set"_s);
    hooks_.answer = imported;
    form.save->trigger();
    QVERIFY2(hooks_.messages.isEmpty(), qPrintable(hooks_.messages.join(u'|')));
    QVERIFY(QFileInfo::exists(imported));
    QCOMPARE(ReadAll(imported).mid(0, 7), QByteArray("PARRGBW"));
    QCOMPARE(form.DefinitionFile(), imported);
    QCOMPARE(form.windowTitle(), u" VarekLib v3.6 - PARRGBW.set[*]"_s);
    QVERIFY(!form.isWindowModified());
  }

  void droppedDefinitionOpensTheWindowOnIt() {
    Form1 form;
    form.Form_Load();
    bool ran = false;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QCOMPARE(w.name->text(), u"PARRGBW"_s);
          w.name->setText(u"MYPAR"_s);
          QTest::mouseClick(w.apply, Qt::LeftButton);
        },
        &ran);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Data(u"rgb_presets.qxf"_s))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
    QCOMPARE(form.Text2->text(), u"MYPAR"_s);
    QCOMPARE(ChannelCount, int16_t(5));
    QVERIFY(form.Option2->isChecked());
    QCOMPARE(form.Combo_att[0]->currentIndex(), 22);
    QCOMPARE(form.Text1[0]->text(), u"255"_s);

    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(hooks_.home.filePath(u"notes.txt"_s))});
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    other.setAccepted(false);
    QApplication::sendEvent(&form, &other);
    QVERIFY(!other.isAccepted());
  }

  void usersOwnFolderIsSearchedToo() {
    // The third is where GDTF files are kept (the XDG data folder's gdtf).
    QCOMPARE(
        FixtureFolders(),
        (QStringList{
            u"/usr/share/qlcplus/fixtures"_s, hooks_.home.path() + u"/.qlcplus/fixtures"_s,
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/gdtf"_s}));
    const QString mine = hooks_.home.path() + u"/.qlcplus/fixtures/Mine"_s;
    QVERIFY(QDir().mkpath(mine));
    QVERIFY(QFile::copy(Data(u"presets.qxf"_s), mine + u"/Mine-Home-Spot.qxf"_s));
    ImportWindow w;
    QTest::keyClicks(w.search, u"home mine"_s);
    QCOMPARE(ListRows(w), QStringList{u"Mine  Home Spot"_s});
    QTRY_VERIFY_WITH_TIMEOUT(w.NamesRead(), 20000);
    w.search->clear();
    QTest::keyClicks(w.search, u"preset spot test"_s);
    QCOMPARE(ListRows(w), QStringList{u"Test Maker  Preset Spot 1"_s});
    QDir(hooks_.home.path() + u"/.qlcplus"_s).removeRecursively();
  }

  void nothingInstalledSaysWhereAndWhich() {
    SetFixtureFolders({hooks_.home.filePath(u"nowhere"_s)});
    ImportWindow w;
    const QString rows = ListRows(w).join(u' ');
    QVERIFY2(rows.contains(u"qlcplus-data"_s), qPrintable(rows));
    QVERIFY2(rows.contains(u"No fixtures found in "_s + hooks_.home.filePath(u"nowhere"_s)),
             qPrintable(rows));
    hooks_.answer = Data(u"presets.qxf"_s);
    QTest::mouseClick(w.fileButton, Qt::LeftButton);
    QCOMPARE(w.preview->rowCount(), 12);
  }

  void everyControlHasAnAccessibleName() {
    ImportWindow w;
    for (QWidget* c :
         std::initializer_list<QWidget*>{w.search, w.fixtures, w.modes, w.fileButton, w.preview,
                                         w.name, w.apply, w.cancel})
      QVERIFY2(!c->accessibleName().isEmpty(), c->metaObject()->className());
    // The macro line is read as what it says, not as "Macros".
    QCOMPARE(w.search->accessibleName(), u"Search fixtures"_s);
    QVERIFY(w.LoadFile(Data(u"presets.qxf"_s)));
    QVERIFY(!w.macros->text().isEmpty());
    QCOMPARE(QAccessible::queryAccessibleInterface(w.macros)->text(QAccessible::Name),
             w.macros->text());
    QVERIFY(w.preview->item(1, 0)
                ->data(Qt::AccessibleTextRole)
                .toString()
                .startsWith(u"Channel 2, Pan: Pan"_s));
  }
};

QTEST_MAIN(TstImportWindow)
#include "tst_importwindow.moc"
