#include "common_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QFile>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "file_chooser.h"

using namespace Qt::StringLiterals;

namespace {

// What a test put in place of a real dialog or question box: one per kind of hook (each
// kind is its own function type); empty when none is.
template <typename Hook>
Hook& Installed() {
  static Hook hook;
  return hook;
}

// The program's own settings (Qt's file dialog keeps its history in QtProject.conf).
QSettings Settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"VarekLib"_s, u"VarekLib"_s);
}

QString LastFolderKey() { return QString::fromUtf16(CommonDialog::kLastFolderKey); }

// Whether path is a folder, asked on a thread of its own and waited for a second at most:
// the folder may be on a stick whose driver stopped answering, and the dialog must still
// open (elsewhere).
bool IsFolderWithin(const QString& path, std::chrono::milliseconds limit) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> isFolder = answer->get_future();
  std::thread asking([answer, path] { answer->set_value(QFileInfo(path).isDir()); });
  if (isFolder.wait_for(limit) != std::future_status::ready) {
    asking.detach();  // stuck in the system: it ends alone
    return false;
  }
  asking.join();
  return isFolder.get();
}

// The path the user chose, or nothing when the dialog was cancelled. The program's own
// dialog: nothing it does on the window's thread touches the disk.
std::optional<QString> RunFileDialog(QWidget* parent, const CommonDialog::Request& request) {
  FileChooserOptions options;
  options.save = request.save;
  options.title = request.title;
  options.filter = request.filter;
  options.fileName = request.fileName;
  options.defaultSuffix = request.defaultSuffix;
  options.folder = request.folder;
  options.sidebar = request.sidebar;
  FileChooser dialog(parent, options);
  if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().isEmpty()) return std::nullopt;
  return dialog.ChosenPath();
}

// Where file systems are mounted, from the kernel's table alone: asking a medium itself
// (statfs) waits as long as it does, and a stick's FUSE daemon may not answer.
QStringList MountPoints() {
  QFile table(u"/proc/self/mounts"_s);
  if (!table.open(QIODevice::ReadOnly)) return {};
  QStringList points;
  // "device mount-point type options 0 0"; blanks and the like in a path are written
  // as octal escapes ("\040").
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 2) continue;
    const QByteArray& escaped = fields[1];
    QByteArray path;
    for (qsizetype k = 0; k < escaped.size(); ++k) {
      if (escaped[k] == '\\' && k + 3 < escaped.size()) {
        bool ok = false;
        const int code = escaped.mid(k + 1, 3).toInt(&ok, 8);
        if (ok) {
          path.append(char(code));
          k += 3;
          continue;
        }
      }
      path.append(escaped[k]);
    }
    points.append(QFile::decodeName(path));
  }
  return points;
}

}  // namespace

CommonDialog::CommonDialog(QWidget* parent) : parent_(parent) {}

bool CommonDialog::ShowOpen() { return Show(false); }
bool CommonDialog::ShowSave() { return Show(true); }

bool CommonDialog::Show(bool save) {
  // A full path offers the file where it is; a bare name is offered in the start folder.
  QString folder = StartFolder();
  QString offered = FileName;
  if (const QFileInfo file(FileName);
      file.isAbsolute() && IsFolderWithin(file.absolutePath(), std::chrono::seconds(1))) {
    folder = file.absolutePath();
    offered = file.fileName();
  }
  const Request request{save,   DialogTitle, Filter,      offered,        CancelError,
                        save ? DefaultExt : QString(), folder, SidebarPlaces()};
  const std::optional<QString> chosen =
      Installed<Hook>() ? Installed<Hook>()(request) : RunFileDialog(parent_, request);
  if (!chosen) {
    if (CancelError) return false;
    FileName.clear();
    return true;
  }
  // The dialog returns the name with the default suffix already added.
  FileName = *chosen;
  if (!FileName.isEmpty()) Settings().setValue(LastFolderKey(), QFileInfo(FileName).absolutePath());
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
  const QString last = Settings().value(LastFolderKey()).toString();
  if (!last.isEmpty() && IsFolderWithin(last, std::chrono::seconds(1))) return last;
  // The documents folder as the desktop names it (XDG user dirs), else ~/Documents.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

QList<QUrl> CommonDialog::SidebarPlaces() {
  QList<QUrl> places{QUrl::fromLocalFile(QString()), QUrl::fromLocalFile(QDir::homePath())};
  // The desktop mounts a user's media in a folder of that user's.
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = QFileInfo(QDir::homePath()).fileName();
  const QStringList mediaFolders{u"/media/%1/"_s.arg(user), u"/run/media/%1/"_s.arg(user)};
  QStringList media;
  for (const QString& root : MountPoints()) {
    for (const QString& folder : mediaFolders)
      // Directly below the folder: the medium itself, not a folder inside it.
      if (root.startsWith(folder) && !root.mid(folder.size()).contains(u'/') &&
          root.size() > folder.size())
        media.append(root);
  }
  media.sort();
  media.removeDuplicates();
  for (const QString& root : media) places.append(QUrl::fromLocalFile(root));
  return places;
}

void CommonDialog::ForgetLastFolder() { Settings().remove(LastFolderKey()); }

QString CommonDialog::SettingsFilePath() { return Settings().fileName(); }

void CommonDialog::SetHook(Hook hook) { Installed<Hook>() = std::move(hook); }

void SetUnfinishedWriteHook(UnfinishedWriteHook hook) {
  Installed<UnfinishedWriteHook>() = std::move(hook);
}

void SetChangedFileHook(ChangedFileHook hook) { Installed<ChangedFileHook>() = std::move(hook); }

namespace {

// A modal question box titled "提示" with two answers and Cancel (Escape and the close
// box): 0 or 1 for the answer chosen, -1 for Cancel.
int AskTwoWays(QWidget* parent, const QString& text, const QString& first, const QString& second,
               int defaultAnswer) {
  QString shown = text;
  shown.replace(u"\r\n"_s, u"\n"_s);
  QMessageBox box(QMessageBox::Question, u"提示"_s, shown, QMessageBox::Cancel, parent);
  QPushButton* answers[] = {box.addButton(first, QMessageBox::AcceptRole),
                            box.addButton(second, QMessageBox::AcceptRole)};
  box.setDefaultButton(answers[defaultAnswer]);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  for (int k = 0; k < 2; ++k)
    if (box.clickedButton() == answers[k]) return k;
  return -1;
}

}  // namespace

UnfinishedWriteChoice AskUnfinishedWrite(QWidget* parent, const QString& text) {
  if (const auto& hook = Installed<UnfinishedWriteHook>()) return hook(parent, text);
  switch (AskTwoWays(parent, text, u"恢复原内容"_s, u"完成新内容"_s, 0)) {
    case 0:
      return UnfinishedWriteChoice::Old;
    case 1:
      return UnfinishedWriteChoice::New;
    default:
      return UnfinishedWriteChoice::Cancel;
  }
}

ChangedFileChoice AskChangedFile(QWidget* parent, const QString& text) {
  if (const auto& hook = Installed<ChangedFileHook>()) return hook(parent, text);
  switch (AskTwoWays(parent, text, u"覆盖"_s, u"另存为..."_s, 1)) {
    case 0:
      return ChangedFileChoice::Replace;
    case 1:
      return ChangedFileChoice::OtherName;
    default:
      return ChangedFileChoice::Cancel;
  }
}
