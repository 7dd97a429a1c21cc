// Form1's commands: Make Library File, Open, Save, HELP, HOME PAGE, Exit and the logo.
// Each file command asks for a name, then either completes or changes no file, and the
// window stays usable after any failure. Open and Exit first ask whether to save a
// changed definition (MayDiscardChanges); Save and Open give the definition its file.

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <variant>

#include "conversions.h"
#include "definition_file.h"
#include "fixture_record.h"
#include "form1.h"
#include "form_help.h"
#include "library_writer.h"
#include "message_box.h"
#include "module1.h"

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

// A file that could not be written: the two bound lines (or that the file may be damaged,
// when its old bytes could not be put back) and the reason as the detailed text.
void ShowSaveError(QWidget* parent, const FileError& error) {
  ShowWarningMessage(parent, error.damaged ? MayBeDamagedMessage() : CannotSaveMessage(),
                     error.Describe());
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
  if (path.isEmpty()) return;

  FileNumber = static_cast<int16_t>(FileNumber % 255 + 1);
  // The whole text is composed before the file is touched, so a value without a byte
  // form leaves an existing file as it was.
  const std::optional<CommandError> error = WriteLibraryFile(path, Snapshot());
  if (!error) {
    Announce(u"Library file %1 made"_s.arg(QFileInfo(path).fileName()));
    return;
  }
  if (const auto* field = std::get_if<FieldError>(&*error))
    ShowWarningMessage(this, FieldErrorMessage(*field));
  else
    ShowSaveError(this, std::get<FileError>(*error));
}

void Form1::save_Click() {
  const KeepFocus keep(this);
  // The file the definition came from or went to; a definition no file holds yet is
  // offered under its fixture name.
  const QString offered =
      definitionFile_.isEmpty() ? FixtureName(Text2->text()) : definitionFile_;
  const QString path =
      ChooseFileName(DialogKind::Save, u"保存配置文件"_s, u"*.set|*.set"_s, offered, u"set"_s);
  if (path.isEmpty()) return;

  FileNumber = static_cast<int16_t>(FileNumber % 255 + 1);
  // The record is filled first (a text without a byte form leaves it as it was) and
  // written only then; if the write fails it goes back to what it held.
  const FixtureDefinition previous = FixtureRecord;
  if (const std::optional<FieldError> error = StoreFormToRecord()) {
    ShowWarningMessage(this, FieldErrorMessage(*error));
    return;
  }
  if (const std::optional<FileError> error = WriteDefinitionFile(path, FixtureRecord)) {
    FixtureRecord = previous;
    ShowSaveError(this, *error);
    return;
  }
  DefinitionStored(path, FixtureRecord);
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
  FileNumber = static_cast<int16_t>(FileNumber % 255 + 1);
  // A file that is missing, short or holds values the editor cannot show is refused
  // before the record or the editor changes.
  std::variant<FixtureDefinition, FieldError, FileError> read = ReadDefinitionFile(path);
  if (const auto* field = std::get_if<FieldError>(&read)) {
    ShowWarningMessage(this, InvalidFileMessage(*field));
    return;
  }
  if (const auto* error = std::get_if<FileError>(&read)) {
    ShowWarningMessage(this, CannotOpenMessage(), error->Describe());
    return;
  }
  FixtureRecord = std::get<FixtureDefinition>(read);
  LoadRecordToForm();
  DefinitionOpened(path);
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
