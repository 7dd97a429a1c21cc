// Form1 as a document: the question before a changed definition is dropped, the title
// with its file and modified mark, the save dialogs' default suffixes, the keys that
// reach the commands, and the folder kept between runs.

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <deque>

#include "common_dialog.h"
#include "file_chooser.h"
#include "form_help.h"
#include "message_box.h"
#include "test_support.h"
#include "tst_form1_helpers.h"

using namespace Qt::StringLiterals;
using namespace form1_test;
using namespace testsupport;

namespace {

// Run as a child with this argument, the program prints where a file dialog starts.
constexpr char kPrintStartFolder[] = "--print-start-folder";

const QColor kFaultText(0xC0, 0x00, 0x00);

QString Wash7File() { return QFINDTESTDATA("../data/commands_wash7.set"); }

}  // namespace

class TestForm1Document : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void testsRunInATemporaryHome();
  // Before any other real dialog: it runs one in a forked child, and a fork while the
  // threads of an earlier dialog (its folder model's) hold a lock can hang the child.
  void typingABlockingFileNameKeepsTheDialogAlive();
  void saveFailingOnAFullFileSystemCancels_data();
  void saveFailingOnAFullFileSystemCancels();
  void titleFollowsOpenSaveEditsAndReset();
  void defaultSuffixInTheRealDialog_data();
  void defaultSuffixInTheRealDialog();
  void valueBoxesShowFaultsOnLeaving_data();
  void valueBoxesShowFaultsOnLeaving();
  void shortcutsRunTheMenuCommands();
  void f10OpensTheMenuBar();
  void escapeClosesTheHelpWindow();
  void countButtonsRepeatWhileHeld();
  void attributeListsShowEveryEntry();
  void lastFolderKeptAcrossARestart();
  // Last: Exit ends the program's event loops, and no modal loop runs after it.
  void discardingAsksOnlyWhenChanged_data();
  void discardingAsksOnlyWhenChanged();

 private:
  void Answer(std::optional<QString> answer) { answers_.push_back(std::move(answer)); }
  // A definition the user has typed: a name and two channels.
  void Edit(Form1& form);

  std::deque<std::optional<QString>> answers_;
  QList<CommonDialog::Request> requests_;
  QStringList messages_;
  QStringList questions_;
  SaveChoice choice_ = SaveChoice::Cancel;
  QTemporaryDir dir_;
};

void TestForm1Document::init() {
  ResetGlobals();
  answers_.clear();
  requests_.clear();
  messages_.clear();
  questions_.clear();
  QVERIFY(dir_.isValid());
  CommonDialog::SetHook([this](const CommonDialog::Request& request) -> std::optional<QString> {
    requests_.append(request);
    if (answers_.empty()) return std::nullopt;
    std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  SetWarningMessageHook([this](QWidget*, const QString& text) { messages_.append(text); });
  SetSaveQuestionHook([this](QWidget*, const QString& text) {
    questions_.append(text);
    return choice_;
  });
}

void TestForm1Document::cleanup() {
  CommonDialog::SetHook({});
  CommonDialog::ForgetLastFolder();
  SetWarningMessageHook({});
  SetSaveQuestionHook({});
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* help = dynamic_cast<Form_help*>(window)) delete help;
  QDir(dir_.path()).removeRecursively();
  QDir().mkpath(dir_.path());
}

void TestForm1Document::Edit(Form1& form) {
  QTest::keyClicks(form.Text2, u"Spot16"_s);
  PressPlus(form, 2);
  QTRY_VERIFY(form.isWindowModified());
}

void TestForm1Document::testsRunInATemporaryHome() {
  const passwd* user = ::getpwuid(::getuid());
  QVERIFY(user);
  const QString realHome = QString::fromLocal8Bit(user->pw_dir);
  const QString home = qEnvironmentVariable("HOME");
  QVERIFY2(home != realHome && !home.isEmpty(), qPrintable(home));
  QVERIFY2(home.startsWith(QDir::tempPath() + u'/'), qPrintable(home));
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    QVERIFY2(qEnvironmentVariable(name).startsWith(home + u'/'), name);
  QVERIFY(CommonDialog::SettingsFilePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

void TestForm1Document::discardingAsksOnlyWhenChanged_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("changed");
  QTest::addColumn<QString>("answer");  // "", "save", "discard", "cancel", "save cancelled",
                                        // "save refused" (a macro value without a byte form)
  QTest::addColumn<bool>("goesOn");
  for (const QString& action : {u"Exit"_s, u"close"_s, u"Reset"_s, u"Open"_s, u"Import Apply"_s}) {
    auto row = [&](const char* what) {
      return &QTest::newRow(qPrintable(action + u": "_s + QString::fromLatin1(what)));
    };
    *row("unchanged, nothing asked") << action << false << QString() << true;
    *row("changed, Save saves and goes on") << action << true << u"save"_s << true;
    *row("changed, Discard goes on") << action << true << u"discard"_s << true;
    *row("changed, Cancel stops") << action << true << u"cancel"_s << false;
    *row("changed, Save with its dialog cancelled stops")
        << action << true << u"save cancelled"_s << false;
    *row("changed, Save refused for a value stops") << action << true << u"save refused"_s << false;
  }
}

void TestForm1Document::discardingAsksOnlyWhenChanged() {
  QFETCH(QString, action);
  QFETCH(bool, changed);
  QFETCH(QString, answer);
  QFETCH(bool, goesOn);

  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  if (changed) Edit(form);
  if (answer == u"save refused"_s) {
    QTest::mouseClick(form.Check2[0], Qt::LeftButton);
    form.Text4[0]->setText(u"256"_s);
  }
  QCOMPARE(form.isWindowModified(), changed);

  choice_ = answer.startsWith(u"save"_s) ? SaveChoice::Save
            : answer == u"discard"_s     ? SaveChoice::Discard
                                         : SaveChoice::Cancel;
  const QString saved = dir_.filePath(u"Spot16.set"_s);
  if (answer == u"save"_s || answer == u"save refused"_s) Answer(saved);
  if (answer == u"save cancelled"_s) Answer(std::nullopt);
  if (action == u"Open"_s) Answer(Wash7File());

  bool done = false;
  if (action == u"Exit"_s) {
    form.exit->trigger();
    done = !form.isVisible();
  } else if (action == u"close"_s) {
    form.close();
    done = !form.isVisible();
  } else if (action == u"Reset"_s) {
    QTest::mouseClick(form.Command3, Qt::LeftButton);
    done = form.Text2->text().isEmpty() && ChannelCount == 0;
  } else if (action == u"Open"_s) {
    form.open->trigger();
    done = form.Text2->text() == u"Wash7"_s;
  } else {
    // What the import's Apply does: ask, then show the import as a new definition.
    if (form.MayDiscardChanges()) {
      form.Text2->setText(u"Import"_s);
      form.BeginUnsavedDefinition();
      done = true;
    }
  }

  QCOMPARE(done, goesOn);
  QCOMPARE(questions_.size(), changed ? 1 : 0);
  if (changed) QCOMPARE(questions_[0], u"灯具定义已修改，尚未保存。\r\n是否保存更改？"_s);
  // Save ran the Save command: its dialog, and the file when it went through.
  const bool saveAsked = answer.startsWith(u"save"_s);
  QCOMPARE(int(std::count_if(requests_.begin(), requests_.end(),
                             [](const CommonDialog::Request& r) { return r.save; })),
           saveAsked ? 1 : 0);
  QCOMPARE(QFileInfo::exists(saved), answer == u"save"_s);
  if (answer == u"save"_s) QCOMPARE(ReadAll(saved).mid(0, 6), QByteArray("Spot16"));
  QCOMPARE(messages_.size(), answer == u"save refused"_s ? 1 : 0);
  if (!goesOn) {
    // Nothing of the definition was lost.
    QCOMPARE(form.Text2->text(), u"Spot16"_s);
    QCOMPARE(ChannelCount, int16_t(2));
    QVERIFY(form.isVisible());
    QVERIFY(form.isWindowModified());
  }
  if (action == u"Import Apply"_s && goesOn) {
    // The import is a new definition without a file, not yet saved.
    QCOMPARE(form.DefinitionFile(), QString());
    QVERIFY(form.isWindowModified());
  }
}

void TestForm1Document::saveFailingOnAFullFileSystemCancels_data() {
  QTest::addColumn<QString>("action");
  QTest::newRow("Reset") << u"Reset"_s;
  QTest::newRow("close") << u"close"_s;
  QTest::newRow("Open") << u"Open"_s;
}

// A real full file system: the save fails with its message and the action that asked
// does not happen.
void TestForm1Document::saveFailingOnAFullFileSystemCancels() {
  QFETCH(QString, action);
  const QString mountPoint = dir_.filePath(u"small"_s);
  QVERIFY(QDir().mkpath(mountPoint));
  TmpfsMount tmpfs(mountPoint, 64 * 1024);
  if (!tmpfs.Mounted()) QSKIP(qPrintable(tmpfs.Reason()));
  QVERIFY(FillFileSystem(mountPoint) > 0);

  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  Edit(form);
  choice_ = SaveChoice::Save;
  const QString path = QDir(mountPoint).filePath(u"Spot16.set"_s);
  Answer(path);
  Answer(Wash7File());  // for Open, were it to go on
  if (action == u"Reset"_s) QTest::mouseClick(form.Command3, Qt::LeftButton);
  if (action == u"close"_s) QVERIFY(!form.close());
  if (action == u"Open"_s) form.open->trigger();

  QCOMPARE(questions_.size(), 1);
  QCOMPARE(messages_, QStringList{CannotSaveMessage()});
  QVERIFY(!QFileInfo::exists(path));
  QCOMPARE(requests_.size(), 1);  // Open's own dialog never came
  QCOMPARE(form.Text2->text(), u"Spot16"_s);
  QCOMPARE(ChannelCount, int16_t(2));
  QVERIFY(form.isVisible());
  QVERIFY(form.isWindowModified());
}

void TestForm1Document::titleFollowsOpenSaveEditsAndReset() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  auto shown = [&] { return form.windowHandle()->title(); };
  QCOMPARE(form.windowTitle(), u" VarekLib v3.6[*]"_s);
  QVERIFY(!form.isWindowModified());
  QCOMPARE(shown(), u" VarekLib v3.6"_s);

  Edit(form);
  QCOMPARE(shown(), u" VarekLib v3.6*"_s);

  const QString path = dir_.filePath(u"Spot16.set"_s);
  Answer(path);
  form.save->trigger();
  QVERIFY(messages_.isEmpty());
  QCOMPARE(form.windowTitle(), u" VarekLib v3.6 - Spot16.set[*]"_s);
  QVERIFY(!form.isWindowModified());
  QCOMPARE(shown(), u" VarekLib v3.6 - Spot16.set"_s);
  QCOMPARE(form.DefinitionFile(), path);

  // An edit and its undoing by hand: the mark comes and goes.
  QTest::mouseClick(form.Command2[1], Qt::LeftButton);
  QTRY_VERIFY(form.isWindowModified());
  QCOMPARE(shown(), u" VarekLib v3.6 - Spot16.set*"_s);
  QTest::mouseClick(form.Command2[0], Qt::LeftButton);
  QTRY_VERIFY(!form.isWindowModified());
  // A text that stores as the same byte is no change: "007" is stored as 7.
  QTest::mouseClick(form.Check2[1], Qt::LeftButton);
  QTRY_VERIFY(form.isWindowModified());
  form.Text4[1]->setText(u"7"_s);
  Answer(path);
  form.save->trigger();
  QVERIFY(!form.isWindowModified());
  form.Text4[1]->setText(u"007"_s);
  QCoreApplication::processEvents();
  QVERIFY(!form.isWindowModified());
  form.Text4[1]->setText(u"8"_s);
  QTRY_VERIFY(form.isWindowModified());
  form.Text4[1]->setText(u"7"_s);
  QTRY_VERIFY(!form.isWindowModified());

  // Reset: a new definition without a file; unchanged, so nothing was asked.
  QTest::mouseClick(form.Command3, Qt::LeftButton);
  QCOMPARE(questions_.size(), 0);
  QCOMPARE(form.windowTitle(), u" VarekLib v3.6[*]"_s);
  QVERIFY(!form.isWindowModified());

  // Open: the file's name, unchanged; a count above 42 shown as 42 is no change either.
  Answer(Wash7File());
  form.open->trigger();
  QCOMPARE(form.windowTitle(), u" VarekLib v3.6 - commands_wash7.set[*]"_s);
  QVERIFY(!form.isWindowModified());
  QByteArray many = ReadAll(Wash7File());
  Put16(many, 30, 60);
  const QString manyPath = dir_.filePath(u"Many.set"_s);
  QVERIFY(WriteAll(manyPath, many));
  Answer(manyPath);
  form.open->trigger();
  QCOMPARE(ChannelCount, int16_t(42));
  QCOMPARE(form.windowTitle(), u" VarekLib v3.6 - Many.set[*]"_s);
  QCoreApplication::processEvents();
  QVERIFY(!form.isWindowModified());
  // A failed Open keeps the file and the mark it had.
  Answer(dir_.filePath(u"missing.set"_s));
  form.open->trigger();
  QCOMPARE(form.windowTitle(), u" VarekLib v3.6 - Many.set[*]"_s);
}

// Typing /proc/kmsg (root may read it; its read waits for the next kernel message) into
// the real Open dialog: completing the name must not read the file. The dialog runs in a
// fresh process of this test program (a fork of this one could inherit the locks of the
// threads earlier dialogs left), so that a hang is caught by a time limit; the window's
// event loop keeps turning while the name is typed and after.
void TestForm1Document::typingABlockingFileNameKeepsTheDialogAlive() {
  if (!RunningAsRoot()) QSKIP("/proc/kmsg can only be read as root");
  {
    const int kmsg = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (kmsg < 0) QSKIP("/proc/kmsg cannot be opened here");
    ::close(kmsg);
  }
  CommonDialog::SetHook({});
  if (qEnvironmentVariableIsSet("VAREK_DIALOG_CHILD")) {
    // What is pending now is read, so that the next read waits.
    const int kmsg = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    char buffer[4096];
    while (kmsg >= 0 && ::read(kmsg, buffer, sizeof buffer) > 0) {
    }
    int ticks = 0;
    int typedAt = -1;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
      ++ticks;
      auto* dialog = qobject_cast<FileChooser*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (typedAt < 0) {
        auto* name = dialog->findChild<QLineEdit*>(u"nameEdit"_s);
        if (name == nullptr) return;
        typedAt = ticks;
        QTest::keyClicks(name, u"/proc/kms"_s);
        QTest::keyClicks(name, u"g"_s);
      } else if (ticks - typedAt > 100) {
        dialog->reject();
      }
    });
    poll.start();
    CommonDialog dialog;
    dialog.CancelError = true;
    QVERIFY(!dialog.ShowOpen());
    QVERIFY(typedAt >= 0);
    QVERIFY(ticks - typedAt > 100);
    return;
  }
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"VAREK_DIALOG_CHILD"_s, u"1"_s);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {u"typingABlockingFileNameKeepsTheDialogAlive"_s});
  QVERIFY(child.waitForStarted());
  const bool ended = child.waitForFinished(20000);
  if (!ended) {
    child.kill();
    child.waitForFinished();
  }
  const QString output = QString::fromLocal8Bit(child.readAll());
  QVERIFY2(ended, "the dialog hung");
  QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
}

void TestForm1Document::defaultSuffixInTheRealDialog_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("typed");  // empty: the proposed name is accepted
  QTest::addColumn<QString>("written");
  QTest::newRow("make: the proposed name gets .r20") << false << QString() << u"Spot16.r20"_s;
  QTest::newRow("make: a name with another extension is used as given")
      << false << u"Spot16.lib"_s << u"Spot16.lib"_s;
  QTest::newRow("save: the proposed name gets .set, the library files stay")
      << true << QString() << u"Spot16.set"_s;
  QTest::newRow("save: a name with .SET is used as given")
      << true << u"Other.SET"_s << u"Other.SET"_s;
  QTest::newRow("save: a dot inside the name counts as an extension")
      << true << u"Spot.16"_s << u"Spot.16"_s;
}

// Through the real file dialog: the proposal stays the fixture name, the dialog adds the
// suffix, and nothing asks to replace a file of the other kind.
void TestForm1Document::defaultSuffixInTheRealDialog() {
  QFETCH(bool, save);
  QFETCH(QString, typed);
  QFETCH(QString, written);
  // Earlier runs left an extensionless library file and a proper one in the folder.
  QVERIFY(WriteAll(dir_.filePath(u"Spot16"_s), "old library without extension"));
  if (save) QVERIFY(WriteAll(dir_.filePath(u"Spot16.r20"_s), "library"));
  Answer(dir_.filePath(u"chosen earlier.set"_s));
  QVERIFY(CommonDialog().ShowOpen());  // the dialogs now start in dir_
  CommonDialog::SetHook({});

  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  QTest::keyClicks(form.Text2, u"Spot16"_s);

  QStringList seen;  // what opened, in order
  QString suffix;
  QString proposed;
  QTimer poll;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, this, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen << u"replace? "_s + box->text();
      box->reject();
    } else if (auto* dialog = qobject_cast<FileChooser*>(modal);
               dialog && !seen.contains(u"dialog"_s)) {
      seen << u"dialog"_s;
      suffix = dialog->DefaultSuffix();
      // What the user reads in the name box: the fixture name, no extension.
      auto* name = dialog->findChild<QLineEdit*>(u"nameEdit"_s);
      if (name != nullptr) proposed = name->text();
      // Typed into the name box over the proposal, as the user does, then the accept
      // button: the dialog adds the suffix and asks about replacing the file chosen.
      if (!typed.isEmpty() && name != nullptr) {
        name->selectAll();
        QTest::keyClicks(name, typed);
      }
      QMetaObject::invokeMethod(dialog->findChild<QPushButton*>(u"acceptButton"_s), "click",
                                Qt::QueuedConnection);
    }
  });
  poll.start();
  (save ? form.save : form.make)->trigger();
  poll.stop();

  QCOMPARE(seen, QStringList{u"dialog"_s});
  QCOMPARE(suffix, save ? u"set"_s : u"r20"_s);
  QCOMPARE(proposed, u"Spot16"_s);
  QVERIFY(messages_.isEmpty());
  QVERIFY2(QFileInfo::exists(dir_.filePath(written)),
           qPrintable(Entries(dir_.path()).join(u", "_s)));
  QCOMPARE(ReadAll(dir_.filePath(u"Spot16"_s)), QByteArray("old library without extension"));
  if (save) QCOMPARE(ReadAll(dir_.filePath(u"Spot16.r20"_s)), QByteArray("library"));
}

void TestForm1Document::valueBoxesShowFaultsOnLeaving_data() {
  QTest::addColumn<QString>("box");  // "on", "channel", "value"
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");  // empty: the text has a byte form
  QTest::newRow("ON value 300") << u"on"_s << u"300"_s
                                << u"通道 01 的 ON 值 \"300\" 超出 0~255 范围\r\n请修改后再试"_s;
  QTest::newRow("ON value -1") << u"on"_s << u"-1"_s
                               << u"通道 01 的 ON 值 \"-1\" 超出 0~255 范围\r\n请修改后再试"_s;
  QTest::newRow("ON value 255 is fine") << u"on"_s << u"255"_s << QString();
  QTest::newRow("ON value 2.5 is fine (2)") << u"on"_s << u"2.5"_s << QString();
  QTest::newRow("macro channel -1")
      << u"channel"_s << u"-1"_s << u"宏 M1 的通道 \"-1\" 超出 0~255 范围\r\n请修改后再试"_s;
  QTest::newRow("macro value 256")
      << u"value"_s << u"256"_s << u"宏 M1 的值 \"256\" 超出 0~255 范围\r\n请修改后再试"_s;
  QTest::newRow("macro value &HF is fine") << u"value"_s << u"&HF"_s << QString();
}

void TestForm1Document::valueBoxesShowFaultsOnLeaving() {
  QFETCH(QString, box);
  QFETCH(QString, text);
  QFETCH(QString, message);
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  PressPlus(form, 1);
  QVERIFY(PickFromList(form.Combo_att[0], 1));  // Dimmer: its ON value can be typed
  QTest::mouseClick(form.Check2[0], Qt::LeftButton);
  LimitedLineEdit* edit = box == u"on"_s        ? form.Text1[0]
                          : box == u"channel"_s ? form.Text3[0]
                                                : form.Text4[0];
  const QColor before = edit->palette().color(QPalette::Active, QPalette::Text);

  QTest::mouseClick(edit, Qt::LeftButton);
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QCOMPARE(edit->text(), text);
  QVERIFY(edit->toolTip().isEmpty());  // not while typing
  QTest::mouseClick(form.Text2, Qt::LeftButton);

  QString shown = message;
  shown.replace(u"\r\n"_s, u"\n"_s);
  QCOMPARE(edit->toolTip(), shown);
  QCOMPARE(edit->accessibleDescription(), shown);
  QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Text),
           message.isEmpty() ? before : kFaultText);
  // Make keeps its check and gives the same message.
  Answer(dir_.filePath(u"x.r20"_s));
  form.make->trigger();
  QCOMPARE(messages_, message.isEmpty() ? QStringList{} : QStringList{message});

  // Corrected and left again: the mark goes, the box's own colour comes back.
  QTest::mouseClick(edit, Qt::LeftButton);
  edit->selectAll();
  QTest::keyClicks(edit, u"1"_s);
  QTest::mouseClick(form.Text2, Qt::LeftButton);
  QVERIFY(edit->toolTip().isEmpty());
  QVERIFY(edit->accessibleDescription().isEmpty());
  QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Text), before);
}

void TestForm1Document::shortcutsRunTheMenuCommands() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  form.Text2->setFocus();
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  };
  press(Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(requests_.size(), 1);
  QCOMPARE(requests_[0].title, u"打开配置文件"_s);
  press(Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(requests_.size(), 2);
  QCOMPARE(requests_[1].title, u"保存配置文件"_s);
  press(Qt::Key_F1, Qt::NoModifier);
  auto helpShown = [] {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](QWidget* w) { return dynamic_cast<Form_help*>(w) && w->isVisible(); });
  };
  QTRY_VERIFY(helpShown());
  QVERIFY(ShowAndActivate(form));
  form.Text2->setFocus();
  press(Qt::Key_Q, Qt::ControlModifier);
  QVERIFY(!form.isVisible());
  // The menus read as before: no shortcut text beside the captions.
  for (QAction* action : {form.open, form.save, form.make, form.exit, form.help, form.gszy})
    QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
  QCOMPARE(form.open->text(), u"Open"_s);
  QCOMPARE(form.exit->text(), u"Exit"_s);
}

void TestForm1Document::f10OpensTheMenuBar() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  form.Text2->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
  QTRY_VERIFY(form.file->isVisible());
  QCOMPARE(form.menuBar()->activeAction(), form.file->menuAction());
  QTest::keyClick(form.file, Qt::Key_Escape);
  QTRY_VERIFY(!form.file->isVisible());
}

void TestForm1Document::escapeClosesTheHelpWindow() {
  QPointer<Form_help> help = ShowHelpWindow();
  QVERIFY(QTest::qWaitForWindowActive(help));
  help->Text1->setFocus();
  QTest::keyClick(help->Text1, Qt::Key_Escape);
  QTRY_VERIFY(!help);  // closed and unloaded, as by its close box
}

void TestForm1Document::countButtonsRepeatWhileHeld() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  for (QPushButton* button : form.Command2) QVERIFY(button->autoRepeat());
  QTest::mousePress(form.Command2[1], Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(ChannelCount >= 5, 5000);
  QTest::mouseRelease(form.Command2[1], Qt::LeftButton);
  const int16_t reached = ChannelCount;
  QCOMPARE(form.Label2->text(), u" %1"_s.arg(reached));
  QTest::mousePress(form.Command2[0], Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(ChannelCount <= reached - 3, 5000);
  QTest::mouseRelease(form.Command2[0], Qt::LeftButton);
}

void TestForm1Document::attributeListsShowEveryEntry() {
  Form1 form;
  form.Form_Load();
  QVERIFY(ShowAndActivate(form));
  for (GridComboBox* combo : form.Combo_att) QCOMPARE(combo->maxVisibleItems(), 43);
  PressPlus(form, 1);
  QComboBox* combo = form.Combo_att[0];
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  QVERIFY(QTest::qWaitForWindowExposed(view->window()));
  const int rowHeight = view->sizeHintForRow(0);
  const int rows = view->viewport()->height() / rowHeight;
  // All 43, or as many as the screen has room for.
  // All 43, or as many as the screen has room for below (or above) the box.
  const QRect screen = combo->screen()->availableGeometry();
  const QRect popup = view->window()->geometry();
  const bool screenFull = popup.bottom() >= screen.bottom() - 2 || popup.top() <= screen.top() + 2;
  QVERIFY2(rows >= 43 || (screenFull && rows > 10),
           qPrintable(u"%1 rows, screen full: %2"_s.arg(rows).arg(screenFull)));
  combo->hidePopup();
}

void TestForm1Document::lastFolderKeptAcrossARestart() {
  QTemporaryDir shows;
  QVERIFY(shows.isValid());
  Answer(shows.filePath(u"Spot16.set"_s));
  QVERIFY(CommonDialog().ShowSave());
  const QString settings = CommonDialog::SettingsFilePath();
  QCOMPARE(QFileInfo(settings).fileName(), u"VarekLib.conf"_s);
  QVERIFY(settings.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/VarekLib/"_s));
  QVERIFY2(ReadAll(settings).contains(QFile::encodeName(shows.path())), settings.toUtf8());

  // A new run of the program starts there.
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPrintStartFolder)});
  QVERIFY(child.waitForFinished(30000));
  QCOMPARE(child.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), shows.path());
}

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], kPrintStartFolder) == 0) {
    QCoreApplication app(argc, argv);
    std::printf("%s\n", CommonDialog::StartFolder().toUtf8().constData());
    return 0;
  }
  QApplication app(argc, argv);
  TestForm1Document test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_form1_document.moc"
