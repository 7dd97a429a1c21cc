#pragma once

#include <QString>
#include <functional>

#include "editor_snapshot.h"

class QWidget;

// The two-line texts of the file commands' warning box.
QString CannotSaveMessage();  // "无法保存文件" CR LF "请再试"
QString CannotOpenMessage();  // "无法打开文件" CR LF "请再试"

// A two-line message naming the field of the editor or of an opened file that could not
// be converted or shown, and the text or value at fault; the second line tells what to
// do. For example "通道 07 的 ON 值 \"300\" 超出 0~255 范围" CR LF "请修改后再试".
QString FieldErrorMessage(const FieldError& error);

// The same for a definition file that cannot be shown: "无法打开文件" CR LF and the
// line naming the field, e.g. "通道 07 的属性值 45 无效".
QString InvalidFileMessage(const FieldError& error);

// The two lines for a save whose write over the file itself failed and whose old bytes
// could not be put back: "无法保存文件" CR LF "文件可能已损坏".
QString MayBeDamagedMessage();

// Shows text in a modal warning box titled "出错" with one OK button. Lines are
// separated by CR LF in text. details, when not empty, is the box's detailed text
// ("Show Details..."): the failing step and the system's reason.
void ShowWarningMessage(QWidget* parent, const QString& text);
void ShowWarningMessage(QWidget* parent, const QString& text, const QString& details);

// Replaces the box for tests (the real one is modal and would block them). An empty
// function restores the real box.
using WarningMessageHook = std::function<void(QWidget* parent, const QString& text)>;
void SetWarningMessageHook(WarningMessageHook hook);
// The same with the detailed text; while set it is called instead of the plain hook.
using WarningDetailsHook =
    std::function<void(QWidget* parent, const QString& text, const QString& details)>;
void SetWarningDetailsHook(WarningDetailsHook hook);

// The question asked before a changed definition is discarded: names the definition's
// file ("Spot16.set"), or says that it has none yet when fileName is empty.
QString SaveChangesQuestion(const QString& fileName);

// What the user answers when asked whether to save a changed definition first.
enum class SaveChoice { Save, Discard, Cancel };

// Asks in a modal question box titled "提示" with Qt's Save, Discard and Cancel buttons
// (Save the default, Escape and the close box Cancel), with the access keys Alt+S, Alt+D
// and Alt+C. Lines are separated by CR LF.
SaveChoice AskSaveChanges(QWidget* parent, const QString& text);

// Replaces the question box for tests, as SetWarningMessageHook does the warning box.
using SaveQuestionHook = std::function<SaveChoice(QWidget* parent, const QString& text)>;
void SetSaveQuestionHook(SaveQuestionHook hook);
