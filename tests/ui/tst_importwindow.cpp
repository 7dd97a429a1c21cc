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
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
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
#include <chrono>
#include <functional>
#include <thread>

#include "common_dialog.h"
#include "fixture_record.h"
#include "form1.h"
#include "import_window.h"
#include "message_box.h"
#include "qxf_reader.h"
#include "test_support.h"
#include "tst_form1_helpers.h"
#include "tst_import_helpers.h"

using namespace Qt::StringLiterals;
using testsupport::ReadAll;

namespace {

// Drives the import window on its own and through the editor's Import Fixture menu item, and
// checks what reaches the editor's fields and the global ChannelCount and FixtureRecord. init
// installs hooks_ before every test function and data row, so file dialogs answer with
// hooks_.answer and record each request, and message boxes land in hooks_.messages. Tests through
// the editor queue a lambda with WhenImportWindowOpens and then trigger the menu item; the lambda
// drives the open window and sets ran, which is checked once trigger returns. Tests that need the
// installed corpus under kCorpus skip without it; the others point the fixture folders at test
// data or at folders under hooks_.home.
const QString kCorpus = u"/usr/share/qlcplus/fixtures"_s;

// A definition with one channel of no known function per name, in the modes given (mode
// name, channel count); channels are shared by the modes from the first on.
QByteArray PlainFixture(const QList<std::pair<QString, int>>& modeSizes, int channels) {
  // The header names the maker and model, so a definition built here is told apart by its channel
  // and mode counts alone.
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FixtureDefinition xmlns=\"http://www.qlcplus.org/FixtureDefinition\">\n"
      " <Manufacturer>Test Maker</Manufacturer>\n <Model>Plain Bar</Model>\n"
      " <Type>LED Bar (Pixels)</Type>\n";
  // Channel names are one-based ("Cell 1" to "Cell N") while c is zero-based, so PlainFixture({{"4
  // cells", 4}}, 42) declares Cell 1 to Cell 42.
  for (int c = 0; c < channels; ++c)
    xml += QByteArray(" <Channel Name=\"Cell ") + QByteArray::number(c + 1) +
           "\"><Group Byte=\"0\">Effect</Group></Channel>\n";
  // Mode names are written into the attribute as given, without escaping, so callers keep them to
  // plain text without quotes or ampersands.
  for (const auto& [mode, size] : modeSizes) {
    xml += " <Mode Name=\"" + mode.toUtf8() + "\">\n";
    // Each mode numbers its channels from 0 and always starts at Cell 1. A mode of 4 lists Number
    // 0 to 3 as Cell 1 to Cell 4. A mode larger than the channel count would name cells that were
    // never declared.
    for (int c = 0; c < size; ++c)
      xml += "  <Channel Number=\"" + QByteArray::number(c) + "\">Cell " +
             QByteArray::number(c + 1) + "</Channel>\n";
    xml += " </Mode>\n";
  }
  return xml + "</FixtureDefinition>\n";
}

// A fixture read and mapped as the window's reader gives it, for the slow reader.
ReadDefinition OneChannelDefinition() {
  // Tests that replace the window's reader return this definition. It has one Intensity channel
  // named Dimmer and one mode, "1 channel", that uses it.
  ReadDefinition read;
  read.fixture.format = u"QLC+"_s;
  read.fixture.maker = u"Slow"_s;
  read.fixture.model = u"Dimmer"_s;
  ForeignChannel dimmer;
  dimmer.name = u"Dimmer"_s;
  dimmer.function = ForeignFunction::Intensity;
  read.fixture.channels.push_back(dimmer);
  read.fixture.modes.push_back(ForeignMode{u"1 channel"_s, {u"Dimmer"_s}, 0});
  // MapMode runs after the channel and the mode are pushed, so the mapping it stores for mode 0
  // sees both.
  read.mapped.push_back(MapMode(read.fixture, 0));
  return read;
}

// What a window had done when its first paint began.
class FirstPaintWatch : public QObject {
 public:
  // The filter holds a reference to the window, so the watch must be destroyed before the window.
  // The test declares it after the window, so it is.
  explicit FirstPaintWatch(ImportWindow& w) : w_(w) { w.installEventFilter(this); }
  // Set once, on the window's first Paint event; later paints change none of the fields.
  bool painted = false;
  // True if the listing had finished, or any row was already in the model, when that first paint
  // began.
  bool listedThen = false;
  // Whether the search field's clear button was already enabled at that first paint.
  bool clearButtonThen = false;

 protected:
  // Only the first Paint of the window itself is recorded; paints of child widgets pass through
  // this filter's checks untouched.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &w_ && event->type() == QEvent::Paint && !painted) {
      painted = true;
      listedThen = w_.Listed() || w_.fixtures->model()->rowCount() > 0;
      clearButtonThen = w_.search->isClearButtonEnabled();
    }
    // Returns false so that every event, paints included, still reaches the window.
    return false;
  }

 private:
  ImportWindow& w_;
};

}  // namespace

// Each slot is one test. Data-driven tests take their rows from the matching _data slot.
class TstImportWindow : public QObject {
  Q_OBJECT

 private:
  // Reinstalled by init for each test and removed by cleanup, so a dialog answer or a recorded
  // message never carries into the next test.
  ImportTestHooks hooks_;

  // QFINDTESTDATA looks the file up next to the source and the binary, and gives an empty path
  // with a warning if neither holds it.
  static QString Data(const QString& name) { return QFINDTESTDATA(u"../data/import/"_s + name); }

 private Q_SLOTS:
  void init() { hooks_.Install(); }
  void cleanup() { ImportTestHooks::Remove(); }

  // The File menu must read Save, Import Fixture..., then the separator named bar, with no other
  // action between them.
  void menuItemSitsBetweenSaveAndTheSeparator() {
    Form1 form;
    const QList<QAction*> items = form.file->actions();
    QCOMPARE(items.indexOf(form.importFixture), items.indexOf(form.save) + 1);
    QCOMPARE(items.indexOf(form.bar), items.indexOf(form.importFixture) + 1);
    QCOMPARE(form.importFixture->text(), u"Import Fixture..."_s);
  }

  // Found by typing, chosen by keyboard alone, applied, then made into a library file.
  void keyboardImportThenMakeGivesTheGoldenFile() {
    // Needs one specific corpus file, not just the folder, because the golden file was made from
    // it.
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
          // The search field has the focus when the window opens, so typing can start at once.
          QCOMPARE(w.focusWidget(), w.search);
          QVERIFY(WaitListed(w));
          // The words are typed upper case and in the reverse order of the fixture's name, so both
          // case and word order are tested.
          QTest::keyClicks(w.search, u"218 ROBOSCAN"_s);
          shown = ListRows(w);
          // Down from the search field selects the first row, which starts a load; WaitLoaded
          // waits for the preview and the modes.
          QTest::keyClick(w.search, Qt::Key_Down);
          QVERIFY(WaitLoaded(w));
          QCOMPARE(w.fixtures->currentIndex().row(), 0);
          // Tab leaves the list for the mode list with nothing in between.
          QTest::keyClick(w.fixtures, Qt::Key_Tab);
          QCOMPARE(w.focusWidget(), w.modes);
          // Two Down presses from the first mode reach the third mode, which the next line checks
          // by its label.
          QTest::keyClick(w.modes, Qt::Key_Down);
          QTest::keyClick(w.modes, Qt::Key_Down);
          QVERIFY(w.modes->currentItem()->text().startsWith(u"Mode 3 (8 channels)"_s));
          // Read before Return, because Return applies the pick and closes the window.
          preview3 = w.preview->item(4, 2)->text();
          // Return in the mode list applies the chosen mode, as a click on Apply does.
          QTest::keyClick(w.modes, Qt::Key_Return);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains(u"Roboscan 218"_s, Qt::CaseInsensitive), qPrintable(shown[0]));
    QCOMPARE(preview3, u"Pan"_s);

    // The editor now holds the imported definition: its name, 8 channels, and the first channel's
    // attribute and value.
    QCOMPARE(form.Text2->text(), u"ROBOS218"_s);
    QCOMPARE(ChannelCount, int16_t(8));
    QVERIFY(form.Option1->isChecked());
    QCOMPARE(form.Combo_att[0]->currentIndex(), 4);
    QCOMPARE(form.Text1[0]->text(), u"43"_s);
    // Eight channels fill rows 0 to 7, so row 7 is shown and row 8 stays hidden.
    QVERIFY(form.Combo_att[7]->isVisible());
    QVERIFY(!form.Combo_att[8]->isVisible());
    QCOMPARE(form.CheckValue(2), 1);

    // Makes the library file under hooks_.home from the editor and compares it with the
    // hand-written golden file.
    MakeAndCompare(form, hooks_, hooks_.home.filePath(u"ROBOS218.r20"_s),
                   QFINDTESTDATA(u"../data/import_roboscan218.r20"_s));
  }

  void searchFindsMac250WordsInAnyOrder() {
    if (!QFile::exists(kCorpus)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    ImportWindow w;
    QVERIFY(WaitListed(w));
    // Each listed row must hold both words, case ignored for "mac", and at least three rows must
    // match.
    QTest::keyClicks(w.search, u"MAC 250"_s);
    const QStringList one = ListRows(w);
    QVERIFY(one.size() >= 3);
    for (const QString& row : one) {
      QVERIFY2(row.contains(u"mac"_s, Qt::CaseInsensitive) && row.contains(u"250"_s),
               qPrintable(row));
    }
    w.search->clear();
    // The words reversed give the same list in the same order, so word order changes neither
    // matching nor ranking.
    QTest::keyClicks(w.search, u"250 mac"_s);
    QCOMPARE(ListRows(w), one);
    // Once the definitions' own names are read, rows show maker and model joined by two spaces.
    QVERIFY(WaitNamesRead(w));
    // The files' own names replace the file names; the search still holds.
    QVERIFY(ListRows(w).contains(u"Martin  MAC 250 Wash"_s));
  }

  // A shown window is on screen before it lists anything or loads the clear button's
  // icon theme; both follow the first paint.
  void listFillsAfterTheFirstPaint() {
    // Only the test data folder is listed, so the listing finishes quickly and holds few rows.
    SetFixtureFolders({QFileInfo(Data(u"presets.qxf"_s)).absolutePath()});
    ImportWindow w;
    // The watch is installed before show() so that the very first paint is seen.
    FirstPaintWatch watch(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(WaitListed(w));
    QVERIFY(watch.painted);
    // At first paint nothing was listed and the clear button was still off; the next line checks
    // that it came on afterwards.
    QVERIFY(!watch.listedThen);
    QVERIFY(!watch.clearButtonThen);
    QVERIFY(w.search->isClearButtonEnabled());
    // Either row form is accepted, since the file's own name may already have been read when this
    // runs.
    QVERIFY(ListRows(w).contains(u"  presets"_s) || ListRows(w).contains(u"Test Maker  Preset Spot 1"_s));
  }

  void filesOwnNamesArriveInTheBackground() {
    SetFixtureFolders({QFileInfo(Data(u"presets.qxf"_s)).absolutePath()});
    ImportWindow w;
    QStringList whenListed;
    // Captures the rows at the moment listingDone fires, before any file's own name can replace
    // them.
    connect(&w, &ImportWindow::listingDone, this, [&]() { whenListed = ListRows(w); });
    QVERIFY(WaitListed(w));
    // The maker part is empty and the model comes from the file name, hence the two leading
    // spaces.
    QVERIFY(whenListed.contains(u"  presets"_s));  // from the file name, first
    QVERIFY(WaitNamesRead(w));
    QVERIFY(ListRows(w).contains(u"Test Maker  Preset Spot 1"_s));
  }

  void modesOverFortyTwoAreShownButNotChosen() {
    ImportWindow w;
    // The test file has two modes, and the first needs 43 channels.
    QVERIFY(LoadAndWait(w, Data(u"mode_43.qxf"_s)));
    QCOMPARE(w.modes->count(), 2);
    // The 43-channel mode is listed but disabled. Its label gives its own count and the 42 limit,
    // and the usable mode is chosen.
    QVERIFY(!(w.modes->item(0)->flags() & Qt::ItemIsEnabled));
    QVERIFY(w.modes->item(0)->text().contains(u"43 channels"_s));
    QVERIFY(w.modes->item(0)->text().contains(u"42"_s));
    QCOMPARE(w.modes->currentRow(), 1);
    // Forcing the disabled mode current still leaves Apply off and Result() empty, so nothing over
    // the limit can be applied.
    w.modes->setCurrentRow(0);
    QVERIFY(!w.apply->isEnabled());
    QVERIFY(!w.Result());
  }

  void fileButtonAsksWithTheTitleAndFilter() {
    // The folder under hooks_.home is never created, so the list holds nothing and only the file
    // chosen through the button matters.
    SetFixtureFolders({hooks_.home.filePath(u"none"_s)});
    ImportWindow w;
    hooks_.answer = Data(u"groups.qxf"_s);
    QTest::mouseClick(w.fileButton, Qt::LeftButton);
    // Exactly one dialog was asked for: an open dialog, not a save dialog, with the window's title
    // and filter.
    QCOMPARE(hooks_.requests.size(), 1);
    QCOMPARE(hooks_.requests[0].title, u"导入灯具文件"_s);
    // Every importable file first, then one line a format.
    QCOMPARE(CommonDialog::NameFilters(hooks_.requests[0].filter).value(0),
             u"Fixture definitions (*.qxf *.gdtf *.r20)"_s);
    QVERIFY(!hooks_.requests[0].save);
    QVERIFY(WaitLoaded(w));
    // groups.qxf gives 14 preview rows. Row 10 shows the row name 01-B in column 2, and column 5
    // holds the note.
    QCOMPARE(w.preview->rowCount(), 14);
    QCOMPARE(w.preview->item(10, 2)->text(), u"01-B"_s);
    // The editor's words for a row without a fixed meaning.
    QVERIFY2(w.preview->item(10, 5)->text().startsWith(u"free row (01-B, 11-A to 20-B)"_s),
             qPrintable(w.preview->item(10, 5)->text()));
    // A free row is described in the editor's words only; the word "neutral" must not appear in
    // that note.
    QVERIFY(!w.preview->item(10, 5)->text().contains(u"neutral"_s));
    QCOMPARE(w.name->text(), u"GROUSPOT"_s);
    // Apply is enabled and is the default button, so Return anywhere in the window applies.
    QVERIFY(w.apply->isEnabled() && w.apply->isDefault());
  }

  void macrosAndNotesAreShown() {
    ImportWindow w;
    QVERIFY(LoadAndWait(w, Data(u"macros.qxf"_s)));
    QVERIFY2(w.macros->text().contains(u"Lamp On: channel 2, value 104"_s),
             qPrintable(w.macros->text()));
    QVERIFY(w.macros->text().contains(u"Reset: channel 2, value 124"_s));
    // One window loads three files in turn; each load replaces the preview of the last one.
    QVERIFY(LoadAndWait(w, Data(u"duplicate_names.qxf"_s)));
    // Column 5 carries the row's note; here it reports a duplicate name, and below a channel that
    // the file never defines.
    QVERIFY(w.preview->item(0, 5)->text().contains(u"duplicate"_s));
    QVERIFY(LoadAndWait(w, Data(u"undefined_channel.qxf"_s)));
    QVERIFY(w.preview->item(1, 5)->text().contains(u"not defined"_s));
  }

  void refusedFileNamesFileAndProblemAndLeavesTheEditor() {
    Form1 form;
    form.Form_Load();
    form.Text2->setText(u"KEEP"_s);
    // Changes the editor after the name is set, so the snapshot has content that a wrong import
    // would visibly overwrite.
    form.Command2_Click(1);
    const EditorSnapshot before = form.Snapshot();
    const FixtureDefinition recordBefore = FixtureRecord;
    bool ran = false;
    hooks_.answer = Data(u"bad_range.qxf"_s);
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QTest::mouseClick(w.fileButton, Qt::LeftButton);
          QVERIFY(WaitLoaded(w));
          // A refused file leaves Apply off, and Cancel then closes the window without applying.
          QVERIFY(!w.apply->isEnabled());
          QTest::mouseClick(w.cancel, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    // Exactly one message is shown, and it names both the file and the problem found in it.
    QCOMPARE(hooks_.messages.size(), 1);
    QVERIFY2(
        hooks_.messages[0].contains(u"bad_range.qxf"_s) && hooks_.messages[0].contains(u"300"_s),
        qPrintable(hooks_.messages[0]));
    QVERIFY(hooks_.messages[0].contains(u"无法导入"_s));
    // Name, channel count, first attribute and the global record all match the state from before
    // the window opened.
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
          QVERIFY(LoadAndWait(w, Data(u"presets.qxf"_s)));
          // Escape closes the window as Cancel does, even after a file has loaded.
          QTest::keyClick(&w, Qt::Key_Escape);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    // Form_Load leaves no channels and an empty name, and Escape must not change either.
    QCOMPARE(ChannelCount, int16_t(0));
    QCOMPARE(form.Text2->text(), QString());
  }

  // Apply replaces the editor's definition: a changed one is offered for saving first, and
  // the import becomes a new definition that no file holds yet.
  void applyAsksBeforeReplacingAChangedDefinition_data() {
    // Opening a file marks no change, so the second row tests a file-backed editor without a
    // question.
    QTest::addColumn<bool>("opened");  // the editor holds a definition opened from a file
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("answer");  // "discard", "cancel", "save", "save cancelled"
    QTest::addColumn<bool>("applied");
    // Rows where nothing changed ask no question whatever the answer. Cancel is passed to show
    // that the answer is never consulted.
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
    // Save is answered, but the save dialog gets no path, so the save fails and the import must
    // not go ahead.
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
    // "save" and "save cancelled" both answer Save; they differ only in whether hooks_.answer
    // gives the save dialog a path.
    const SaveChoice choice = answer.startsWith(u"save"_s) ? SaveChoice::Save
                              : answer == u"discard"_s     ? SaveChoice::Discard
                                                           : SaveChoice::Cancel;
    // Records every question asked and gives the row's answer, so the count and the text can be
    // checked afterwards.
    SetSaveQuestionHook([&](QWidget*, const QString& text) {
      questions << text;
      return choice;
    });
    const QString saved = dir.filePath(u"Spot16.set"_s);
    // Only a full save gets a path. With "save cancelled" the dialog is left without an answer.
    if (answer == u"save"_s) hooks_.answer = saved;

    Form1 form;
    form.Form_Load();
    QVERIFY(form1_test::ShowAndActivate(form));
    // Opens a set file through the File menu. The requests and the answer are then cleared so that
    // the later count sees only the Save dialog.
    if (opened) {
      hooks_.answer = QFINDTESTDATA("../data/commands_wash7.set");
      form.open->trigger();
      QCOMPARE(form.DefinitionFile(), *hooks_.answer);
      hooks_.requests.clear();
      hooks_.answer.reset();
    }
    // QTRY_VERIFY waits, since the modified mark is set through the editor's own signals rather
    // than directly by the key presses.
    if (changed) {
      QTest::keyClicks(form.Text2, u"Spot16"_s);
      form1_test::PressPlus(form, 2);
      QTRY_VERIFY(form.isWindowModified());
    }
    // Checks that the row's precondition holds: the editor counts as modified exactly when the row
    // changed it.
    QCOMPARE(form.isWindowModified(), changed);
    const QString titleBefore = form.windowTitle();
    const QString nameBefore = form.Text2->text();
    const int16_t countBefore = ChannelCount;
    const FixtureDefinition recordBefore = FixtureRecord;
    // The command gives the focus back to the control that had it.
    form.Command2[1]->setFocus(Qt::TabFocusReason);
    QVERIFY(form.Command2[1]->hasFocus());
    // The count notice's accessible name says what was imported, so it tells whether Apply went
    // through.
    auto* notice = form.findChild<QWidget*>(u"countNotice"_s);
    QVERIFY(notice);

    bool ran = false;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QVERIFY(LoadAndWait(w, Data(u"rgb_presets.qxf"_s)));
          QCOMPARE(w.name->text(), u"PARRGBW"_s);
          QTest::mouseClick(w.apply, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);

    // One question for a changed editor and none otherwise. Its text is the editor's usual save
    // question for an unnamed definition.
    QCOMPARE(questions.size(), changed ? 1 : 0);
    if (changed) QCOMPARE(questions[0], SaveChangesQuestion(QString()));
    // Save ran the Save command: its dialog, and the file when it went through.
    const bool saveAsked = answer.startsWith(u"save"_s) && changed;
    // Counts save dialogs only. One must be shown when Save was answered for a changed editor,
    // whether or not it went through.
    QCOMPARE(int(std::count_if(hooks_.requests.begin(), hooks_.requests.end(),
                               [](const CommonDialog::Request& r) { return r.save; })),
             saveAsked ? 1 : 0);
    // The file exists only after a full save. It starts with the name typed into the editor,
    // "Spot16".
    QCOMPARE(QFileInfo::exists(saved), answer == u"save"_s);
    if (answer == u"save"_s) QCOMPARE(ReadAll(saved).mid(0, 6), QByteArray("Spot16"));
    QVERIFY2(hooks_.messages.isEmpty(), qPrintable(hooks_.messages.join(u'|')));
    // After the window closes, whether or not anything was applied, the focus returns to the
    // control that held it before.
    QTRY_VERIFY(form.Command2[1]->hasFocus());

    // Cancel, or a cancelled save: the editor keeps everything, including its title and the
    // modified mark.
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
    // The RGBW par gives 5 channels, Option2 and attribute index 22 on the first row, and the
    // notice names it.
    QCOMPARE(form.Text2->text(), u"PARRGBW"_s);
    QCOMPARE(ChannelCount, int16_t(5));
    QVERIFY(form.Option2->isChecked());
    QCOMPARE(form.Combo_att[0]->currentIndex(), 22);
    QCOMPARE(notice->accessibleName(), u"Imported PARRGBW"_s);
    // A new definition without a file, also after a save gave the old one its file.
    QCOMPARE(form.DefinitionFile(), QString());
    // The title has no file part. [*] is where Qt shows the modified mark, and the window stays
    // modified.
    QCOMPARE(form.windowTitle(), u" VarekLib v3.6[*]"_s);
    QVERIFY(form.isWindowModified());

    // Saving it names the file in the title and clears the mark.
    const QString imported = dir.filePath(u"PARRGBW.set"_s);
    hooks_.answer = imported;
    form.save->trigger();
    QVERIFY2(hooks_.messages.isEmpty(), qPrintable(hooks_.messages.join(u'|')));
    QVERIFY(QFileInfo::exists(imported));
    // The saved file starts with the imported name, and the title now carries the file name.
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
          QVERIFY(WaitLoaded(w));
          QCOMPARE(w.name->text(), u"PARRGBW"_s);
          // The name typed in the window, not the one read from the file, is what the editor
          // receives.
          w.name->setText(u"MYPAR"_s);
          QTest::mouseClick(w.apply, Qt::LeftButton);
        },
        &ran);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Data(u"rgb_presets.qxf"_s))});
    // The drag-enter must be accepted, or no drop follows in a real drag.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    // Waits up to 10 s for the window to have run, since the drop may open it after sendEvent has
    // returned.
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
    QCOMPARE(form.Text2->text(), u"MYPAR"_s);
    QCOMPARE(ChannelCount, int16_t(5));
    QVERIFY(form.Option2->isChecked());
    QCOMPARE(form.Combo_att[0]->currentIndex(), 22);
    // The first channel's value, 255, comes from the file.
    QCOMPARE(form.Text1[0]->text(), u"255"_s);

    // A file with another suffix must not be accepted for dropping.
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(hooks_.home.filePath(u"notes.txt"_s))});
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that only the form's own handling could accept the event.
    other.setAccepted(false);
    QApplication::sendEvent(&form, &other);
    QVERIFY(!other.isAccepted());
  }

  // The order is the system corpus, then the user's folder under home, then the GDTF folder.
  void usersOwnFolderIsSearchedToo() {
    // The third is where GDTF files are kept (the XDG data folder's gdtf).
    QCOMPARE(
        FixtureFolders(),
        (QStringList{
            u"/usr/share/qlcplus/fixtures"_s, hooks_.home.path() + u"/.qlcplus/fixtures"_s,
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/gdtf"_s}));
    // A folder under the user's own fixtures, with a copy of the test definition saved under a
    // different file name.
    const QString mine = hooks_.home.path() + u"/.qlcplus/fixtures/Mine"_s;
    QVERIFY(QDir().mkpath(mine));
    QVERIFY(QFile::copy(Data(u"presets.qxf"_s), mine + u"/Mine-Home-Spot.qxf"_s));
    ImportWindow w;
    QVERIFY(WaitListed(w));
    QTest::keyClicks(w.search, u"home mine"_s);
    // Before names are read the row comes from the path: Mine-Home-Spot.qxf under Mine shows as
    // "Mine  Home Spot".
    QCOMPARE(ListRows(w), QStringList{u"Mine  Home Spot"_s});
    QVERIFY(WaitNamesRead(w));
    w.search->clear();
    // Once read, the same file is found by its own maker and model, with the words in any order.
    QTest::keyClicks(w.search, u"preset spot test"_s);
    QCOMPARE(ListRows(w), QStringList{u"Test Maker  Preset Spot 1"_s});
    // Removes the folders the test made under home, so the listing in later tests does not include
    // them.
    QDir(hooks_.home.path() + u"/.qlcplus"_s).removeRecursively();
  }

  void nothingInstalledSaysWhereAndWhich() {
    // Nothing exists at that path, so the list shows only the explanation rows.
    SetFixtureFolders({hooks_.home.filePath(u"nowhere"_s)});
    ImportWindow w;
    QVERIFY(WaitListed(w));
    // The rows joined by spaces must name the data package to install and the folder that was
    // searched.
    const QString rows = ListRows(w).join(u' ');
    QVERIFY2(rows.contains(u"qlcplus-data"_s), qPrintable(rows));
    QVERIFY2(rows.contains(u"No fixtures found in "_s + hooks_.home.filePath(u"nowhere"_s)),
             qPrintable(rows));
    // The file button still works with nothing listed; presets.qxf gives 12 preview rows.
    hooks_.answer = Data(u"presets.qxf"_s);
    QTest::mouseClick(w.fileButton, Qt::LeftButton);
    QVERIFY(WaitLoaded(w));
    QCOMPARE(w.preview->rowCount(), 12);
  }

  // What a technician types finds the fixture: over the installed corpus, once the
  // files' own names are read.
  void searchFindsWhatATechnicianTypes_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("shown");  // a row the list must hold
    // Each row gives a query and the start of a row that must appear. A row ending in two spaces
    // accepts any model of that maker.
    QTest::newRow("letters and digits run together") << u"MAC700"_s
                                                     << u"Martin  MAC 700 Profile"_s;
    QTest::newRow("punctuation ignored") << u"mac-700, profile"_s << u"Martin  MAC 700 Profile"_s;
    QTest::newRow("maker in one word") << u"claypaky"_s << u"Clay Paky  "_s;
    QTest::newRow("maker in two words") << u"clay paky"_s << u"Clay Paky  "_s;
    QTest::newRow("maker upper case, one word") << u"CLAYPAKY sharpy"_s << u"Clay Paky  Sharpy"_s;
    // These rows test typos: one letter missing, one extra, or two letters swapped.
    QTest::newRow("one letter left out") << u"martn mac 700"_s << u"Martin  MAC 700 Wash"_s;
    QTest::newRow("one letter too many") << u"chauvett"_s << u"Chauvet  "_s;
    QTest::newRow("two letters swapped") << u"chauevt"_s << u"Chauvet  "_s;
    // Type words match the fixture's type, so a query naming no model still finds fog and haze
    // machines.
    QTest::newRow("type: fog finds a smoke machine") << u"fog"_s << u"Involight  FM3000 PRO"_s;
    QTest::newRow("type: fog finds a hazer") << u"fog"_s << u"Contest  HazeTEC"_s;
    QTest::newRow("type word with a maker") << u"hazer contest"_s << u"Contest  HazeTEC"_s;
  }

  void searchFindsWhatATechnicianTypes() {
    QFETCH(QString, query);
    QFETCH(QString, shown);
    if (!QFile::exists(kCorpus)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    ImportWindow w;
    // Waits for the files' own names before typing, because makers, models and types are matched
    // against them.
    QVERIFY(WaitNamesRead(w));
    QTest::keyClicks(w.search, query);
    const QStringList rows = ListRows(w);
    QVERIFY2(std::any_of(rows.begin(), rows.end(),
                         [&](const QString& r) { return r.startsWith(shown); }),
             qPrintable(rows.mid(0, 10).join(u" | "_s)));
    // The count label holds "N fixture"; "N fixtures" contains that too, so both singular and
    // plural pass.
    QVERIFY2(w.matches->text().contains(u"%1 fixture"_s.arg(rows.size())),
             qPrintable(w.matches->text()));
  }

  void wordsStartingAMakerRankFirst() {
    if (!QFile::exists(kCorpus)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    ImportWindow w;
    QVERIFY(WaitNamesRead(w));
    QTest::keyClicks(w.search, u"robe"_s);
    const QStringList rows = ListRows(w);
    // Finds the first row not listed under the searched maker. Every row before it is that
    // maker's.
    const auto firstOther = std::find_if(rows.begin(), rows.end(), [](const QString& r) {
      return !r.startsWith(u"Robe  "_s);
    });
    // Every Robe before anything with "robe" inside a word (strobes).
    QVERIFY2(firstOther - rows.begin() >= 40, qPrintable(rows.mid(0, 50).join(u"|"_s)));
    QVERIFY(std::none_of(firstOther, rows.end(),
                         [](const QString& r) { return r.startsWith(u"Robe  "_s); }));
    QVERIFY2(std::any_of(firstOther, rows.end(),
                         [](const QString& r) { return r.contains(u"strobe"_s, Qt::CaseInsensitive); }),
             qPrintable(QStringList(firstOther, rows.end()).join(u'|')));
  }

  // A screen reader hears an entry with its place in what the list shows.
  void entriesSayTheirPlace() {
    SetFixtureFolders({QFileInfo(Data(u"presets.qxf"_s)).absolutePath()});
    ImportWindow w;
    QVERIFY(WaitNamesRead(w));
    const QAbstractItemModel* model = w.fixtures->model();
    const int count = model->rowCount();
    QVERIFY(count >= 2);
    const QModelIndex second = model->index(1, 0);
    // Row 1 reads "name, 2 of N", one-based and out of the rows shown, not out of every file.
    QCOMPARE(model->data(second, Qt::AccessibleTextRole).toString(),
             u"%1, 2 of %2"_s.arg(model->data(second, Qt::DisplayRole).toString()).arg(count));
  }

  void noMatchSaysWhatToTry() {
    SetFixtureFolders({QFileInfo(Data(u"presets.qxf"_s)).absolutePath()});
    ImportWindow w;
    QVERIFY(WaitNamesRead(w));
    // Before typing, the label ends in " fixtures", the plural.
    QVERIFY2(w.matches->text().endsWith(u" fixtures"_s), qPrintable(w.matches->text()));
    QTest::keyClicks(w.search, u"qqzzx"_s);
    QCOMPARE(ListRows(w), QStringList());
    // A query matching nothing empties the list. The label quotes the query and points to the
    // File... button.
    QVERIFY2(w.matches->text().startsWith(u"No fixture matches \"qqzzx\". Try "_s),
             qPrintable(w.matches->text()));
    QVERIFY(w.matches->text().contains(u"File..."_s));
  }

  // The list shows what Apply uses: a filter that hides the pick empties the preview.
  void applyIsDisabledWhenTheFilterHidesThePick() {
    if (!QFile::exists(kCorpus + u"/Martin/Martin-MAC-700-Profile.qxf"_s))
      QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    ImportWindow w;
    QVERIFY(WaitNamesRead(w));
    QTest::keyClicks(w.search, u"mac 700"_s);
    // indexOf gives -1 when the row is missing, which the next check catches; the int cast narrows
    // qsizetype.
    const int row = int(ListRows(w).indexOf(u"Martin  MAC 700 Profile"_s));
    QVERIFY(row >= 0);
    w.fixtures->setCurrentIndex(w.fixtures->model()->index(row, 0));
    QVERIFY(WaitLoaded(w));
    QVERIFY(w.apply->isEnabled());
    QVERIFY(w.preview->rowCount() > 0);
    // Appending " wash" hides the chosen row. The preview and modes then empty, so Apply cannot
    // use a fixture that is no longer shown.
    QTest::keyClicks(w.search, u" wash"_s);
    QVERIFY(!ListRows(w).contains(u"Martin  MAC 700 Profile"_s));
    QCOMPARE(w.preview->rowCount(), 0);
    QCOMPARE(w.modes->count(), 0);
    QVERIFY(!w.apply->isEnabled());
    QVERIFY(!w.Result());
    // A filter that keeps the pick keeps it chosen.
    w.search->clear();
    QTest::keyClicks(w.search, u"700 profile"_s);
    const int again = int(ListRows(w).indexOf(u"Martin  MAC 700 Profile"_s));
    w.fixtures->setCurrentIndex(w.fixtures->model()->index(again, 0));
    QVERIFY(WaitLoaded(w));
    // Appending " mac" keeps the row in view, so it stays current and Apply stays enabled.
    QTest::keyClicks(w.search, u" mac"_s);
    QVERIFY(w.apply->isEnabled());
    QCOMPARE(w.fixtures->currentIndex().data().toString(), u"Martin  MAC 700 Profile"_s);
  }

  // A user's copy of an installed fixture stands once, in its place, marked.
  void usersCopyAppearsOnceMarked() {
    const QString system = hooks_.home.filePath(u"system"_s);
    const QString users = hooks_.home.filePath(u"users"_s);
    QVERIFY(QDir().mkpath(system + u"/Test_Maker"_s) && QDir().mkpath(users));
    // The same definition is placed in the system folder and, under another file name, in the
    // user's folder. A second definition gives a second row.
    QVERIFY(QFile::copy(Data(u"presets.qxf"_s), system + u"/Test_Maker/Test-Maker-Preset-Spot-1.qxf"_s));
    QVERIFY(QFile::copy(Data(u"presets.qxf"_s), users + u"/My-Spot.qxf"_s));
    QVERIFY(QFile::copy(Data(u"rgb_presets.qxf"_s), system + u"/Test_Maker/Test-Maker-Par.qxf"_s));
    SetFixtureFolders({system, users});
    ImportWindow w;
    QVERIFY(WaitNamesRead(w));
    const QStringList rows = ListRows(w);
    // The definition appears once, marked as the user's copy, and with the par there are two rows.
    QCOMPARE(rows.filter(u"Preset Spot 1"_s), QStringList{u"Test Maker  Preset Spot 1  (your copy)"_s});
    QCOMPARE(rows.size(), 2);
    const int row = int(rows.indexOf(u"Test Maker  Preset Spot 1  (your copy)"_s));
    // The tooltip gives the user's file in native separators, so the marked row is the one read
    // from the user's folder.
    QCOMPARE(w.fixtures->model()->index(row, 0).data(Qt::ToolTipRole).toString(),
             QDir::toNativeSeparators(users + u"/My-Spot.qxf"_s));
  }

  void tabLeavesThePreview() {
    ImportWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(LoadAndWait(w, Data(u"presets.qxf"_s)));
    w.preview->setFocus(Qt::TabFocusReason);
    w.preview->setCurrentCell(0, 0);
    // Tab and Backtab leave the table for the name and the modes instead of moving between cells.
    QTest::keyClick(w.preview, Qt::Key_Tab);
    QCOMPARE(w.focusWidget(), w.name);
    w.preview->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.preview, Qt::Key_Backtab);
    QCOMPARE(w.focusWidget(), w.modes);
    // The arrows still walk the cells.
    w.preview->setFocus(Qt::TabFocusReason);
    w.preview->setCurrentCell(0, 0);
    // Down still moves to the next cell, from row 0 to row 1.
    QTest::keyClick(w.preview, Qt::Key_Down);
    QCOMPARE(w.preview->currentRow(), 1);
  }

  // Every note of the reader reaches the preview, mode notes too, and a long one whole.
  void everyReaderNoteIsShownWhole() {
    // arg(7) fills every %1, so the note is the same clause eight times with 7 in each.
    const QString longNote = u"capability %1 overlaps the one before; "_s.repeated(8).arg(7);
    // The stub ignores the path and stops flag. It adds notes for the mode's channel, for the mode
    // itself, for the file, and one for another mode.
    ImportWindow::SetReaderForTests([longNote](const QString&, const std::atomic_bool&) {
      ReadDefinition read = OneChannelDefinition();
      read.fixture.notes.push_back({u"1 channel"_s, u"Dimmer"_s, longNote});
      read.fixture.notes.push_back({u"1 channel"_s, QString(), u"geometry Beam unused"_s});
      read.fixture.notes.push_back({QString(), QString(), u"file revision unknown"_s});
      read.fixture.notes.push_back({u"Other mode"_s, u"Dimmer"_s, u"not this mode"_s});
      return DefinitionOrError(read);
    });
    ImportWindow w;
    // notes.qxf need not exist, since the stub reader never opens its path.
    const bool read = LoadAndWait(w, u"notes.qxf"_s);
    // The real reader is restored before the first check, so a failed check cannot leave the stub
    // for later tests.
    ImportWindow::SetReaderForTests({});
    QVERIFY(read);
    // One channel gives one row. Its note cell holds the long note whole, with the same text as
    // tooltip and accessible description.
    QCOMPARE(w.preview->rowCount(), 1);
    const QTableWidgetItem* note = w.preview->item(0, 5);
    QVERIFY2(note->text().contains(longNote), qPrintable(note->text()));
    QVERIFY(!note->text().contains(u"not this mode"_s));
    QCOMPARE(note->toolTip(), note->text());
    QCOMPARE(note->data(Qt::AccessibleDescriptionRole).toString(), note->text());
    QVERIFY(w.preview->item(0, 0)->data(Qt::AccessibleTextRole).toString().contains(longNote));
    // The mode's own note and the file's note appear in the notes label. The note for another mode
    // appears nowhere.
    QVERIFY2(w.notes->text().contains(u"geometry Beam unused"_s) &&
                 w.notes->text().contains(u"file revision unknown"_s),
             qPrintable(w.notes->text()));
    QVERIFY(!w.notes->text().contains(u"not this mode"_s));
  }

  // A mode that leaves channels without a row says so before Apply; the mode list marks
  // which modes place every channel, and the first of those is chosen.
  void modesThatCannotPlaceEveryChannelSaySo() {
    const QString path = hooks_.home.filePath(u"plain_bar.qxf"_s);
    // 42 channels with modes of 42, 4 and 30 cells. Only the 4-cell mode places every channel, so
    // it is listed second and chosen.
    QVERIFY(testsupport::WriteAll(
        path, PlainFixture({{u"42 cells"_s, 42}, {u"4 cells"_s, 4}, {u"30 cells"_s, 30}}, 42)));
    ImportWindow w;
    QVERIFY(LoadAndWait(w, path));
    QCOMPARE(w.modes->count(), 3);
    QVERIFY2(w.modes->item(0)->text().endsWith(u" without a row"_s), qPrintable(w.modes->item(0)->text()));
    QCOMPARE(w.modes->item(1)->text(), u"4 cells (4 channels) - every channel placed"_s);
    QVERIFY(w.modes->item(2)->text().endsWith(u" without a row"_s));
    QCOMPARE(w.modes->currentRow(), 1);
    // The warning line stays hidden while the chosen mode places every channel.
    QVERIFY(w.fitLine->isHidden());
    // Choosing the 42-cell mode shows the warning, and the count agrees with the preview rows
    // marked "no free row" and with the mode's label.
    w.modes->setCurrentRow(0);
    int unplaced = 0;
    for (int r = 0; r < w.preview->rowCount(); ++r)
      if (w.preview->item(r, 5)->text().startsWith(u"no free row"_s)) ++unplaced;
    QVERIFY(unplaced > 0);
    QVERIFY(!w.fitLine->isHidden());
    QCOMPARE(w.fitLine->text(),
             u"%1 channels have no row; the console will not control them"_s.arg(unplaced));
    QVERIFY(w.modes->item(0)->text().endsWith(u"%1 without a row"_s.arg(unplaced)));
    // Still allowed: the technician decides, having been told.
    QVERIFY(w.apply->isEnabled());
  }

  // A file past a reader's limit is refused through the window: the message names the
  // file and the limit; the editor keeps its definition.
  void limitPassedIsRefusedThroughTheWindow_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("modes");
    QTest::addColumn<QString>("problem");
    // One channel more than the reader allows, in a single one-channel mode; the expected problem
    // text carries the limit.
    QTest::newRow("one channel over the channel limit")
        << kQxfMaxChannels + 1 << 1 << u"通道过多 (超过 %1 个)"_s.arg(kQxfMaxChannels);
  }

  void limitPassedIsRefusedThroughTheWindow() {
    QFETCH(int, channels);
    QFETCH(int, modes);
    QFETCH(QString, problem);
    QList<std::pair<QString, int>> sizes;
    // Every mode uses one channel, so only the channel count can exceed the limit.
    for (int m = 0; m < modes; ++m) sizes.append({u"Mode %1"_s.arg(m + 1), 1});
    const QString path = hooks_.home.filePath(u"over_limit.qxf"_s);
    QVERIFY(testsupport::WriteAll(path, PlainFixture(sizes, channels)));
    Form1 form;
    form.Form_Load();
    form.Text2->setText(u"KEEP"_s);
    form.Command2_Click(1);
    const EditorSnapshot before = form.Snapshot();
    const FixtureDefinition recordBefore = FixtureRecord;
    // An empty list, so the file comes only through the button.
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
    QCOMPARE(hooks_.messages.size(), 1);
    // The message gives the path with native separators, as the user would see it.
    QVERIFY2(hooks_.messages[0].contains(QDir::toNativeSeparators(path)) &&
                 hooks_.messages[0].contains(problem),
             qPrintable(hooks_.messages[0]));
    const EditorSnapshot after = form.Snapshot();
    QCOMPARE(after.name, before.name);
    QCOMPARE(after.channelCount, before.channelCount);
    QVERIFY(FixtureRecord == recordBefore);
  }

  // A reader that does not return (a stuck disk, a file that takes long) never holds the
  // window: it shows the work, takes keys, and Cancel closes it at once.
  void cancelWhileASlowFileIsReadReturnsAtOnce() {
    // Shared with the stub's copy, so the flag stays alive while the reader still runs after the
    // test's scope has ended.
    auto release = std::make_shared<std::atomic_bool>(false);
    // Ignores the stop, as a read blocked in the kernel would.
    ImportWindow::SetReaderForTests([release](const QString&, const std::atomic_bool&) {
      // Waits at most 600 × 10 ms, about 6 s, and stops early once release is set.
      for (int i = 0; i < 600 && !release->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return DefinitionOrError(OneChannelDefinition());
    });
    SetFixtureFolders({QFileInfo(Data(u"presets.qxf"_s)).absolutePath()});
    Form1 form;
    form.Form_Load();
    bool ran = false;
    bool busyShown = false;
    bool keyTaken = false;
    QElapsedTimer sinceCancel;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QVERIFY(WaitListed(w));
          // Starts reading a file by name; the stub delays the result instead of opening it.
          w.LoadFile(u"slow.qxf"_s);
          // While the read runs the window reports Reading, shows the busy bar and keeps Apply
          // off.
          busyShown = w.Reading() && !w.busy->isHidden() && !w.apply->isEnabled();
          QTest::keyClicks(w.search, u"pre"_s);
          // The search still takes keys and filters the list during the read.
          keyTaken = w.search->text() == u"pre"_s && !ListRows(w).isEmpty();
          sinceCancel.start();
          QTest::mouseClick(w.cancel, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    // Measured from the Cancel click until trigger returns; it must stay under 100 ms although the
    // stub is still reading.
    const qint64 closedAfter = sinceCancel.elapsed();
    // The real reader comes back first, and only then is the stub released, so its late result
    // cannot reach a later test.
    ImportWindow::SetReaderForTests({});
    release->store(true);
    QVERIFY(ran);
    QVERIFY(busyShown);
    QVERIFY(keyTaken);
    QVERIFY2(closedAfter < 100, qPrintable(u"closed after %1 ms"_s.arg(closedAfter)));
    // Nothing from the late read reaches the editor, and no message is shown.
    QCOMPARE(ChannelCount, int16_t(0));
    QVERIFY(hooks_.messages.isEmpty());
  }

  // The editor's "save changes?" answered Cancel keeps the import window open on the pick.
  void cancellingTheSaveQuestionReturnsToThePick() {
    int asked = 0;
    SetSaveQuestionHook([&](QWidget*, const QString&) {
      ++asked;
      return SaveChoice::Cancel;
    });
    Form1 form;
    form.Form_Load();
    QVERIFY(form1_test::ShowAndActivate(form));
    // Typing a name marks the editor modified, so Apply has to ask first.
    QTest::keyClicks(form.Text2, u"Mine"_s);
    QTRY_VERIFY(form.isWindowModified());
    bool ran = false;
    bool stillOpen = false;
    QString pickName;
    int modeRow = -1;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QVERIFY(LoadAndWait(w, Data(u"rgb_presets.qxf"_s)));
          w.name->setText(u"MYPAR"_s);
          QTest::mouseClick(w.apply, Qt::LeftButton);
          // After the question is cancelled the window is still shown, and the typed name, the
          // chosen mode and Apply are all kept.
          stillOpen = w.isVisible();
          pickName = w.name->text();
          modeRow = w.modes->currentRow();
          QVERIFY(w.apply->isEnabled());
          QTest::mouseClick(w.cancel, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    QCOMPARE(asked, 1);
    QVERIFY(stillOpen);
    QCOMPARE(pickName, u"MYPAR"_s);
    QCOMPARE(modeRow, 0);
    // Only the one question was asked, and the editor keeps the name typed into it.
    QCOMPARE(form.Text2->text(), u"Mine"_s);
  }

  // Reference fixtures, each found in the list, its mode chosen, applied and made: the
  // library file equals one written by hand from the fixture's own file (the reasons for
  // each row stand beside the goldens' rows in the commit that added them).
  void referenceFixturesMadeThroughTheWindow_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("name");  // as the technician names it in the window
    QTest::addColumn<QString>("golden");
    // Each row gives a query, the row it must find, the mode label's start, the name typed, and
    // the golden file in the test data.
    QTest::newRow("LED par, RGB, dimmer and effects") << u"eurolite par 56 rgb"_s
        << u"Eurolite  LED PAR 56 RGB DMX"_s << u"5 Channels"_s << u"LEDPAR56"_s
        << u"golden_eurolite_par56_5ch.r20"_s;
    QTest::newRow("small moving-head spot with a reset") << u"inno pocket spot"_s
        << u"American DJ  Inno Pocket Spot"_s << u"9 Channel Mode"_s << u"INNOPOCK"_s
        << u"golden_adj_innopocketspot_9ch.r20"_s;
  }

  void referenceFixturesMadeThroughTheWindow() {
    QFETCH(QString, query);
    QFETCH(QString, row);
    QFETCH(QString, mode);
    QFETCH(QString, name);
    QFETCH(QString, golden);
    if (!QFile::exists(kCorpus)) QSKIP("qlcplus-data is not installed (scripts/setup installs it)");
    Form1 form;
    form.Form_Load();
    form.show();
    bool ran = false;
    WhenImportWindowOpens(
        [&](ImportWindow& w) {
          QVERIFY(WaitNamesRead(w));
          QTest::keyClicks(w.search, query);
          const int at = int(ListRows(w).indexOf(row));
          QVERIFY2(at >= 0, qPrintable(ListRows(w).join(u'|')));
          w.fixtures->setCurrentIndex(w.fixtures->model()->index(at, 0));
          QVERIFY(WaitLoaded(w));
          // Matching the mode name followed by " (" picks the label that starts with exactly that
          // name, since labels read "name (N channels)".
          const QList<QListWidgetItem*> items = w.modes->findItems(mode + u" ("_s, Qt::MatchStartsWith);
          QCOMPARE(items.size(), 1);
          w.modes->setCurrentItem(items[0]);
          QVERIFY(w.apply->isEnabled());
          // Selecting all first makes the typed name replace the suggested one instead of adding
          // to it.
          w.name->selectAll();
          QTest::keyClicks(w.name, name);
          QTest::mouseClick(w.apply, Qt::LeftButton);
        },
        &ran);
    form.importFixture->trigger();
    QVERIFY(ran);
    // The library file is named after the editor's name, so it follows what was typed in the
    // window.
    MakeAndCompare(form, hooks_, hooks_.home.filePath(form.Text2->text() + u".r20"_s),
                   Data(golden));
  }

  void everyControlHasAnAccessibleName() {
    ImportWindow w;
    // Each of these controls must have an accessible name; a failure reports the control's class.
    for (QWidget* c :
         std::initializer_list<QWidget*>{w.search, w.fixtures, w.modes, w.fileButton, w.preview,
                                         w.name, w.apply, w.cancel})
      QVERIFY2(!c->accessibleName().isEmpty(), c->metaObject()->className());
    // The macro line is read as what it says, not as "Macros".
    QCOMPARE(w.search->accessibleName(), u"Search fixtures"_s);
    QVERIFY(LoadAndWait(w, Data(u"presets.qxf"_s)));
    QVERIFY(!w.macros->text().isEmpty());
    // The macro line's accessible name is its own text, so a screen reader reads out the macros
    // themselves.
    QCOMPARE(QAccessible::queryAccessibleInterface(w.macros)->text(QAccessible::Name),
             w.macros->text());
    // Row 1 reads as "Channel 2", one-based, followed by the row's attribute and the channel's own
    // name.
    QVERIFY(w.preview->item(1, 0)
                ->data(Qt::AccessibleTextRole)
                .toString()
                .startsWith(u"Channel 2, Pan: Pan"_s));
  }
};

// QTEST_MAIN builds a QApplication, since the tests need widgets and events.
QTEST_MAIN(TstImportWindow)
#include "tst_importwindow.moc"
