// Form1's commands: Make Library File, Open, Save, HELP, HOME PAGE, Exit and the logo.
// Each file command asks for a name, then either completes or changes no file, and the
// window stays usable after any failure. Open and Exit first ask whether to save a
// changed definition (MayDiscardChanges); Save and Open give the definition its file.

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "common_dialog.h"
#include "conversions.h"
#include "definition_file.h"
#include "fixture_record.h"
#include "form1.h"
#include "form_help.h"
#include "library_writer.h"
#include "message_box.h"
#include "module1.h"
#include "safe_write.h"

using namespace Qt::StringLiterals;

namespace {

int16_t ButtonCode(Qt::MouseButtons buttons) {
  int16_t code = 0;
  if (buttons & Qt::LeftButton) code |= 1;
  if (buttons & Qt::RightButton) code |= 2;
  if (buttons & Qt::MiddleButton) code |= 4;
  return code;
}

int16_t ShiftCode(Qt::KeyboardModifiers modifiers) {
  int16_t code = 0;
  if (modifiers & Qt::ShiftModifier) code |= 1;
  if (modifiers & Qt::ControlModifier) code |= 2;
  if (modifiers & Qt::AltModifier) code |= 4;
  return code;
}

constexpr float kTwipsPerPixel = 15.0f;

// The headline of a write that failed, saying what the file holds now: the new content
// when only a step after it failed, the old one otherwise (or that it may be damaged, when
// its old bytes could not be put back).
// A name refused because it is not valid UTF-8, or could stand for one that is not: the
// program cannot tell which file it names.
bool UnreadableName(const FileError& error) {
  return error.step == FileError::Step::Check &&
         error.character == QString(QChar(QChar::ReplacementCharacter));
}

QString SaveErrorMessage(const FileError& error, const QString& path) {
  if (UnreadableName(error))
    return u"无法保存文件\r\n文件名“%1”含有无法识别的字符，请换一个名称"_s.arg(
        QFileInfo(path).fileName());
  if (error.ContentInPlace()) {
    switch (error.step) {
      case FileError::Step::SyncFolder:
        return u"文件已保存\r\n但文件夹的更新可能尚未写入磁盘"_s;
      case FileError::Step::RemoveTemp:
        return u"文件已保存\r\n但一个临时文件未能删除"_s;
      default:
        return u"文件已保存\r\n但最后一步出错"_s;
    }
  }
  if (error.step == FileError::Step::Name)
    return u"无法保存文件\r\n此磁盘上的文件名不能含有字符“%1”，请换一个名称"_s.arg(error.character);
  return error.damaged ? MayBeDamagedMessage() : CannotSaveMessage();
}

// A file that could not be written: the headline and the reason as the detailed text.
void ShowSaveError(QWidget* parent, const FileError& error, const QString& path) {
  ShowWarningMessage(parent, SaveErrorMessage(error, path), error.Describe());
}

// How long a command waits for the disk before it tells the user that the disk does not
// answer (a stick whose driver stopped, a network share gone). Saving a definition takes a
// few milliseconds on any working disk.
constexpr int kDiskPatienceMs = 5000;

QString DiskSilentMessage() { return u"磁盘没有响应\r\n请检查磁盘后再试，文件可能尚未保存"_s; }
QString DiskSilentOnOpenMessage() { return u"无法打开文件\r\n磁盘没有响应，请检查磁盘后再试"_s; }

// Runs work, which only touches the disk, on a thread of its own while the window keeps
// painting (the user's input waits). Nothing when the disk has not answered within
// kDiskPatienceMs: the work may still end later, alone, and its result is dropped.
template <typename T>
std::optional<T> OffWindow(std::function<T()> work) {
  struct Shared {
    std::atomic<bool> done{false};
    std::optional<T> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, work = std::move(work)] {
    shared->result = work();
    shared->done.store(true, std::memory_order_release);
  });
  QElapsedTimer clock;
  clock.start();
  // Events are handled (painting, timers) while waiting, by processEvents rather than a
  // nested event loop: one of those returns at once once the program is quitting. Looked
  // at every millisecond: the work ends without an event to wake a waiting loop.
  while (!shared->done.load(std::memory_order_acquire) && clock.elapsed() < kDiskPatienceMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!shared->done.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A thread that answered is joined, so that it has ended wholly (its memory freed) when
  // the command goes on; one stuck in the system is left to end alone.
  if (!shared->done.load(std::memory_order_acquire)) {
    worker.detach();
    return std::nullopt;
  }
  worker.join();
  return std::move(shared->result);
}

// An earlier write of the file over itself that was cut off leaves it part old, part new:
// the user puts back the old content or completes the new before the file is opened or
// saved again. False when the user cancels or it cannot be done (then said why).
bool SettleUnfinishedWrite(QWidget* parent, const QString& path, const QString& silent) {
  const std::optional<std::optional<UnfinishedWrite>> found =
      OffWindow<std::optional<UnfinishedWrite>>([path] { return FindUnfinishedWrite(path); });
  if (!found) {
    ShowWarningMessage(parent, silent);
    return false;
  }
  const std::optional<UnfinishedWrite>& unfinished = *found;
  if (!unfinished) return true;
  const UnfinishedWriteChoice choice =
      AskUnfinishedWrite(parent,
                         u"文件“%1”上次写入时被中断，现在一部分是原内容，一部分是新内容\r\n"
                         "要恢复原内容，还是完成新内容？"_s.arg(QFileInfo(path).fileName()));
  if (choice == UnfinishedWriteChoice::Cancel) return false;
  const bool keepNew = choice == UnfinishedWriteChoice::New;
  const UnfinishedWrite write = *unfinished;
  const std::optional<std::optional<FileError>> finished = OffWindow<std::optional<FileError>>(
      [write, keepNew] { return FinishUnfinishedWrite(write, keepNew); });
  if (!finished) {
    ShowWarningMessage(parent, silent);
    return false;
  }
  if (const std::optional<FileError>& error = *finished) {
    ShowWarningMessage(parent, CannotSaveMessage(), error->Describe());
    return false;
  }
  return true;
}

// Turns the logo's mouse events into the window's handlers. It lives as the logo's child
// and touches the window only for mouse events: other events still reach the logo while
// the window is being destroyed.
class LogoMouse : public QObject {
 public:
  LogoMouse(Form1* form, QLabel* logo) : QObject(logo), form_(form), logo_(logo) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != logo_) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF at = mouse->position() * kTwipsPerPixel;
        form_->Image1_MouseDown(ButtonCode(mouse->button()), ShiftCode(mouse->modifiers()),
                                float(at.x()), float(at.y()));
        if (mouse->button() == Qt::LeftButton) leftPressed_ = true;
        break;
      }
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF at = mouse->position() * kTwipsPerPixel;
        // Each move starts from the window's usual cursor; the handler sets the logo
        // cursor again when no button is held.
        logo_->unsetCursor();
        form_->Image1_MouseMove(ButtonCode(mouse->buttons()), ShiftCode(mouse->modifiers()),
                                float(at.x()), float(at.y()));
        break;
      }
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !leftPressed_) break;
        leftPressed_ = false;
        // A click: pressed and released over the logo.
        if (logo_->rect().contains(mouse->position().toPoint())) form_->Image1_Click();
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  Form1* form_;
  QLabel* logo_;
  bool leftPressed_ = false;
};

}  // namespace

void Form1::ConnectCommands() {
  connect(make, &QAction::triggered, this, &Form1::make_Click);
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(open, &QAction::triggered, this, &Form1::open_Click);
  connect(save, &QAction::triggered, this, &Form1::save_Click);
  connect(help, &QAction::triggered, this, &Form1::help_Click);
  connect(gszy, &QAction::triggered, this, &Form1::gszy_Click);
  connect(exit, &QAction::triggered, this, &Form1::exit_Click);

  Image1->setMouseTracking(true);  // moves without a button held reach the handler too
  Image1->installEventFilter(new LogoMouse(this, Image1));

  ConnectShortcuts();
}

void Form1::ConnectShortcuts() {
  // On the window, not on the actions: an action's shortcut would show beside its
  // caption in the menu. Each runs its menu item, so it does exactly what the item does.
  const struct {
    QKeySequence keys;
    QAction* action;
  } commands[] = {{QKeySequence(Qt::CTRL | Qt::Key_O), open},
                  {QKeySequence(Qt::CTRL | Qt::Key_S), save},
                  {QKeySequence(Qt::CTRL | Qt::Key_Q), exit},
                  {QKeySequence(Qt::Key_F1), help}};
  for (const auto& command : commands) {
    auto* shortcut = new QShortcut(command.keys, this);
    connect(shortcut, &QShortcut::activated, command.action, &QAction::trigger);
  }
  // F10 opens the first menu, from where the arrow keys reach the others.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this,
          [this] { menuBar()->setActiveAction(file->menuAction()); });
}

void Form1::Command1_Click() { make_Click(); }

QString Form1::ChooseFileName(DialogKind kind, const QString& title, const QString& filter,
                              const QString& fileName, const QString& defaultExt) {
  CommonDialog1.DialogTitle = title;
  CommonDialog1.Filter = filter;
  CommonDialog1.FileName = fileName;
  CommonDialog1.DefaultExt = defaultExt;
  CommonDialog1.CancelError = true;
  const bool chosen =
      kind == DialogKind::Save ? CommonDialog1.ShowSave() : CommonDialog1.ShowOpen();
  return chosen ? CommonDialog1.FileName : QString();
}

void Form1::make_Click() {
  const KeepFocus keep(this);
  // A value Make cannot use is reported before a file is asked for.
  if (const auto composed = ComposeLibraryText(Snapshot());
      const auto* field = std::get_if<FieldError>(&composed)) {
    ShowWarningMessage(this, FieldErrorMessage(*field));
    return;
  }
  const QString path = ChooseFileName(DialogKind::Save, u"生成灯库文件"_s, u"*.r20|*.r20"_s,
                                      FixtureName(Text2->text()), u"r20"_s);
  if (path.isEmpty() || !SettleUnfinishedWrite(this, path, DiskSilentMessage())) return;

  FileNumber = static_cast<int16_t>(FileNumber % 255 + 1);
  // The whole text is composed before the file is touched, so a value without a byte
  // form leaves an existing file as it was.
  const EditorSnapshot snapshot = Snapshot();
  const std::optional<std::optional<CommandError>> done = OffWindow<std::optional<CommandError>>(
      [path, snapshot] { return WriteLibraryFile(path, snapshot); });
  if (!done) {
    ShowWarningMessage(this, DiskSilentMessage());
    return;
  }
  const std::optional<CommandError>& error = *done;
  if (!error) {
    Announce(u"Library file %1 made"_s.arg(QFileInfo(path).fileName()));
    return;
  }
  if (const auto* field = std::get_if<FieldError>(&*error))
    ShowWarningMessage(this, FieldErrorMessage(*field));
  else
    ShowSaveError(this, std::get<FileError>(*error), path);
}

void Form1::save_Click() {
  const KeepFocus keep(this);
  // The file the definition came from or went to; a definition no file holds yet is
  // offered under its fixture name.
  const QString offered =
      definitionFile_.isEmpty() ? FixtureName(Text2->text()) : definitionFile_;
  QString path =
      ChooseFileName(DialogKind::Save, u"保存配置文件"_s, u"*.set|*.set"_s, offered, u"set"_s);
  // The definition's own file, changed by someone else since it was opened or saved here:
  // replaced only when the user says so.
  for (;;) {
    if (path.isEmpty()) return;
    if (definitionFile_.isEmpty() || !definitionStamp_ ||
        QFileInfo(path).absoluteFilePath() != QFileInfo(definitionFile_).absoluteFilePath())
      break;
    const std::optional<std::optional<FileStamp>> now =
        OffWindow<std::optional<FileStamp>>([path] { return StampOf(path); });
    if (!now) {
      ShowWarningMessage(this, DiskSilentMessage());
      return;
    }
    if (!*now || **now == *definitionStamp_) break;
    const ChangedFileChoice choice = AskChangedFile(
        this, u"文件“%1”在上次打开或保存后已被其他程序修改\r\n要覆盖它，还是另存为其他名称？"_s.arg(
                  QFileInfo(path).fileName()));
    if (choice == ChangedFileChoice::Cancel) return;
    if (choice == ChangedFileChoice::Replace) break;
    path = ChooseFileName(DialogKind::Save, u"保存配置文件"_s, u"*.set|*.set"_s,
                          QFileInfo(path).fileName(), u"set"_s);
  }
  if (!SettleUnfinishedWrite(this, path, DiskSilentMessage())) return;

  FileNumber = static_cast<int16_t>(FileNumber % 255 + 1);
  // The record is filled first (a text without a byte form leaves it as it was) and
  // written only then; if the write fails it goes back to what it held.
  const FixtureDefinition previous = FixtureRecord;
  if (const std::optional<FieldError> error = StoreFormToRecord()) {
    ShowWarningMessage(this, FieldErrorMessage(*error));
    return;
  }
  const FixtureDefinition record = FixtureRecord;
  using Written = std::pair<std::optional<FileError>, std::optional<FileStamp>>;
  const std::optional<Written> written = OffWindow<Written>([path, record] {
    std::optional<FileError> error = WriteDefinitionFile(path, record);
    return Written{error, StampOf(path)};
  });
  if (!written) {
    FixtureRecord = previous;
    ShowWarningMessage(this, DiskSilentMessage());
    return;
  }
  if (const std::optional<FileError>& error = written->first) {
    ShowSaveError(this, *error, path);
    // Saved all the same when only a step after the new content failed.
    if (error->ContentInPlace()) {
      DefinitionStored(path, FixtureRecord);
      definitionStamp_ = written->second;
    } else {
      FixtureRecord = previous;
    }
    return;
  }
  DefinitionStored(path, FixtureRecord);
  definitionStamp_ = written->second;
  UndoStack()->setClean();
  Announce(u"Saved %1"_s.arg(QFileInfo(path).fileName()));
}

void Form1::open_Click() {
  const KeepFocus keep(this);
  if (!MayDiscardChanges()) return;
  const QString path =
      ChooseFileName(DialogKind::Open, u"打开配置文件"_s, u"*.set|*.set"_s, QString());
  if (path.isEmpty()) return;
  OpenDefinitionFile(path);
}

void Form1::OpenDefinitionFile(const QString& path) {
  if (!SettleUnfinishedWrite(this, path, DiskSilentOnOpenMessage())) return;
  FileNumber = static_cast<int16_t>(FileNumber % 255 + 1);
  // A file that is missing, short or holds values the editor cannot show is refused
  // before the record or the editor changes.
  using Read = std::variant<FixtureDefinition, FieldError, FileError>;
  const std::optional<std::pair<Read, std::optional<FileStamp>>> done =
      OffWindow<std::pair<Read, std::optional<FileStamp>>>([path] {
        // The stamp first: a change made while reading shows at the next Save.
        std::optional<FileStamp> stamp = StampOf(path);
        return std::make_pair(ReadDefinitionFile(path), stamp);
      });
  if (!done) {
    ShowWarningMessage(this, DiskSilentOnOpenMessage());
    return;
  }
  const Read& read = done->first;
  if (const auto* field = std::get_if<FieldError>(&read)) {
    ShowWarningMessage(this, InvalidFileMessage(*field));
    return;
  }
  if (const auto* error = std::get_if<FileError>(&read)) {
    ShowWarningMessage(
        this,
        UnreadableName(*error)
            ? u"无法打开文件\r\n文件名“%1”含有无法识别的字符，请先在文件管理器中给它换一个名称"_s.arg(
                  QFileInfo(path).fileName())
            : CannotOpenMessage(),
        error->Describe());
    return;
  }
  const EditorState before = State();
  FixtureRecord = std::get<FixtureDefinition>(read);
  LoadRecordToForm();
  DefinitionOpened(path);
  definitionStamp_ = done->second;
  CommitDocumentStep(u"Open"_s, before);
  Announce(u"Opened %1"_s.arg(QFileInfo(path).fileName()));
}

void Form1::help_Click() { ShowHelpWindow(); }

void Form1::gszy_Click() { OpenHomePage(); }

void Form1::exit_Click() {
  if (!MayDiscardChanges()) return;
  EndProgram();
}

void Form1::Image1_Click() { OpenHomePageIndex(); }

void Form1::Image1_MouseDown(int16_t Button, int16_t, float, float) {
  if (Button == 1) Image1->setCursor(Qt::PointingHandCursor);
}

void Form1::Image1_MouseMove(int16_t Button, int16_t, float, float) {
  if (Button == 0) Image1->setCursor(Qt::PointingHandCursor);
}
