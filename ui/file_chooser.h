#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>

class QComboBox;
class QCompleter;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStringListModel;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// One entry of a folder as a listing found it.
struct FolderEntry {
  QString name;
  bool folder = false;
  bool kindKnown = true;  // false for a link or an unknown type, until its details come
  bool detailed = false;  // size and modified are known
  qint64 size = 0;
  qint64 modifiedMs = 0;  // since the epoch
};

// What the chooser shows and offers.
struct FileChooserOptions {
  bool save = false;
  QString title;
  QString filter;         // "description|patterns|..." (CommonDialog's pipe form)
  QString fileName;       // offered in the name box
  QString defaultSuffix;  // without dot: added to a name whose last part has no dot
  QString folder;         // where it starts
  QList<QUrl> sidebar;    // places; an empty local path is the computer ("/")
};

// The program's open and save dialog. Its window thread makes no file-system call: a
// folder is listed, and a typed name looked at, by a thread of its own per request
// (abandoned, never joined, when the disk does not answer), and the answer comes back
// through the event loop tagged with the request it answers, so that a late answer to an
// earlier request is dropped. After kSilentDiskMs without an answer the dialog says that
// the disk does not answer, naming the folder, and stays usable.
class FileChooser : public QDialog {
  Q_OBJECT

 public:
  FileChooser(QWidget* parent, const FileChooserOptions& options);
  ~FileChooser() override;

  static constexpr int kSilentDiskMs = 2000;

  // The chosen path after an accept, the default suffix added.
  QString ChosenPath() const { return chosen_; }
  // The folder shown (also while it is still being listed).
  QString Folder() const { return folder_; }
  bool SavesFile() const { return save_; }
  QString DefaultSuffix() const { return defaultSuffix_; }
  // Whether the shown folder's names have arrived.
  bool Listed() const { return listed_; }
  // Goes to folder: the list empties and a listing starts.
  void GoTo(const QString& folder);

  // Answers from the worker threads, delivered on the window's thread.
  void NamesArrived(quint64 generation, const QList<FolderEntry>& entries, int error);
  void DetailsArrived(quint64 generation, const QList<FolderEntry>& entries);
  struct Looked {
    bool pathIsFolder = false;
    bool finalExists = false;
    bool finalIsFolder = false;
  };
  void LookArrived(quint64 generation, const QString& path, const QString& final,
                   const Looked& looked);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void BuildControls(const FileChooserOptions& options);
  void TryAccept();
  void Activate(QTreeWidgetItem* item);
  void Refill();
  void UpdateDetails(QTreeWidgetItem* item, const FolderEntry& entry) const;
  bool Shown(const FolderEntry& entry) const;
  void ShowSilentDisk(const QString& folder);
  void ShowStatus(const QString& text);
  // Shows text and says it to a screen reader.
  void Tell(const QString& text);
  void FinishWith(const QString& path, const Looked& looked);
  QString Resolve(const QString& typed) const;
  QString WithSuffix(const QString& path) const;

  bool save_ = false;
  QString defaultSuffix_;
  QStringList filterPatterns_;  // per entry of filterBox_, separated by blanks
  QString folder_;
  QString chosen_;

  // The listing in progress or shown: its generation, its stop flag.
  quint64 generation_ = 0;
  std::shared_ptr<std::atomic_bool> stop_;
  bool listed_ = false;
  QList<FolderEntry> entries_;
  QHash<QString, QTreeWidgetItem*> items_;
  // The look at a typed name in progress.
  quint64 lookGeneration_ = 0;
  bool looking_ = false;

  QLineEdit* pathEdit_ = nullptr;
  QToolButton* upButton_ = nullptr;
  QListWidget* sidebar_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QComboBox* filterBox_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  QPushButton* acceptButton_ = nullptr;
  QCompleter* completer_ = nullptr;
  QStringListModel* completions_ = nullptr;
  QTimer* silentTimer_ = nullptr;
  QTimer* lookTimer_ = nullptr;
};
