#include "message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "accessibility.h"

using namespace Qt::StringLiterals;

namespace {

WarningMessageHook& Hook() {
  static WarningMessageHook hook;
  return hook;
}

WarningDetailsHook& DetailsHook() {
  static WarningDetailsHook hook;
  return hook;
}

SaveQuestionHook& QuestionHook() {
  static SaveQuestionHook hook;
  return hook;
}

// A box whose text a screen reader reads as Chinese: marked before any text is set, as
// the screen reader's view of a label is made with its first text.
void PrepareBox(QMessageBox& box, QMessageBox::Icon icon, const QString& title,
                const QString& text) {
  MarkChinese(&box);
  box.setIcon(icon);
  box.setWindowTitle(title);
  // A label shows a bare CR as a glyph of its own; the box breaks lines at LF.
  QString shown = text;
  shown.replace(u"\r\n"_s, u"\n"_s);
  box.setText(shown);
}

// Gives a button an access key: letter where its caption has it ("&Save"), else after
// the caption ("保存(&S)"). A caption that has one keeps it.
void GiveAccessKey(QAbstractButton* button, QChar letter) {
  if (!button) return;
  QString caption = button->text();
  if (caption.contains(u'&')) return;
  const qsizetype at = caption.indexOf(letter, 0, Qt::CaseInsensitive);
  if (at >= 0)
    caption.insert(at, u'&');
  else
    caption += u"(&%1)"_s.arg(letter);
  button->setText(caption);
}

}  // namespace

QString CannotSaveMessage() { return u"无法保存文件\r\n请再试"_s; }
QString CannotOpenMessage() { return u"无法打开文件\r\n请再试"_s; }

QString FieldErrorMessage(const FieldError& error) {
  return FieldErrorLine(error, false) + u"\r\n请修改后再试"_s;
}

QString InvalidFileMessage(const FieldError& error) {
  return u"无法打开文件\r\n"_s + FieldErrorLine(error, true);
}

QString MayBeDamagedMessage() { return u"无法保存文件\r\n文件可能已损坏"_s; }

void ShowWarningMessage(QWidget* parent, const QString& text) {
  ShowWarningMessage(parent, text, QString());
}

void ShowWarningMessage(QWidget* parent, const QString& text, const QString& details) {
  if (DetailsHook()) {
    DetailsHook()(parent, text, details);
    return;
  }
  if (Hook()) {
    Hook()(parent, text);
    return;
  }
  QMessageBox box(parent);
  PrepareBox(box, QMessageBox::Warning, u"出错"_s, text);
  box.setStandardButtons(QMessageBox::Ok);
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

void SetWarningMessageHook(WarningMessageHook hook) { Hook() = std::move(hook); }
void SetWarningDetailsHook(WarningDetailsHook hook) { DetailsHook() = std::move(hook); }

QString SaveChangesQuestion(const QString& fileName) {
  if (fileName.isEmpty()) return u"灯具定义已修改，尚未保存。\r\n是否保存更改？"_s;
  return u"灯具定义 \"%1\" 已修改。\r\n是否保存更改？"_s.arg(fileName);
}

SaveChoice AskSaveChanges(QWidget* parent, const QString& text) {
  if (QuestionHook()) return QuestionHook()(parent, text);
  QMessageBox box(parent);
  PrepareBox(box, QMessageBox::Question, u"提示"_s, text);
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  // Alt+S, Alt+D and Alt+C answer from the keyboard as on any desktop.
  GiveAccessKey(box.button(QMessageBox::Save), u'S');
  GiveAccessKey(box.button(QMessageBox::Discard), u'D');
  GiveAccessKey(box.button(QMessageBox::Cancel), u'C');
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveChoice::Save;
    case QMessageBox::Discard:
      return SaveChoice::Discard;
    default:
      return SaveChoice::Cancel;
  }
}

void SetSaveQuestionHook(SaveQuestionHook hook) { QuestionHook() = std::move(hook); }
