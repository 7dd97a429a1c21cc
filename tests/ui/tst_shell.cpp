// The shell around the editor: start-up through the splash, the help window, the
// home-page links, the file-dialog component, the warning box and Exit.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "common_dialog.h"
#include "file_chooser.h"
#include "fixture_record.h"
#include "form1.h"
#include "form_help.h"
#include "fpage.h"
#include "homepage.h"
#include "message_box.h"
#include "module1.h"

using namespace Qt::StringLiterals;

namespace {

// Runs check on the first modal dialog of type T that opens while action runs; the
// check must close the dialog. Fails if none opens.
template <typename T>
void WithModal(const std::function<void()>& action, const std::function<void(T*)>& check) {
  // Set by the poll lambda once a T dialog is found, and checked after action returns, because a
  // dialog that never opens leaves no other trace.
  bool seen = false;
  QTimer poll;
  // The timer keeps firing inside the nested event loop that a modal dialog runs while action
  // blocks, so check runs while the dialog is still open; polling every 10 ms keeps that wait
  // short.
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      // Stopping before check means a check that spins its own events cannot run a second time for
      // the same dialog.
      poll.stop();
      seen = true;
      check(dialog);
    }
  });
  poll.start();
  action();
  // Needed when no dialog opened, so the timer cannot fire later during another test.
  poll.stop();
  QVERIFY2(seen, "no modal dialog opened");
}

// Collects every top-level Form_help, visible or hidden; the help tests count them and cleanup
// deletes them.
QList<Form_help*> HelpWindows() {
  QList<Form_help*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* help = dynamic_cast<Form_help*>(widget)) found.append(help);
  return found;
}

// Every window the program shows is a top-level widget without parent.
QList<QWidget*> VisibleWindows() {
  QList<QWidget*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && !widget->parentWidget()) found.append(widget);
  return found;
}

// QColor::rgb() reports alpha as opaque, so only the red, green and blue channels are compared.
bool SamePixel(const QImage& a, const QImage& b, QPoint at) {
  return a.pixelColor(at).rgb() == b.pixelColor(at).rgb();
}

}  // namespace

// QtTest runs the private slots in their declared order and calls cleanup after each one.
class TestShell : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup();

  void messageTexts();
  void fieldErrorMessages_data();
  void fieldErrorMessages();
  void warningBoxShowsTheReasonAsDetails();
  void warningBoxLooksAsTheCommandsNeed();

  void nameFiltersFromPipeForm_data();
  void nameFiltersFromPipeForm();
  void scriptedDialogAnswersAndCancel();
  void realSaveDialogIsConfiguredAndAddsNoExtension();
  void realOpenDialogCancelIsAFailure();

  void homePageLinksGoThroughTheOpener();

  void splashWindowLooksAsSpecified();
  void startUpShowsTheSplashThenTheEditorAfterTheSplashIsGone();
  void closingTheSplashEarlyOpensNoEditor();

  void helpWindowLooksAsSpecified();
  void helpTextFollowsTheTable();
  void helpTwiceGivesOneWindow();
  void helpReopenedStartsAtTheTop();
  void helpKeepsRunningAfterTheEditorCloses();

  // Last: ending the program leaves the event loops of this process finished.
  void exitWithHelpOpenEndsTheProgram();
};

// Restores the state every test assumes: hooks unset, no remembered folder, and no help, editor or
// splash window left over from the previous test.
void TestShell::cleanup() {
  SetWarningMessageHook({});
  CommonDialog::SetHook({});
  // Without this, a folder chosen in one test would become the starting folder of the next dialog
  // in another test.
  CommonDialog::ForgetLastFolder();
  SetUrlOpener({});
  SetStartupObserver({});
  // HelpWindows returns a copied list, so deleting windows does not disturb the loop.
  for (Form_help* help : HelpWindows()) delete help;
  if (Form1* editor = EditorWindow()) delete editor;
  if (fpage* splash = SplashWindow()) delete splash;
}

void TestShell::messageTexts() {
  // The stored messages separate their two lines with CRLF; the warning box shows them with LF, as
  // warningBoxLooksAsTheCommandsNeed checks.
  QCOMPARE(CannotSaveMessage(), u"无法保存文件\r\n请再试"_s);
  QCOMPARE(CannotOpenMessage(), u"无法打开文件\r\n请再试"_s);
}

void TestShell::fieldErrorMessages_data() {
  // The field goes in as an int and is cast back to FieldError::Field in fieldErrorMessages.
  QTest::addColumn<int>("field");
  // Zero-based: index 6 appears as channel "07" and index 1 as macro "M2", always with two digits
  // or one after the letter.
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("editorMessage");
  QTest::addColumn<QString>("fileMessage");
  using F = FieldError::Field;
  QTest::newRow("ON value of channel 7 names the channel with two digits")
      << int(F::OnValue) << 6 << u"300"_s
      << u"通道 07 的 ON 值 \"300\" 超出 0~255 范围\r\n请修改后再试"_s
      << u"无法打开文件\r\n通道 07 的 ON 值 \"300\" 超出 0~255 范围"_s;
  // In the editor an attribute error means nothing was selected, so the text is not quoted; from a
  // file, the bad number 45 is quoted.
  QTest::newRow("attribute: none selected in the editor, a bad number in a file")
      << int(F::Attribute) << 41 << u"45"_s << u"通道 42 未选择属性\r\n请修改后再试"_s
      << u"无法打开文件\r\n通道 42 的属性值 45 无效"_s;
  QTest::newRow("channel type from a file")
      << int(F::ChannelType) << 0 << u"3"_s << u"通道 01 的类型值 3 无效\r\n请修改后再试"_s
      << u"无法打开文件\r\n通道 01 的类型值 3 无效"_s;
  QTest::newRow("macro channel names the macro")
      << int(F::MacroChannel) << 1 << u"300"_s
      << u"宏 M2 的通道 \"300\" 超出 0~255 范围\r\n请修改后再试"_s
      << u"无法打开文件\r\n宏 M2 的通道 \"300\" 超出 0~255 范围"_s;
  QTest::newRow("macro value") << int(F::MacroValue) << 2 << u"-1"_s
                               << u"宏 M3 的值 \"-1\" 超出 0~255 范围\r\n请修改后再试"_s
                               << u"无法打开文件\r\n宏 M3 的值 \"-1\" 超出 0~255 范围"_s;
  QTest::newRow("macro switch value from a file")
      << int(F::MacroEnabled) << 0 << u"7"_s << u"宏 M1 的开关值 7 无效\r\n请修改后再试"_s
      << u"无法打开文件\r\n宏 M1 的开关值 7 无效"_s;
  QTest::newRow("negative channel count from a file")
      << int(F::Channels) << 0 << u"-3"_s << u"通道数 -3 无效\r\n请修改后再试"_s
      << u"无法打开文件\r\n通道数 -3 无效"_s;
  QTest::newRow("line break in the name")
      << int(F::Name) << 0 << u"A\rB"_s << u"名称中含有换行符\r\n请修改后再试"_s
      << u"无法打开文件\r\n名称中含有换行符"_s;
}

// Each error yields two messages: the editor's, ending with a request to change and retry, and the
// file's, which starts with the cannot-open line instead.
void TestShell::fieldErrorMessages() {
  QFETCH(int, field);
  QFETCH(int, index);
  QFETCH(QString, text);
  QFETCH(QString, editorMessage);
  QFETCH(QString, fileMessage);
  const FieldError error{static_cast<FieldError::Field>(field), index, text};
  QCOMPARE(FieldErrorMessage(error), editorMessage);
  QCOMPARE(InvalidFileMessage(error), fileMessage);
}

void TestShell::warningBoxLooksAsTheCommandsNeed() {
  QWidget parent;
  // ShowWarningMessage blocks until the OK click in the check closes the box; only then does
  // WithModal return.
  WithModal<QMessageBox>([&] { ShowWarningMessage(&parent, CannotSaveMessage()); },
                         [](QMessageBox* box) {
                           QCOMPARE(box->windowTitle(), u"出错"_s);
                           QCOMPARE(box->icon(), QMessageBox::Warning);
                           QCOMPARE(box->standardButtons(), QMessageBox::Ok);
                           QCOMPARE(box->buttons().size(), 1);
                           // Shown as two lines; no stray CR glyph.
                           QCOMPARE(box->text(), u"无法保存文件\n请再试"_s);
                           // Clicking OK is what ends the box's modal loop; without it the test
                           // would hang.
                           QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                         });

  // With the hook in place the box is not shown; the hook sees the text as given.
  QString seen;
  QWidget* seenParent = nullptr;
  // With a hook installed no box opens, so this call needs no WithModal.
  SetWarningMessageHook([&](QWidget* p, const QString& text) {
    seenParent = p;
    seen = text;
  });
  ShowWarningMessage(&parent, CannotOpenMessage());
  // The hook receives the CRLF text unchanged, while the box displayed it with LF.
  QCOMPARE(seen, u"无法打开文件\r\n请再试"_s);
  QCOMPARE(seenParent, &parent);
}

// A file error's reason goes into the box's detailed text ("Show Details..."); the two
// lines stay as they are.
void TestShell::warningBoxShowsTheReasonAsDetails() {
  QWidget parent;
  const QString reason = u"write: No space left on device"_s;
  WithModal<QMessageBox>([&] { ShowWarningMessage(&parent, CannotSaveMessage(), reason); },
                         [&](QMessageBox* box) {
                           QCOMPARE(box->text(), u"无法保存文件\n请再试"_s);
                           QCOMPARE(box->detailedText(), reason);
                           QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                         });
  // The damaged-file message also takes a reason; here only the two displayed lines are checked.
  WithModal<QMessageBox>([&] { ShowWarningMessage(&parent, MayBeDamagedMessage(), reason); },
                         [&](QMessageBox* box) {
                           QCOMPARE(box->text(), u"无法保存文件\n文件可能已损坏"_s);
                           QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                         });
  // A plain hook still sees the two lines.
  QString seen;
  // The hook is cleared again here, before the comparison, rather than left for cleanup.
  SetWarningMessageHook([&](QWidget*, const QString& text) { seen = text; });
  ShowWarningMessage(&parent, CannotSaveMessage(), reason);
  SetWarningMessageHook({});
  QCOMPARE(seen, CannotSaveMessage());
}

// Pipe form alternates description and pattern, so "Text|*.txt|All|*.*" gives two entries; ';'
// between patterns becomes a space inside the parentheses, and an empty filter gives no entries.
void TestShell::nameFiltersFromPipeForm_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("one entry whose description is its pattern")
      << u"*.r20|*.r20"_s << QStringList{u"*.r20 (*.r20)"_s};
  QTest::newRow("two entries") << u"Text|*.txt|All|*.*"_s
                               << QStringList{u"Text (*.txt)"_s, u"All (*.*)"_s};
  QTest::newRow("several patterns in one entry")
      << u"Pictures|*.png;*.jpg"_s << QStringList{u"Pictures (*.png *.jpg)"_s};
  QTest::newRow("no filter") << QString() << QStringList{};
}

void TestShell::nameFiltersFromPipeForm() {
  QFETCH(QString, filter);
  QFETCH(QStringList, expected);
  QCOMPARE(CommonDialog::NameFilters(filter), expected);
}

// The hook stands in for the real file dialog: its optional answer is the chosen name, and nullopt
// means the user cancelled.
void TestShell::scriptedDialogAnswersAndCancel() {
  QList<CommonDialog::Request> requests;
  std::optional<QString> answer = u"/tmp/chosen.set"_s;
  // Every request is recorded so the test can check what the dialog was asked to show.
  CommonDialog::SetHook([&](const CommonDialog::Request& request) {
    requests.append(request);
    return answer;
  });

  CommonDialog dialog;
  dialog.DialogTitle = u"保存配置文件"_s;
  dialog.Filter = u"*.set|*.set"_s;
  dialog.FileName = u"User"_s;
  dialog.CancelError = true;
  // Returns true and replaces FileName with the hook's answer.
  QVERIFY(dialog.ShowSave());
  QCOMPARE(dialog.FileName, u"/tmp/chosen.set"_s);
  QCOMPARE(requests.size(), 1);
  QVERIFY(requests[0].save);
  QCOMPARE(requests[0].title, u"保存配置文件"_s);
  QCOMPARE(requests[0].filter, u"*.set|*.set"_s);
  QCOMPARE(requests[0].fileName, u"User"_s);

  // A cancel is a failure while CancelError is set; the name stays as it was.
  answer = std::nullopt;
  dialog.FileName = u"kept"_s;
  // ShowOpen sends a request with save false; the cancel leaves FileName as it was.
  QVERIFY(!dialog.ShowOpen());
  QVERIFY(!requests.last().save);
  QCOMPARE(dialog.FileName, u"kept"_s);

  // Without CancelError a cancel comes back as success with an empty name.
  dialog.CancelError = false;
  // The same cancel now counts as success, and FileName is cleared.
  QVERIFY(dialog.ShowOpen());
  QVERIFY(dialog.FileName.isEmpty());
}

void TestShell::realSaveDialogIsConfiguredAndAddsNoExtension() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // A file chosen earlier in the run makes its folder the one the next dialog opens in.
  CommonDialog::SetHook(
      [&](const CommonDialog::Request&) { return std::optional(dir.filePath(u"earlier.set"_s)); });
  // This open, answered by the hook, makes dir the remembered folder; the Folder comparison inside
  // the check depends on it.
  QVERIFY(CommonDialog().ShowOpen());
  // Cleared so that the next ShowSave shows the real FileChooser.
  CommonDialog::SetHook({});

  QWidget parent;
  CommonDialog dialog(&parent);
  dialog.DialogTitle = u"生成灯库文件"_s;
  dialog.Filter = u"*.r20|*.r20"_s;
  dialog.FileName = u"Wash7"_s;
  dialog.CancelError = true;

  bool shown = false;
  // shown receives ShowSave's result only after the check has closed the dialog.
  WithModal<FileChooser>([&] { shown = dialog.ShowSave(); },
                         [&](FileChooser* box) {
                           // A failed check below leaves no dialog waiting.
                           struct CloseOnFailure {
                             FileChooser* box;
                             // Runs when the lambda returns, including the early return a failed
                             // QCOMPARE makes, so the dialog is rejected and ShowSave returns
                             // instead of blocking the test.
                             ~CloseOnFailure() {
                               if (QTest::currentTestFailed()) box->reject();
                             }
                           } closeOnFailure{box};
                           QCOMPARE(box->windowTitle(), u"生成灯库文件"_s);
                           QVERIFY(box->SavesFile());
                           auto* filters = box->findChild<QComboBox*>(u"filterBox"_s);
                           QVERIFY(filters);
                           QCOMPARE(filters->count(), 1);
                           QCOMPARE(filters->itemText(0), u"*.r20 (*.r20)"_s);
                           // No default suffix, so a name typed without an extension stays as
                           // typed, as the comparison after the dialog checks.
                           QVERIFY(box->DefaultSuffix().isEmpty());
                           QCOMPARE(box->parentWidget(), &parent);
                           QCOMPARE(box->Folder(), dir.path());
                           // The offered name, in that folder, where the keyboard is.
                           auto* name = box->findChild<QLineEdit*>(u"nameEdit"_s);
                           QVERIFY(name);
                           QCOMPARE(name->text(), u"Wash7"_s);
                           QCOMPARE(box->focusWidget(), name);
                           // The user types a name without extension, and Return.
                           QTest::keyClicks(name, u"plain"_s);
                           QTest::keyClick(name, Qt::Key_Return);
                         });
  QVERIFY(shown);
  QCOMPARE(dialog.FileName, dir.filePath(u"plain"_s));
  QVERIFY(!QFileInfo::exists(dialog.FileName));  // choosing a name writes nothing
}

void TestShell::realOpenDialogCancelIsAFailure() {
  CommonDialog dialog;
  dialog.DialogTitle = u"打开配置文件"_s;
  dialog.Filter = u"*.set|*.set"_s;
  dialog.CancelError = true;
  // Starts true, so a false afterwards can only come from ShowOpen.
  bool shown = true;
  WithModal<FileChooser>([&] { shown = dialog.ShowOpen(); },
                         [](FileChooser* box) {
                           // Recorded before Escape closes the dialog and verified afterwards, so
                           // a failed check cannot leave the dialog open.
                           const bool titled = box->windowTitle() == u"打开配置文件"_s;
                           const bool opens = !box->SavesFile();
                           // Escape in the name box cancels.
                           QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
                           QVERIFY(box->isHidden());
                           QVERIFY(titled);
                           QVERIFY(opens);
                         });
  QVERIFY(!shown);
  // The cancelled open leaves the unset name empty.
  QVERIFY(dialog.FileName.isEmpty());
}

void TestShell::homePageLinksGoThroughTheOpener() {
  QList<QUrl> opened;
  // The opener replaces real URL opening and records each address.
  SetUrlOpener([&](const QUrl& url) { opened.append(url); });
  OpenHomePage();
  OpenHomePageIndex();
  QCOMPARE(opened.size(), 2);
  // kHomePage is a character sequence with data() and size(); it is converted as Latin-1.
  const QString home = QString::fromLatin1(kHomePage.data(), qsizetype(kHomePage.size()));
  QCOMPARE(opened[0].toString(), home);
  // The index link is the home address followed by "/gb/index.htm".
  QCOMPARE(opened[1].toString(), home + u"/gb/index.htm"_s);
  // The address is a scheme and a host, nothing else.
  QVERIFY(opened[0].isValid());
  QVERIFY(opened[0].scheme() == u"http"_s || opened[0].scheme() == u"https"_s);
  QVERIFY(!opened[0].host().isEmpty());
  // With an empty path, appending "/gb/index.htm" gives exactly one slash between host and path.
  QVERIFY(opened[0].path().isEmpty());
}

void TestShell::splashWindowLooksAsSpecified() {
  int opened = 0;
  // The callback counts how often the splash asks for the editor; the splash is never shown here.
  auto* splash = new fpage([&] { ++opened; });
  QPointer<fpage> guard(splash);
  QCOMPARE(splash->windowTitle(), u"logo"_s);
  // The window's size equals the picture's, checked just below, so the picture can fill it
  // exactly.
  QCOMPARE(splash->size(), QSize(725, 165));
  QVERIFY(splash->windowIcon().isNull());
  const Qt::WindowFlags flags = splash->windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(splash->Timer1->isActive());  // enabled by the load handler
  QCOMPARE(splash->Timer1->interval(), 3000);
  QCOMPARE(splash->Timer1->timerType(), Qt::PreciseTimer);  // about 3 s, not up to 3.15

  // The picture fills the client area.
  const QImage shown = splash->grab().toImage();
  const QImage picture(u":/splash.png"_s);
  QCOMPARE(picture.size(), QSize(725, 165));
  // Opposite corners (0,0) and (724,164) prove the picture covers the whole 725×165 area, not just
  // part of it.
  for (const QPoint at : {QPoint(0, 0), QPoint(362, 90), QPoint(724, 164), QPoint(128, 20)})
    QVERIFY2(SamePixel(shown, picture, at), qPrintable(u"pixel %1,%2"_s.arg(at.x()).arg(at.y())));

  // Deleting it before the tick opens nothing.
  delete splash;
  // Deleting stops Timer1, so the callback never ran.
  QCOMPARE(opened, 0);
}

void TestShell::startUpShowsTheSplashThenTheEditorAfterTheSplashIsGone() {
  // A snapshot of the windows taken at each start-up step.
  struct Seen {
    StartupStep step;
    bool splashExists;
    bool splashVisible;
    int attributeEntries;  // of the editor's first row, -1 while there is no editor
  };
  QList<Seen> seen;
  SetStartupObserver([&](StartupStep step) {
    fpage* splash = SplashWindow();
    Form1* editor = EditorWindow();
    seen.append({step, splash != nullptr, splash && splash->isVisible(),
                 editor ? editor->Combo_att[0]->count() : -1});
  });

  // Set to a nonzero value so that Main's reset to 0 is visible.
  ChannelCount = 5;
  // Main takes the splash interval; a short one keeps the test quick, and the elapsed-time check
  // shows the editor appears no sooner.
  const int interval = 150;
  QElapsedTimer clock;
  clock.start();
  // Returns once the splash is shown; everything after happens in the events that QTRY_VERIFY
  // processes.
  Main(interval);
  QCOMPARE(ChannelCount, int16_t(0));
  QVERIFY(SplashWindow() && SplashWindow()->isVisible());
  QVERIFY(SplashWindow()->Timer1->isActive());
  // QTRY_VERIFY processes events until the condition holds or its timeout passes.
  QTRY_VERIFY(EditorWindow() && EditorWindow()->isVisible());
  QVERIFY(clock.elapsed() >= interval);

  QList<StartupStep> steps;
  for (const Seen& s : seen) steps.append(s.step);
  // The tick comes after the editor is built but before it loads, so the editor's building
  // overlaps the splash.
  const QList<StartupStep> expected = {StartupStep::SplashShown,   StartupStep::EditorBuilt,
                                       StartupStep::SplashTicked,  StartupStep::EditorLoading,
                                       StartupStep::EditorLoaded,  StartupStep::EditorShown};
  QCOMPARE(steps, expected);
  QVERIFY(seen[0].splashVisible);
  // Built while the splash shows, but its lists are filled only by the load handler.
  QVERIFY(seen[1].splashVisible);
  QCOMPARE(seen[1].attributeEntries, 0);
  // The tick arrives while the splash still shows.
  QVERIFY(seen[2].splashVisible);
  // The splash is deleted before the load handler runs.
  QVERIFY(!seen[3].splashExists);
  QCOMPARE(seen[3].attributeEntries, 0);
  // After the load handler the first row's attribute list holds 43 entries, up from 0.
  QCOMPARE(seen[4].attributeEntries, 43);
  QVERIFY(!SplashWindow());
  QCOMPARE(VisibleWindows(), QList<QWidget*>{EditorWindow()});
}

void TestShell::closingTheSplashEarlyOpensNoEditor() {
  QList<StartupStep> steps;
  SetStartupObserver([&](StartupStep step) { steps.append(step); });
  // A 60 s interval means the tick cannot arrive during this test, so only the close can end the
  // splash.
  Main(60000);
  QPointer<fpage> splash = SplashWindow();
  QVERIFY(splash);
  splash->close();
  // The QPointer clears once the closed splash is deleted.
  QTRY_VERIFY(!splash);
  // Deliver whatever the splash's end may have queued.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QVERIFY(!steps.contains(StartupStep::EditorLoading));
  // An editor may already exist, built while the splash showed, but it must not be shown.
  QVERIFY(!EditorWindow() || !EditorWindow()->isVisible());
}

void TestShell::helpWindowLooksAsSpecified() {
  Form_help* help = ShowHelpWindow();
  QVERIFY(help->isVisible());
  QCOMPARE(help->windowTitle(), u"帮助"_s);
  QCOMPARE(help->size(), QSize(795, 646));
  QVERIFY(!help->windowIcon().isNull());
  QVERIFY(!help->isModal());
  // Having no parent makes it a window of its own, which is what lets it outlive the editor in
  // helpKeepsRunningAfterTheEditorCloses.
  QVERIFY(!help->parentWidget());
  const Qt::WindowFlags flags = help->windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowCloseButtonHint);

  // Text1 starts at y = 76, directly below the 76-pixel-high banner.
  QCOMPARE(help->Text1->geometry(), QRect(4, 76, 789, 569));
  QVERIFY(help->Text1->isReadOnly());
  QCOMPARE(help->Text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(help->Text1->font().families().value(0), u"Arial"_s);
  QCOMPARE(help->Text1->font().pointSize(), 9);
  QVERIFY(!help->Text1->font().bold());
  // The box shows the text as lines.
  QString shown = help->Text1->toPlainText();
  QVERIFY(!shown.contains(u'\r'));
  // Equal after LF becomes CRLF, so HelpText uses CRLF line endings throughout.
  QCOMPARE(shown.replace(u"\n"_s, u"\r\n"_s), HelpText());

  // The banner sits at the top-left at its natural size.
  const QImage window = help->grab().toImage();
  const QImage banner(u":/help_banner.png"_s);
  QCOMPARE(banner.size(), QSize(794, 76));
  // (0,0) and (793,75) are the banner's corners, so it is drawn unscaled at the top-left.
  for (const QPoint at : {QPoint(0, 0), QPoint(30, 30), QPoint(793, 75), QPoint(476, 5)})
    QVERIFY2(SamePixel(window, banner, at), qPrintable(u"pixel %1,%2"_s.arg(at.x()).arg(at.y())));
}

void TestShell::helpTextFollowsTheTable() {
  const QString text = HelpText();
  QVERIFY(text.startsWith(u"\r\n"_s));
  QVERIFY(text.endsWith(u"\r\n"_s));
  // Equal counts mean every LF belongs to a CRLF pair.
  QCOMPARE(text.count(u'\n'), text.count(u"\r\n"_s));
  QStringList lines = text.split(u"\r\n"_s);
  // A text ending in CRLF splits into a trailing empty string; the leading CRLF likewise makes the
  // first line empty.
  QCOMPARE(lines.takeLast(), QString());  // after the final line break
  QCOMPARE(lines.size(), 54);
  QCOMPARE(lines[1], u" I. MENU INTRODUCTION"_s);
  QCOMPARE(lines[2], u"   (1) OPEN:"_s);
  QCOMPARE(lines[3], u"       Open the library Data-File (*.SET)."_s);
  QCOMPARE(lines[9], u"       The file can be used on \"VAR.EK lighting console\"."_s);
  QCOMPARE(lines[13], u"        Fixture Model Name, It consists of 1~8 character."_s);
  QCOMPARE(lines[19], u"        Choose the type of the fixture. (moving fixture / LED fixture)"_s);
  QCOMPARE(lines[31],
           u"        This value is used to make lamp of fixture ON, OFF and RESET fixture."_s);
  QCOMPARE(lines[33], u" III. UPGRADE OF THE PROGRAM"_s);
  // The blank lines between sections and items; a failure names the line one-based.
  for (const int empty : {0, 4, 7, 10, 14, 17, 20, 23, 26, 29, 32})
    QVERIFY2(lines[empty].isEmpty(), qPrintable(u"line %1"_s.arg(empty + 1)));
  // Both body lines are indented by exactly six spaces.
  for (const int body : {34, 35}) {
    QVERIFY(lines[body].startsWith(u"      "_s));
    QVERIFY(lines[body][6] != u' ');
  }
  QVERIFY(lines[34].contains(u"home page"_s) || lines[35].contains(u"HOME PAGE"_s));
  // Import and the undo keys follow, in the same layout.
  QCOMPARE(lines[37], u" IV. IMPORT FIXTURE"_s);
  QVERIFY(lines[39].contains(u"*.QXF"_s) && lines[39].contains(u"*.GDTF"_s));
  QVERIFY(lines[40].contains(u"*.R20"_s));
  QVERIFY(lines[43].startsWith(u"        Drop a"_s));
  QVERIFY(lines[46].contains(u"01-B, 11-A~20-B"_s));
  QCOMPARE(lines[48], u" V. KEYS"_s);
  QCOMPARE(lines[49], u"   (1) Ctrl+Z:"_s);
  QCOMPARE(lines[52], u"   (2) Ctrl+Shift+Z, Ctrl+Y:"_s);
  for (const int empty : {36, 41, 44, 47, 51})
    QVERIFY2(lines[empty].isEmpty(), qPrintable(u"line %1"_s.arg(empty + 1)));
}

// A second call returns the window already open instead of making another.
void TestShell::helpTwiceGivesOneWindow() {
  Form_help* first = ShowHelpWindow();
  Form_help* second = ShowHelpWindow();
  QCOMPARE(second, first);
  QCOMPARE(HelpWindows().size(), 1);
  QVERIFY(first->isVisible());
}

void TestShell::helpReopenedStartsAtTheTop() {
  QPointer<Form_help> help = ShowHelpWindow();
  // A fresh window puts the cursor at the start.
  QCOMPARE(help->Text1->textCursor().position(), 0);
  // The user reads on to the end (the whole text fits at this size, so the view
  // scrolls as far as it can), then closes the window.
  help->Text1->moveCursor(QTextCursor::End);
  QScrollBar* bar = help->Text1->verticalScrollBar();
  // Scrolls as far as the bar allows, which may be 0 when everything fits.
  bar->setValue(bar->maximum());
  QVERIFY(help->Text1->textCursor().position() > 0);
  help->close();
  QTRY_VERIFY(!help);  // closing unloads it

  // Closing deleted the old window, so this is a new one, which must start at the top again.
  help = ShowHelpWindow();
  QCOMPARE(help->Text1->textCursor().position(), 0);
  QCOMPARE(help->Text1->verticalScrollBar()->value(), 0);
  QCOMPARE(help->Text1->toPlainText().replace(u"\n"_s, u"\r\n"_s), HelpText());
  QCOMPARE(HelpWindows().size(), 1);
}

void TestShell::helpKeepsRunningAfterTheEditorCloses() {
  // A 1 ms splash lets the editor appear almost at once.
  Main(1);
  QTRY_VERIFY(EditorWindow() && EditorWindow()->isVisible());
  QPointer<Form1> editor = EditorWindow();
  // The editor's help action goes through the same single-window path, so triggering it again
  // keeps the count at 1.
  editor->help->trigger();
  QCOMPARE(HelpWindows().size(), 1);
  QPointer<Form_help> help = HelpWindows().first();
  QVERIFY(help->isVisible());
  editor->help->trigger();
  QCOMPARE(HelpWindows().size(), 1);

  editor->close();
  QTRY_VERIFY(!editor);  // the editor is unloaded ...
  QVERIFY(help);         // ... the help window is not, and still counts as open
  QVERIFY(help->isVisible());
  // WA_QuitOnClose still set: closing this last window is what can end the program.
  QVERIFY(help->testAttribute(Qt::WA_QuitOnClose));
  QCOMPARE(VisibleWindows(), QList<QWidget*>{help.data()});
}

void TestShell::exitWithHelpOpenEndsTheProgram() {
  Main(1);
  QTRY_VERIFY(EditorWindow() && EditorWindow()->isVisible());
  QPointer<Form1> editor = EditorWindow();
  editor->help->trigger();
  // The editor and the help window, both top-level.
  QCOMPARE(VisibleWindows().size(), 2);

  QEventLoop running;
  // A zero-delay shot runs only once running.exec() has started, so the program's exit reaches
  // this loop.
  QTimer::singleShot(0, editor.data(), [&] { editor->exit->trigger(); });
  // A fallback after 10 s: the loop ends with 99 and the comparison fails instead of the test
  // hanging.
  QTimer::singleShot(10000, &running, [&] { running.exit(99); });
  QCOMPARE(running.exec(), 0);  // the program's loop ends with code 0
  QVERIFY(VisibleWindows().isEmpty());
  // Hidden, not closed: no close handler ran (the editor would have unloaded itself).
  QVERIFY(editor);
}

// QTEST_MAIN creates the application and runs the slots in order; the exit test is last because it
// finishes the event loops.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
