#pragma once

#include <QPointer>
#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

// The window's non-visual file-dialog component. A command sets the properties, shows
// the dialog as an open or a save dialog, and reads the chosen name back from FileName.
class CommonDialog {
 public:
  explicit CommonDialog(QWidget* parent = nullptr);

  QString DialogTitle;
  // Pairs of description and pattern separated by "|": "Text (*.txt)|*.txt|All|*.*".
  // Several patterns of one entry are separated by ";".
  QString Filter;
  // The initial file name going in, the chosen path coming out. A full path going in
  // starts the dialog in that file's folder, offering its name.
  QString FileName;
  // Without dot ("r20"): the save dialog adds it to a chosen name whose last part has no
  // dot; a name with any extension is used as given.
  QString DefaultExt;
  // When set, a cancel makes ShowOpen/ShowSave return false. When clear, a cancel
  // returns true with FileName emptied.
  bool CancelError = false;

  bool ShowOpen();
  bool ShowSave();

  // Qt name filters ("description (patterns)") for a filter in the pipe form.
  static QStringList NameFilters(const QString& pipeFilter);

  // The folder a dialog starts in: that of the last file chosen in any dialog, also in
  // an earlier run, while it exists; before that the user's documents folder, when it
  // exists, else the home folder. The folder is kept in the program's settings file
  // (Settings()), key kLastFolderKey.
  static QString StartFolder();
  // The places the dialogs' sidebar lists: the computer, the home folder, and each
  // removable medium mounted for the user (below /media/USER or /run/media/USER), so
  // that a stick is one click away.
  static QList<QUrl> SidebarPlaces();
  // Forgets the last chosen file's folder, settings included (for tests).
  static void ForgetLastFolder();

  // The program's settings file: $XDG_CONFIG_HOME/VarekLib/VarekLib.conf, by default
  // ~/.config/VarekLib/VarekLib.conf. It holds only the last folder.
  static QString SettingsFilePath();
  static constexpr char16_t kLastFolderKey[] = u"FileDialog/LastFolder";

  // What a command asked for, as a test sees it.
  struct Request {
    bool save = false;
    QString title;
    QString filter;
    QString fileName;
    bool cancelError = false;
    QString defaultSuffix;  // DefaultExt
    QString folder;         // where the dialog starts: the offered file's, else StartFolder()
    QList<QUrl> sidebar;    // SidebarPlaces()
  };
  // Answers in place of the real dialog: the chosen path, or nothing for a cancel.
  // Tests install one so that no real dialog opens; an empty function restores it.
  using Hook = std::function<std::optional<QString>(const Request&)>;
  static void SetHook(Hook hook);

 private:
  bool Show(bool save);

  QPointer<QWidget> parent_;
};

// A write of a file over itself was cut off (the program killed, the machine stopped) and
// the file holds part of its old content and part of the new. The user chooses which to
// put back before the file is opened or saved again.
enum class UnfinishedWriteChoice { Old, New, Cancel };

// Asks in a modal question box titled "提示" with the buttons "恢复原内容", "完成新内容"
// and Cancel (Escape and the close box). Lines are separated by CR LF in text.
UnfinishedWriteChoice AskUnfinishedWrite(QWidget* parent, const QString& text);

// Replaces the question box for tests; an empty function restores it.
using UnfinishedWriteHook = std::function<UnfinishedWriteChoice(QWidget*, const QString& text)>;
void SetUnfinishedWriteHook(UnfinishedWriteHook hook);

// The definition file was changed by someone else since it was opened or saved here: the
// user replaces it, chooses another name, or cancels the save.
enum class ChangedFileChoice { Replace, OtherName, Cancel };

// Asks in a modal question box titled "提示" with the buttons "覆盖", "另存为..." and
// Cancel (Escape and the close box).
ChangedFileChoice AskChangedFile(QWidget* parent, const QString& text);

using ChangedFileHook = std::function<ChangedFileChoice(QWidget*, const QString& text)>;
void SetChangedFileHook(ChangedFileHook hook);
