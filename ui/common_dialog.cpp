#include "common_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

CommonDialog::Hook& TheHook() {
  static CommonDialog::Hook hook;
  return hook;
}

// The folder of the last file chosen in this run; empty before the first.
QString& LastFolder() {
  static QString folder;
  return folder;
}

// The path the user chose, or nothing when the dialog was cancelled.
std::optional<QString> RunFileDialog(QWidget* parent, const CommonDialog::Request& request) {
  // A dialog object rather than the static helpers: those add options of their own.
  // No default suffix is set, so a name typed without extension stays without.
  QFileDialog dialog(parent, request.title);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList filters = CommonDialog::NameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDirectory(request.folder);
  // A bare name is offered inside the start folder.
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

}  // namespace

CommonDialog::CommonDialog(QWidget* parent) : parent_(parent) {}

bool CommonDialog::ShowOpen() { return Show(false); }
bool CommonDialog::ShowSave() { return Show(true); }

bool CommonDialog::Show(bool save) {
  const Request request{save, DialogTitle, Filter, FileName, CancelError, StartFolder()};
  const std::optional<QString> chosen =
      TheHook() ? TheHook()(request) : RunFileDialog(parent_, request);
  if (!chosen) {
    if (CancelError) return false;
    FileName.clear();
    return true;
  }
  FileName = *chosen;
  LastFolder() = QFileInfo(FileName).absolutePath();
  return true;
}

QStringList CommonDialog::NameFilters(const QString& pipeFilter) {
  QStringList filters;
  const QStringList parts = pipeFilter.split(u'|');
  for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
    QString patterns = parts[k + 1].trimmed();
    patterns.replace(u';', u' ');
    filters.append(u"%1 (%2)"_s.arg(parts[k], patterns));
  }
  return filters;
}

QString CommonDialog::StartFolder() {
  if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir()) return LastFolder();
  // The documents folder as the desktop names it (XDG user dirs), else ~/Documents.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void CommonDialog::ForgetLastFolder() { LastFolder().clear(); }

void CommonDialog::SetHook(Hook hook) { TheHook() = std::move(hook); }
