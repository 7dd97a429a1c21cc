#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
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
  // The initial file name going in, the chosen path coming out.
  QString FileName;
  // When set, a cancel makes ShowOpen/ShowSave return false. When clear, a cancel
  // returns true with FileName emptied.
  bool CancelError = false;

  bool ShowOpen();
  bool ShowSave();

  // Qt name filters ("description (patterns)") for a filter in the pipe form.
  static QStringList NameFilters(const QString& pipeFilter);

  // What a command asked for, as a test sees it.
  struct Request {
    bool save = false;
    QString title;
    QString filter;
    QString fileName;
    bool cancelError = false;
  };
  // Answers in place of the real dialog: the chosen path, or nothing for a cancel.
  // Tests install one so that no real dialog opens; an empty function restores it.
  using Hook = std::function<std::optional<QString>(const Request&)>;
  static void SetHook(Hook hook);

 private:
  bool Show(bool save);

  QPointer<QWidget> parent_;
};
