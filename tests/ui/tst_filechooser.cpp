// The program's own file dialog, driven as a user drives it: the list and its filter,
// typed names and folders, the default suffix, the question before a file is replaced,
// the places in the sidebar, and cancelling.

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "common_dialog.h"
#include "file_chooser.h"
#include "test_support.h"

using namespace Qt::StringLiterals;

namespace {

// Each of these looks a control up by its object name and returns null when the dialog has none of
// that name and type.
QLineEdit* NameBox(FileChooser& d) { return d.findChild<QLineEdit*>(u"nameEdit"_s); }
QTreeWidget* List(FileChooser& d) { return d.findChild<QTreeWidget*>(u"entryList"_s); }
QComboBox* FilterBox(FileChooser& d) { return d.findChild<QComboBox*>(u"filterBox"_s); }
QLabel* Status(FileChooser& d) { return d.findChild<QLabel*>(u"statusLabel"_s); }

// The names the list shows, top to bottom.
QStringList ShownNames(FileChooser& d) {
  // Reads column 0 of each top-level row, so the result is in display order (sorting included).
  QStringList names;
  QTreeWidget* list = List(d);
  for (int k = 0; k < list->topLevelItemCount(); ++k) names.append(list->topLevelItem(k)->text(0));
  return names;
}

// Null unless exactly one row's column 0 equals the name, so a duplicated name counts as missing.
QTreeWidgetItem* ItemNamed(FileChooser& d, const QString& name) {
  const QList<QTreeWidgetItem*> found = List(d)->findItems(name, Qt::MatchExactly, 0);
  return found.size() == 1 ? found[0] : nullptr;
}

// Activation is awaited as well as exposure so that focus and the key clicks reach the dialog;
// false on either timeout.
bool ShowAndActivate(QWidget& w) {
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return false;
  w.activateWindow();
  return QTest::qWaitForWindowActive(&w);
}

// True only when the whole buffer was written; a short write counts as failure. The file is closed
// when it goes out of scope.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Every test opens a fresh dialog on the one folder that initTestCase fills, so no test sees
// another's navigation.
class TestFileChooser : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void listShowsFoldersAndTheFilesTheFilterLets_data();
  void listShowsFoldersAndTheFilesTheFilterLets();
  void typedNameIsChosen_data();
  void typedNameIsChosen();
  void typedFolderIsEntered_data();
  void typedFolderIsEntered();
  void listKeysEnterFoldersAndTakeFiles_data();
  void listKeysEnterFoldersAndTakeFiles();
  void completerOffersOnlyListedNames();
  void cancelChoosesNothing_data();
  void cancelChoosesNothing();
  void keyboardOrderStartsAtTheName();
  void sidebarReachesMountedMedia();

 private:
  // Builds the dialog without showing it; callers own it and show it themselves.
  std::unique_ptr<FileChooser> Open(bool save, const QString& filter, const QString& suffix = {},
                                    const QString& offered = {});
  // Lives for the whole run and is deleted with its contents when the test object goes.
  QTemporaryDir dir_;
};

// The folder every test lists: two folders, a link to one, files of several kinds and
// cases, a hidden file and a broken link.
void TestFileChooser::initTestCase() {
  QVERIFY(dir_.isValid());
  QDir folder(dir_.path());
  QVERIFY(folder.mkpath(u"Shows"_s));
  QVERIFY(folder.mkpath(u"archive"_s));
  QVERIFY(WriteFile(folder.filePath(u"Shows/inside.set"_s), "x"));
  // 2358 bytes, so that the size column has a known value to check.
  QVERIFY(WriteFile(folder.filePath(u"wash.set"_s), QByteArray(2358, '\0')));
  // Upper case, to show that the *.set pattern ignores case.
  QVERIFY(WriteFile(folder.filePath(u"SPOT.SET"_s), "spot"));
  QVERIFY(WriteFile(folder.filePath(u"notes.txt"_s), "notes"));
  QVERIFY(WriteFile(folder.filePath(u"lib.r20"_s), "library"));
  // Starts with a dot, so no row expects it in the list, not even the unfiltered one.
  QVERIFY(WriteFile(folder.filePath(u".hidden.set"_s), "hidden"));
  // The link targets are relative to the link's own folder; this one reaches the Shows folder and
  // is listed among the folders.
  QVERIFY(QFile::link(u"Shows"_s, folder.filePath(u"link-to-shows"_s)));
  // The target does not exist, yet the rows expect broken.set to be listed as a .set file.
  QVERIFY(QFile::link(u"nowhere.set"_s, folder.filePath(u"broken.set"_s)));
}

std::unique_ptr<FileChooser> TestFileChooser::Open(bool save, const QString& filter,
                                                   const QString& suffix, const QString& offered) {
  FileChooserOptions options;
  options.save = save;
  // The save title is checked by keyboardOrderStartsAtTheName.
  options.title = save ? u"保存配置文件"_s : u"打开配置文件"_s;
  options.filter = filter;
  options.defaultSuffix = suffix;
  options.fileName = offered;
  options.folder = dir_.path();
  options.sidebar = CommonDialog::SidebarPlaces();
  auto dialog = std::make_unique<FileChooser>(nullptr, options);
  return dialog;
}

void TestFileChooser::listShowsFoldersAndTheFilesTheFilterLets_data() {
  QTest::addColumn<QString>("filter");
  // The filter is "label|patterns" pairs; e.g. "Definitions|*.set|Library files|*.r20" has entries
  // 0 and 1, and entry 1 admits only *.r20.
  QTest::addColumn<int>("entry");  // the filter entry the user picks
  QTest::addColumn<QStringList>("shown");
  // Folders come first, sorted without regard to case: archive, link-to-shows, Shows.
  const QStringList folders{u"archive"_s, u"link-to-shows"_s, u"Shows"_s};
  QTest::newRow("*.set: folders first, then .set files in any case")
      << u"*.set|*.set"_s << 0
      << folders + QStringList{u"broken.set"_s, u"SPOT.SET"_s, u"wash.set"_s};
  QTest::newRow("the second filter entry picked: library files")
      << u"Definitions|*.set|Library files|*.r20"_s << 1 << folders + QStringList{u"lib.r20"_s};
  // A semicolon separates patterns within one entry, so both kinds show, again sorted without
  // regard to case.
  QTest::newRow("two patterns in one entry")
      << u"Both|*.set;*.r20"_s << 0
      << folders + QStringList{u"broken.set"_s, u"lib.r20"_s, u"SPOT.SET"_s, u"wash.set"_s};
  QTest::newRow("no filter: every file but the hidden one")
      << QString() << 0
      << folders + QStringList{u"broken.set"_s, u"lib.r20"_s, u"notes.txt"_s, u"SPOT.SET"_s,
                               u"wash.set"_s};
}

void TestFileChooser::listShowsFoldersAndTheFilesTheFilterLets() {
  QFETCH(QString, filter);
  QFETCH(int, entry);
  QFETCH(QStringList, shown);
  auto d = Open(false, filter);
  QVERIFY(ShowAndActivate(*d));
  // The list is filled after the dialog is shown, so this retries until Listed() reports true.
  QTRY_VERIFY(d->Listed());
  // Changing the entry after the first listing makes the list refill, hence the retried comparison
  // below.
  FilterBox(*d)->setCurrentIndex(entry);
  // The link is known for a folder once its details arrive.
  QTRY_COMPARE(ShownNames(*d), shown);
  // Waits for the last row's column 3 (the modified time) so that the detail checks below see
  // finished rows.
  QTRY_VERIFY(!ItemNamed(*d, shown.last())->text(3).isEmpty());
  // What the name box completes is what the list shows.
  QCOMPARE(static_cast<QStringListModel*>(NameBox(*d)->completer()->model())->stringList(), shown);
  const QTreeWidgetItem* folder = ItemNamed(*d, u"Shows"_s);
  // Column 1 is the kind and column 2 the size; a folder has no size.
  QCOMPARE(folder->text(1), u"文件夹"_s);
  QVERIFY(folder->text(2).isEmpty());
  // Null in the row whose filter admits only library files, so these checks are skipped there.
  if (const QTreeWidgetItem* wash = ItemNamed(*d, u"wash.set"_s)) {
    QCOMPARE(wash->text(1), u"SET 文件"_s);
    // The expected text comes from the dialog's own locale, one decimal, base 1024: 2358 / 1024 ≈
    // 2.3.
    QCOMPARE(wash->text(2),
             d->locale().formattedDataSize(2358, 1, QLocale::DataSizeTraditionalFormat));
    // Local modification time, to the minute.
    QCOMPARE(
        wash->text(3),
        QFileInfo(dir_.filePath(u"wash.set"_s)).lastModified().toString(u"yyyy-MM-dd HH:mm"_s));
  }
  // The status label stays hidden when nothing went wrong.
  QVERIFY(Status(*d)->isHidden());
}

void TestFileChooser::typedNameIsChosen_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("suffix");
  // For "save", a suffix is added only when the name has no dot, so "Spot.16" and "new.SET" stay
  // as typed.
  QTest::addColumn<QString>("typed");     // %1 stands for the folder, ~ for the home folder
  QTest::addColumn<QString>("chosen");    // the same
  QTest::addColumn<QString>("question");  // the replace question asked, if any
  QTest::newRow("save: a bare name gets the suffix")
      << true << u"set"_s << u"new"_s << u"%1/new.set"_s << QString();
  QTest::newRow("save: a name with an extension is kept")
      << true << u"set"_s << u"new.SET"_s << u"%1/new.SET"_s << QString();
  QTest::newRow("save: a dot inside the name counts as an extension")
      << true << u"set"_s << u"Spot.16"_s << u"%1/Spot.16"_s << QString();
  QTest::newRow("save: no suffix asked, none added")
      << true << QString() << u"plain"_s << u"%1/plain"_s << QString();
  QTest::newRow("open: no suffix is added")
      << false << u"set"_s << u"wash"_s << u"%1/wash"_s << QString();
  QTest::newRow("open: a name that does not exist is the program's to refuse")
      << false << QString() << u"missing.set"_s << u"%1/missing.set"_s << QString();
  // The replace question is asked about the name after the suffix is added: "wash" becomes
  // wash.set, which exists.
  QTest::newRow("save: a file that exists once the suffix is added is asked about")
      << true << u"set"_s << u"wash"_s << u"%1/wash.set"_s << u"“wash.set”已存在。\n要替换它吗？"_s;
  QTest::newRow("save: in a subfolder, typed with its folder")
      << true << u"set"_s << u"Shows/inside"_s << u"%1/Shows/inside.set"_s
      << u"“inside.set”已存在。\n要替换它吗？"_s;
  QTest::newRow("open: a whole path elsewhere")
      << false << QString() << u"%1/archive/old.set"_s << u"%1/archive/old.set"_s << QString();
  // Only %1 is replaced in the typed text, so the dialog itself must expand ~ to the home folder.
  QTest::newRow("save: ~ is the home folder")
      << true << u"set"_s << u"~/mine"_s << u"~/mine.set"_s << QString();
}

// Typed into the name box, then Return: the dialog closes with that name, after the
// question about replacing a file where there is one (answered yes).
void TestFileChooser::typedNameIsChosen() {
  QFETCH(bool, save);
  QFETCH(QString, suffix);
  QFETCH(QString, typed);
  QFETCH(QString, chosen);
  QFETCH(QString, question);
  // Builds the expected path; a leading ~ becomes QDir::homePath().
  const auto expand = [&](QString text) {
    text.replace(u"%1"_s, dir_.path());
    if (text.startsWith(u'~')) text = QDir::homePath() + text.mid(1);
    return text;
  };
  auto d = Open(save, u"*.set|*.set"_s, suffix);
  QVERIFY(ShowAndActivate(*d));
  QTRY_VERIFY(d->Listed());
  QStringList asked;
  // The replace question is modal and runs its own event loop. This timer fires inside that loop
  // every 10 ms, records the question and answers Yes.
  QTimer answer;
  answer.setInterval(10);
  connect(&answer, &QTimer::timeout, this, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      asked << box->text();
      box->button(QMessageBox::Yes)->click();
    }
  });
  answer.start();
  QSignalSpy finished(d.get(), &QDialog::finished);
  QLineEdit* name = NameBox(*d);
  // The dialog must put the focus in the name box by itself when it opens.
  QCOMPARE(QApplication::focusWidget(), name);
  name->setText(QString(typed).replace(u"%1"_s, dir_.path()));
  QTest::keyClick(name, Qt::Key_Return);
  // Retried, because the answer to the question arrives through the timer.
  QTRY_COMPARE(finished.count(), 1);
  QCOMPARE(d->result(), int(QDialog::Accepted));
  QCOMPARE(d->ChosenPath(), expand(chosen));
  // Compared with an empty list when no question is expected, so a question asked anyway fails the
  // row.
  QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
}

void TestFileChooser::typedFolderIsEntered_data() {
  QTest::addColumn<QString>("typed");   // %1 stands for the folder
  QTest::addColumn<QString>("folder");  // where the dialog is then, empty: where it was
  QTest::addColumn<QString>("status");  // what it says
  QTest::newRow("a listed folder") << u"Shows"_s << u"%1/Shows"_s << QString();
  QTest::newRow("a listed folder with a slash") << u"archive/"_s << u"%1/archive"_s << QString();
  QTest::newRow("a link to a folder") << u"link-to-shows"_s << u"%1/link-to-shows"_s << QString();
  QTest::newRow("a whole path") << u"%1/Shows"_s << u"%1/Shows"_s << QString();
  // PARENT is replaced by dir_'s parent path below.
  QTest::newRow("the folder above") << u".."_s << u"PARENT"_s << QString();
  QTest::newRow("a folder that is not there, with a slash")
      << u"nothere/"_s << QString() << u"找不到文件夹“%1/nothere”"_s;
}

void TestFileChooser::typedFolderIsEntered() {
  QFETCH(QString, typed);
  QFETCH(QString, folder);
  QFETCH(QString, status);
  typed.replace(u"%1"_s, dir_.path());
  folder.replace(u"%1"_s, dir_.path());
  folder.replace(u"PARENT"_s, QFileInfo(dir_.path()).path());
  status.replace(u"%1"_s, dir_.path());
  // A save dialog with a suffix: a typed folder is still entered, not chosen with .set added.
  auto d = Open(true, u"*.set|*.set"_s, u"set"_s);
  QVERIFY(ShowAndActivate(*d));
  QTRY_VERIFY(d->Listed());
  QSignalSpy finished(d.get(), &QDialog::finished);
  NameBox(*d)->setText(typed);
  QTest::keyClick(NameBox(*d), Qt::Key_Return);
  // An empty expected folder means the dialog stays where it was, shows the status and keeps the
  // typed text.
  if (folder.isEmpty()) {
    QTRY_COMPARE(Status(*d)->text(), status);
    QCOMPARE(d->Folder(), dir_.path());
    QCOMPARE(NameBox(*d)->text(), typed);
  } else {
    // Otherwise the dialog moves, clears the name box and lists the new folder again.
    QTRY_COMPARE(d->Folder(), folder);
    QVERIFY(NameBox(*d)->text().isEmpty());
    QTRY_VERIFY(d->Listed());
  }
  // Entering a folder or failing to never closes the dialog.
  QCOMPARE(finished.count(), 0);  // still open
}

void TestFileChooser::listKeysEnterFoldersAndTakeFiles_data() {
  QTest::addColumn<bool>("doubleClick");  // else the arrow keys and Return
  QTest::newRow("Return") << false;
  QTest::newRow("double-click") << true;
}

// In the list, Return or a double-click enters a folder and takes a file.
void TestFileChooser::listKeysEnterFoldersAndTakeFiles() {
  QFETCH(bool, doubleClick);
  auto d = Open(false, u"*.set|*.set"_s);
  QVERIFY(ShowAndActivate(*d));
  QTRY_VERIFY(d->Listed());
  QSignalSpy finished(d.get(), &QDialog::finished);
  QTreeWidget* list = List(*d);
  const auto pick = [&](const QString& name) {
    QTreeWidgetItem* item = ItemNamed(*d, name);
    QVERIFY(item);
    if (doubleClick) {
      // A single click first makes the item current, as a real double-click does, before the
      // double-click itself.
      const QPoint at = list->visualItemRect(item).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
      // The focus and the current item are set directly, so that Return acts on this item.
      list->setFocus();
      list->setCurrentItem(item);
      QTest::keyClick(list, Qt::Key_Return);
    }
  };
  pick(u"Shows"_s);
  // The folder changes at once, but the listing follows later; hence the retry on the next line.
  QCOMPARE(d->Folder(), dir_.path() + u"/Shows"_s);
  QCOMPARE(finished.count(), 0);
  // Only inside.set matches *.set in Shows.
  QTRY_COMPARE(ShownNames(*d), QStringList{u"inside.set"_s});
  pick(u"inside.set"_s);
  QTRY_COMPARE(finished.count(), 1);
  QCOMPARE(d->result(), int(QDialog::Accepted));
  QCOMPARE(d->ChosenPath(), dir_.path() + u"/Shows/inside.set"_s);
}

// Typing in the name box offers the listed names that begin so, and only those; Return
// answers at once.
void TestFileChooser::completerOffersOnlyListedNames() {
  auto d = Open(true, u"*.set|*.set"_s, u"set"_s);
  QVERIFY(ShowAndActivate(*d));
  QTRY_VERIFY(d->Listed());
  // Waits for wash.set's details, as in the listing test, before typing.
  QTRY_VERIFY(!ItemNamed(*d, u"wash.set"_s)->text(3).isEmpty());
  QLineEdit* name = NameBox(*d);
  QTest::keyClicks(name, u"w"_s);
  QCompleter* completer = name->completer();
  QTRY_VERIFY(completer->popup()->isVisible());
  // Of the listed names only wash.set begins with "w".
  QCOMPARE(completer->completionCount(), 1);
  QCOMPARE(completer->currentCompletion(), u"wash.set"_s);
  // Nothing listed begins with a slash: a typed path offers nothing.
  name->clear();
  QTest::keyClicks(name, u"/pro"_s);
  QCOMPARE(completer->completionCount(), 0);

  // Return while the completions show: an entry picked in them is taken (a folder is
  // entered); none picked, the name typed is.
  QSignalSpy finished(d.get(), &QDialog::finished);
  name->clear();
  // "sho" offers "Shows", so the matching ignores case.
  QTest::keyClicks(name, u"sho"_s);
  QTRY_VERIFY(completer->popup()->isVisible());
  // Down picks the first completion; Return in the popup then acts on it.
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  QCOMPARE(d->Folder(), dir_.path() + u"/Shows"_s);
  QVERIFY(!completer->popup()->isVisible());
  QTRY_VERIFY(d->Listed());
  // Nothing is picked this time, so Return takes the typed "ins" and the save suffix makes it
  // ins.set. That file does not exist, so no question is asked.
  QTest::keyClicks(name, u"ins"_s);
  QTRY_VERIFY(completer->popup()->isVisible());
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  QTRY_COMPARE(finished.count(), 1);
  QCOMPARE(d->ChosenPath(), dir_.path() + u"/Shows/ins.set"_s);
}

void TestFileChooser::cancelChoosesNothing_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Escape in the name box") << u"escape name"_s;
  QTest::newRow("Escape in the list") << u"escape list"_s;
  QTest::newRow("the Cancel button") << u"cancel"_s;
  QTest::newRow("the window closed") << u"close"_s;
}

void TestFileChooser::cancelChoosesNothing() {
  QFETCH(QString, how);
  // A name is offered, to show that a cancel still returns no path.
  auto d = Open(false, u"*.set|*.set"_s, QString(), u"wash.set"_s);
  QVERIFY(ShowAndActivate(*d));
  QSignalSpy finished(d.get(), &QDialog::finished);
  if (how == u"escape name"_s) {
    QTest::keyClick(NameBox(*d), Qt::Key_Escape);
  } else if (how == u"escape list"_s) {
    List(*d)->setFocus();
    QTest::keyClick(List(*d), Qt::Key_Escape);
  } else if (how == u"cancel"_s) {
    QTest::mouseClick(d->findChild<QPushButton*>(u"cancelButton"_s), Qt::LeftButton);
  } else {
    // Closing the window rejects the dialog like the other three ways.
    d->close();
  }
  QTRY_COMPARE(finished.count(), 1);
  QCOMPARE(d->result(), int(QDialog::Rejected));
  QVERIFY(d->ChosenPath().isEmpty());
}

// The keyboard starts at the name, offered whole and selected; Tab goes to the list, the
// filter, then the buttons. Every control has a Chinese name for a screen reader.
void TestFileChooser::keyboardOrderStartsAtTheName() {
  // The offered name is shown whole and selected, so typing replaces it.
  auto d = Open(true, u"*.set|*.set"_s, u"set"_s, u"LEDPAR6"_s);
  QVERIFY(ShowAndActivate(*d));
  QLineEdit* name = NameBox(*d);
  QCOMPARE(QApplication::focusWidget(), name);
  QCOMPARE(name->text(), u"LEDPAR6"_s);
  QCOMPARE(name->selectedText(), u"LEDPAR6"_s);
  // Eight Tab presses go all the way round, ending back at the name box.
  const QStringList order{u"entryList"_s, u"filterBox"_s, u"acceptButton"_s, u"cancelButton"_s,
                          u"sidebar"_s,   u"pathEdit"_s,  u"upButton"_s,     u"nameEdit"_s};
  for (const QString& next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), next);
  }
  // True when the text holds a character in the CJK Unified Ideographs block.
  const auto chinese = [](const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
  };
  for (QWidget* control : d->findChildren<QWidget*>()) {
    // Only controls that take focus and are visible within the dialog need a name.
    if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(d.get())) continue;
    if (control->parentWidget() != d.get() &&
        !qobject_cast<QDialogButtonBox*>(control->parentWidget()))
      continue;  // parts of a control (a list's viewport)
    QVERIFY2(chinese(control->accessibleName()), qPrintable(control->objectName()));
  }
  QCOMPARE(d->windowTitle(), u"保存配置文件"_s);
}

// A stick mounted for the user is a place of the sidebar; a click lists it.
void TestFileChooser::sidebarReachesMountedMedia() {
  // Falls back to the home folder's last part when USER is unset.
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = QFileInfo(QDir::homePath()).fileName();
  // The process id in the name keeps concurrent runs from sharing the folder.
  const QString stick =
      u"/media/%1/varek-chooser-%2"_s.arg(user).arg(QCoreApplication::applicationPid());
  if (!QDir().mkpath(stick)) QSKIP("cannot make a folder below /media (not root?)");
  // Removes the folder on every way out, QSKIP and failed checks included. Declared before the
  // mount, it is destroyed after it, so rmdir sees an empty folder.
  struct Cleanup {
    QString folder;
    ~Cleanup() { QDir().rmdir(folder); }
  } cleanup{stick};
  testsupport::FuseImageMount mount(stick, testsupport::FuseImageMount::Kind::Fat);
  // Skips with the mount's own reason when no image could be mounted.
  if (!mount.Mounted()) QSKIP(qPrintable(mount.Reason()));
  QVERIFY(WriteFile(stick + u"/STICK.SET"_s, "on the stick"));

  auto d = Open(false, u"*.set|*.set"_s);
  QVERIFY(ShowAndActivate(*d));
  auto* sidebar = d->findChild<QListWidget*>(u"sidebar"_s);
  QStringList places;
  for (int k = 0; k < sidebar->count(); ++k) places.append(sidebar->item(k)->text());
  // The first two places are fixed: the computer, then the home folder.
  QCOMPARE(places.mid(0, 2), (QStringList{u"计算机"_s, u"主文件夹"_s}));
  // The stick appears under its folder's name.
  QVERIFY2(places.contains(QFileInfo(stick).fileName()), qPrintable(places.join(u", "_s)));
  const auto click = [&](const QString& place) {
    // value(0) gives null when nothing matches, so the QVERIFY below fails instead of crashing.
    QListWidgetItem* item = sidebar->findItems(place, Qt::MatchExactly).value(0);
    QVERIFY(item);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualItemRect(item).center());
  };
  click(QFileInfo(stick).fileName());
  // The folder changes on the click; its contents are listed later.
  QCOMPARE(d->Folder(), stick);
  QTRY_COMPARE(ShownNames(*d), QStringList{u"STICK.SET"_s});
  click(u"计算机"_s);
  QCOMPARE(d->Folder(), u"/"_s);
  // The root folder is listed with the same filter; usr is a folder, so it shows.
  QTRY_VERIFY(ShownNames(*d).contains(u"usr"_s));
  click(u"主文件夹"_s);
  // Compared with the cleaned home path, so a trailing slash in HOME does not matter.
  QCOMPARE(d->Folder(), QDir::cleanPath(QDir::homePath()));
  // The dialog is declared last, so it is destroyed before the mount and the folder are removed.
  d->reject();
}

// Creates the QApplication and runs each private slot, once per _data row where there is one.
QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
