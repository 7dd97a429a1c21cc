/*
 * A file open or save dialog that reads folders and checks typed names on detached worker threads,
 * so a disk that does not answer holds up only those threads and not the window. GoTo starts each
 * listing with a fresh generation number and stop flag; ListFolder posts the names first and then
 * size and date batches through PostTo to NamesArrived and DetailsArrived, which drop answers from
 * an older generation. Refill rebuilds the list and the name completions from entries_ under the
 * chosen filter. Accepting runs through TryAccept: a listed folder is entered at once, anything
 * else is checked by LookAt, and LookArrived then enters a folder, reports a missing one, or hands
 * over to FinishWith. Two single-shot timers report a silent disk, and done stops everything still
 * pending.
 */
#include "file_chooser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "accessibility.h"
#include "common_dialog.h"

using namespace Qt::StringLiterals;

namespace {

// The details gathered within each 100 ms go back in one posted batch, so a large folder produces
// a few updates rather than one for every entry.
constexpr int kDetailBatchMs = 100;  // details are sent back at most this often
// Set on the name column of a list row and read to tell folders from files.
constexpr int kFolderRole = Qt::UserRole;
// Set on sidebar items and holds the cleaned path that GoTo receives.
constexpr int kPathRole = Qt::UserRole + 1;

// Column indexes in the order of the header labels set in BuildControls.
enum Column { kName, kType, kSize, kModified };

// Runs work on the window's thread, if chooser still exists by then. Called from the
// worker threads: the application object outlives every dialog.
template <typename Work>
void PostTo(QPointer<FileChooser> chooser, Work work) {
  // With no application object the work is dropped, because nothing could run it.
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [chooser = std::move(chooser), work = std::move(work)] {
        // The QPointer is checked on the window's thread when the queued lambda runs, so a dialog
        // deleted after the post receives nothing.
        if (chooser) work(chooser.data());
      },
      Qt::QueuedConnection);
}

bool IsDotOrDotDot(const char* name) {
  // True only for "." and ".."; ".profile" fails at name[1] and "..x" fails at name[2].
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Folders first, then by name as a person sorts them (case aside).
bool BeforeInList(const FolderEntry& a, const FolderEntry& b) {
  // When the kinds differ, a comes first exactly when a is the folder.
  if (a.folder != b.folder) return a.folder;
  return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
}

void SortEntries(QList<FolderEntry>& entries, std::vector<QByteArray>& raw) {
  // Sorts an index permutation so that raw[k] still holds the on-disk bytes of entries[k]; for
  // example b.txt, Docs/ and a.txt give the order 1, 2, 0.
  std::vector<qsizetype> order(size_t(entries.size()));
  for (qsizetype k = 0; k < entries.size(); ++k) order[size_t(k)] = k;
  // The sort is stable, so names that are equal apart from case keep the order in which readdir
  // returned them.
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype a, qsizetype b) { return BeforeInList(entries[a], entries[b]); });
  QList<FolderEntry> sortedEntries;
  std::vector<QByteArray> sortedRaw;
  sortedEntries.reserve(entries.size());
  sortedRaw.reserve(raw.size());
  for (qsizetype k : order) {
    sortedEntries.append(entries[k]);
    sortedRaw.push_back(raw[size_t(k)]);
  }
  entries = std::move(sortedEntries);
  raw = std::move(sortedRaw);
}

// Lists folder on the calling (worker) thread: the names and kinds the folder itself
// holds first, in one answer, then each entry's size and date, a batch at a time. A
// stuck entry (a mount point whose driver does not answer) holds back only the details
// after it. Stops when stop is set.
void ListFolder(const QString& folder, quint64 generation,
                const std::shared_ptr<std::atomic_bool>& stop,
                const QPointer<FileChooser>& chooser) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) {
    // errno is saved at once, before any later call can overwrite it; the empty list together with
    // the error lets NamesArrived report the failure.
    const int error = errno;
    PostTo(chooser,
           [generation, error](FileChooser* c) { c->NamesArrived(generation, {}, error); });
    return;
  }
  QList<FolderEntry> entries;
  std::vector<QByteArray> raw;  // the names as the file system has them (maybe not UTF-8)
  // The stop flag is checked on each entry, so moving to another folder abandons a long read.
  while (!*stop) {
    const dirent* found = ::readdir(dir);
    if (found == nullptr) break;
    if (IsDotOrDotDot(found->d_name)) continue;
    FolderEntry entry;
    entry.name = QFile::decodeName(found->d_name);
    // d_type is only a first guess: links and unknown kinds are marked unknown and stay
    // non-folders until the stat pass decides.
    if (found->d_type == DT_DIR) entry.folder = true;
    if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) entry.kindKnown = false;
    entries.append(entry);
    raw.emplace_back(found->d_name);
  }
  // A stopped listing closes the folder and posts nothing, since the dialog has already moved on.
  if (*stop) {
    ::closedir(dir);
    return;
  }
  SortEntries(entries, raw);
  // The names are posted before any stat, so the list appears even when a later stat hangs.
  PostTo(chooser,
         [generation, entries](FileChooser* c) { c->NamesArrived(generation, entries, 0); });

  // fstatat relative to the open folder uses the raw bytes of each name directly, with no
  // re-encoding and no full paths.
  const int fd = ::dirfd(dir);
  QList<FolderEntry> batch;
  QElapsedTimer since;
  since.start();
  for (qsizetype k = 0; k < entries.size() && !*stop; ++k) {
    struct stat info {};
    const char* name = raw[size_t(k)].constData();
    // A link is shown as what it leads to; a broken one as itself.
    if (::fstatat(fd, name, &info, 0) != 0 && ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    // Starts from the listed entry so the decoded name, which DetailsArrived matches on, stays the
    // same.
    FolderEntry entry = entries[k];
    entry.folder = S_ISDIR(info.st_mode);
    entry.kindKnown = true;
    entry.detailed = true;
    entry.size = info.st_size;
    // Seconds and nanoseconds become milliseconds: 12 s and 345678901 ns give 12345 ms.
    entry.modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    batch.append(entry);
    // The clock is checked only after an entry, so a stat that hangs holds back the batch that
    // contains the entries before it.
    if (since.elapsed() >= kDetailBatchMs) {
      PostTo(chooser,
             [generation, batch](FileChooser* c) { c->DetailsArrived(generation, batch); });
      batch.clear();
      since.restart();
    }
  }
  ::closedir(dir);
  // Sends whatever remains after the loop, unless the listing was stopped.
  if (!*stop && !batch.isEmpty())
    PostTo(chooser, [generation, batch](FileChooser* c) { c->DetailsArrived(generation, batch); });
}

// Looks at a typed name on the calling (worker) thread: whether path is a folder, and
// whether final (path with the default suffix) exists and is a folder.
void LookAt(const QString& path, const QString& final, quint64 generation,
            const QPointer<FileChooser>& chooser) {
  FileChooser::Looked looked;
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder.
  looked.pathIsFolder =
      ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
  // final is examined only when path is not a folder; finalExists and finalIsFolder come from that
  // same stat.
  if (!looked.pathIsFolder && ::stat(QFile::encodeName(final).constData(), &info) == 0) {
    looked.finalExists = true;
    looked.finalIsFolder = S_ISDIR(info.st_mode);
  }
  // path and final go back with the answer, so LookArrived acts on what was examined and not on
  // whatever is typed by then.
  PostTo(chooser, [generation, path, final, looked](FileChooser* c) {
    c->LookArrived(generation, path, final, looked);
  });
}

// Starts work on a thread of its own that nobody waits for: a thread stuck in the kernel
// on a silent disk ends by itself once the disk answers. False when no thread can start.
template <typename Work>
bool StartDetached(Work work) {
  try {
    // The std::thread constructor throws std::system_error when no thread can start; detaching
    // means that no join is ever needed.
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Why a folder could not be read, in the user's words.
QString ListingFailure(int error) {
  // Common errors get fixed messages; any other error uses the system text in the local encoding.
  switch (error) {
    case ENOENT:
      return u"文件夹不存在"_s;
    case ENOTDIR:
      return u"这不是文件夹"_s;
    case EACCES:
    case EPERM:
      return u"没有读取权限"_s;
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

// The folder a path is in, from the text alone.
QString ParentOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  // "/a/b" gives "/a"; "/a" has its slash at 0 and gives "/", as does a path with no slash.
  return slash <= 0 ? u"/"_s : path.left(slash);
}

// With no slash lastIndexOf returns -1, so the whole text is returned.
QString LastPartOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString TypeText(const FolderEntry& entry) {
  if (entry.folder) return u"文件夹"_s;
  const qsizetype dot = entry.name.lastIndexOf(u'.');
  // A name with no dot, a leading dot only (".profile") or a trailing dot ("a.") counts as a plain
  // file; "wash7.set" gives "SET" followed by the file word.
  return dot <= 0 || dot + 1 == entry.name.size() ? u"文件"_s
                                                  : entry.name.mid(dot + 1).toUpper() + u" 文件"_s;
}

}  // namespace

FileChooser::FileChooser(QWidget* parent, const FileChooserOptions& options)
    : QDialog(parent), save_(options.save), defaultSuffix_(options.defaultSuffix) {
  InstallAccessibilityFactory();
  MarkChinese(this);
  setWindowTitle(options.title);
  BuildControls(options);
  // The listing starts before the name is set; the selected name is then replaced by the first
  // thing typed.
  GoTo(options.folder.isEmpty() ? QDir::homePath() : options.folder);
  nameEdit_->setText(options.fileName);
  nameEdit_->selectAll();
  nameEdit_->setFocus();
}

FileChooser::~FileChooser() {
  // Lets a running listing stop early; whatever it has already posted finds a null QPointer.
  if (stop_) *stop_ = true;
}

void FileChooser::BuildControls(const FileChooserOptions& options) {
  auto* grid = new QGridLayout(this);

  auto* pathLabel = new QLabel(u"查找范围(&I):"_s, this);
  pathEdit_ = new QLineEdit(this);
  pathEdit_->setObjectName(u"pathEdit"_s);
  pathEdit_->setAccessibleName(u"当前文件夹"_s);
  pathLabel->setAccessibleName(u"查找范围"_s);  // heard without its access key
  pathLabel->setBuddy(pathEdit_);
  // The event filter makes Return here jump to the typed path (see eventFilter).
  pathEdit_->installEventFilter(this);
  upButton_ = new QToolButton(this);
  upButton_->setObjectName(u"upButton"_s);
  upButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  upButton_->setAccessibleName(u"上一级文件夹"_s);
  upButton_->setToolTip(u"上一级文件夹 (Alt+Up)"_s);
  upButton_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
  // The button is disabled at "/", where ParentOf would give "/" again.
  connect(upButton_, &QToolButton::clicked, this, [this] { GoTo(ParentOf(folder_)); });
  grid->addWidget(pathLabel, 0, 0);
  grid->addWidget(pathEdit_, 0, 1, 1, 2);
  grid->addWidget(upButton_, 0, 3);

  sidebar_ = new QListWidget(this);
  sidebar_->setObjectName(u"sidebar"_s);
  sidebar_->setAccessibleName(u"位置"_s);
  sidebar_->setMaximumWidth(170);
  const QString home = QDir::homePath();
  for (const QUrl& place : options.sidebar) {
    QString path = place.toLocalFile();
    QString shown;
    QStyle::StandardPixmap icon = QStyle::SP_DriveHDIcon;
    // A URL with no local file becomes the root of the file system.
    if (path.isEmpty()) {
      path = u"/"_s;
      shown = u"计算机"_s;
      icon = QStyle::SP_ComputerIcon;
    } else if (QDir::cleanPath(path) == QDir::cleanPath(home)) {
      shown = u"主文件夹"_s;
      icon = QStyle::SP_DirHomeIcon;
    } else {
      shown = LastPartOf(QDir::cleanPath(path));
    }
    auto* item = new QListWidgetItem(style()->standardIcon(icon), shown, sidebar_);
    // One cleaned path serves both the tooltip and GoTo.
    item->setData(kPathRole, QDir::cleanPath(path));
    item->setToolTip(QDir::cleanPath(path));
  }
  sidebar_->installEventFilter(this);
  connect(sidebar_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { GoTo(item->data(kPathRole).toString()); });
  grid->addWidget(sidebar_, 1, 0, 2, 1);

  list_ = new QTreeWidget(this);
  list_->setObjectName(u"entryList"_s);
  list_->setAccessibleName(u"文件和文件夹"_s);
  list_->setColumnCount(4);
  list_->setHeaderLabels({u"名称"_s, u"类型"_s, u"大小"_s, u"修改日期"_s});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setItemsExpandable(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
  for (int column : {kType, kSize, kModified})
    list_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  list_->installEventFilter(this);
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { Activate(item); });
  // A file picked in the list is the name to take; a folder leaves the name as it is.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const QList<QTreeWidgetItem*> picked = list_->selectedItems();
    // Only a single selected file copies its name; picking a folder leaves the typed name alone.
    if (picked.size() == 1 && !picked[0]->data(kName, kFolderRole).toBool())
      nameEdit_->setText(picked[0]->text(kName));
  });
  grid->addWidget(list_, 1, 1, 1, 3);

  status_ = new QLabel(this);
  status_->setObjectName(u"statusLabel"_s);
  status_->setWordWrap(true);
  status_->hide();
  grid->addWidget(status_, 2, 1, 1, 3);

  auto* nameLabel = new QLabel(u"文件名(&N):"_s, this);
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName(u"nameEdit"_s);
  nameEdit_->setAccessibleName(u"文件名"_s);
  nameLabel->setAccessibleName(u"文件名"_s);  // heard without its access key
  nameLabel->setBuddy(nameEdit_);
  // Completes from the names listed, never from the disk.
  completions_ = new QStringListModel(this);
  completer_ = new QCompleter(completions_, this);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  nameEdit_->setCompleter(completer_);
  // Return while the completions show takes the name at once (the one picked in them, if
  // any), rather than only closing them: typing a name and Return always answers.
  completer_->popup()->installEventFilter(this);
  grid->addWidget(nameLabel, 3, 0);
  grid->addWidget(nameEdit_, 3, 1, 1, 2);

  auto* filterLabel = new QLabel(u"文件类型(&T):"_s, this);
  filterBox_ = new QComboBox(this);
  filterBox_->setObjectName(u"filterBox"_s);
  filterBox_->setAccessibleName(u"文件类型"_s);
  filterBox_->setAccessibleDescription(u"文件类型"_s);
  filterLabel->setAccessibleName(u"文件类型"_s);  // heard without its access key
  filterLabel->setBuddy(filterBox_);
  // The filter text alternates description and pattern separated by '|', so parts[2k+1] is the
  // pattern half of the k-th pair; for example "*.set;*.txt" becomes "*.set *.txt".
  const QStringList parts = options.filter.split(u'|');
  const QStringList described = CommonDialog::NameFilters(options.filter);
  for (qsizetype k = 0; k < described.size(); ++k) {
    filterBox_->addItem(described[k]);
    QString patterns = parts[2 * k + 1].trimmed();
    patterns.replace(u';', u' ');
    filterPatterns_.append(patterns);
  }
  // With no filters there is a single all-files entry whose empty pattern Shown treats as matching
  // everything.
  if (described.isEmpty()) {
    filterBox_->addItem(u"所有文件 (*)"_s);
    filterPatterns_.append(QString());
  }
  // A filter change rebuilds the list from entries_ without reading the disk again.
  connect(filterBox_, &QComboBox::currentIndexChanged, this, [this] { Refill(); });
  grid->addWidget(filterLabel, 4, 0);
  grid->addWidget(filterBox_, 4, 1, 1, 2);

  buttons_ = new QDialogButtonBox(Qt::Vertical, this);
  acceptButton_ = buttons_->addButton(save_ ? QDialogButtonBox::Save : QDialogButtonBox::Open);
  QPushButton* cancel = buttons_->addButton(QDialogButtonBox::Cancel);
  acceptButton_->setObjectName(u"acceptButton"_s);
  // Qt's own file-dialog captions, with their access keys, in the desktop's language.
  acceptButton_->setText(QCoreApplication::translate("QFileDialog", save_ ? "&Save" : "&Open"));
  acceptButton_->setAccessibleName(save_ ? u"保存"_s : u"打开"_s);
  cancel->setAccessibleName(u"取消"_s);
  cancel->setObjectName(u"cancelButton"_s);
  // Return on the list, sidebar, path bar and completions is taken by eventFilter before it
  // reaches this default button.
  acceptButton_->setDefault(true);
  // The accept button only asks: a name is taken once it has been looked at.
  connect(acceptButton_, &QPushButton::clicked, this, &FileChooser::TryAccept);
  connect(cancel, &QPushButton::clicked, this, &FileChooser::reject);
  grid->addWidget(buttons_, 3, 3, 2, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);

  // The name first, where the keyboard starts; the places and the path bar last.
  setTabOrder(nameEdit_, list_);
  setTabOrder(list_, filterBox_);
  setTabOrder(filterBox_, acceptButton_);
  setTabOrder(acceptButton_, cancel);
  setTabOrder(cancel, sidebar_);
  setTabOrder(sidebar_, pathEdit_);
  setTabOrder(pathEdit_, upButton_);

  // GoTo starts this timer and NamesArrived stops it; if it fires, the listing has not answered
  // within kSilentDiskMs.
  silentTimer_ = new QTimer(this);
  silentTimer_->setSingleShot(true);
  silentTimer_->setInterval(kSilentDiskMs);
  connect(silentTimer_, &QTimer::timeout, this, [this] { ShowSilentDisk(folder_); });
  // Started by TryAccept for a look; its message names the folder that holds the typed path.
  lookTimer_ = new QTimer(this);
  lookTimer_->setSingleShot(true);
  lookTimer_->setInterval(kSilentDiskMs);
  connect(lookTimer_, &QTimer::timeout, this,
          [this] { ShowSilentDisk(ParentOf(Resolve(nameEdit_->text()))); });
  resize(680, 430);
}

void FileChooser::GoTo(const QString& folder) {
  QString clean = QDir::cleanPath(folder);
  // cleanPath of an empty text is empty; the root is used instead.
  if (clean.isEmpty()) clean = u"/"_s;
  // The old flag stops the old worker; a new flag keeps the new worker from seeing that stop.
  if (stop_) *stop_ = true;
  stop_ = std::make_shared<std::atomic_bool>(false);
  // Each listing gets a new number, and answers carrying an older one are ignored.
  const quint64 generation = ++generation_;
  folder_ = clean;
  listed_ = false;
  entries_.clear();
  items_.clear();
  list_->clear();
  completions_->setStringList({});
  pathEdit_->setText(QDir::toNativeSeparators(clean));
  upButton_->setEnabled(clean != u"/"_s);
  ShowStatus({});
  silentTimer_->start();
  const bool started =
      StartDetached([clean, generation, stop = stop_, chooser = QPointer<FileChooser>(this)] {
        ListFolder(clean, generation, stop, chooser);
      });
  // No thread means no answer will ever come, so the timer is stopped and listed_ stays false.
  if (!started) {
    silentTimer_->stop();
    ShowStatus(u"无法读取文件夹“%1”：系统资源不足，请稍后再试"_s.arg(clean));
  }
}

void FileChooser::NamesArrived(quint64 generation, const QList<FolderEntry>& entries, int error) {
  if (generation != generation_) return;
  silentTimer_->stop();
  // listed_ is set even on error, with entries_ then left empty.
  listed_ = true;
  if (error != 0) {
    Tell(u"无法读取文件夹“%1”：%2"_s.arg(folder_, ListingFailure(error)));
    return;
  }
  ShowStatus({});
  entries_ = entries;
  Refill();
}

void FileChooser::DetailsArrived(quint64 generation, const QList<FolderEntry>& details) {
  if (generation != generation_) return;
  // The name-to-index map is rebuilt on each batch, because Refill and re-sorting move entries.
  QHash<QString, qsizetype> at;
  at.reserve(entries_.size());
  for (qsizetype k = 0; k < entries_.size(); ++k) at.insert(entries_[k].name, k);
  bool kindChanged = false;
  for (const FolderEntry& detail : details) {
    const auto found = at.constFind(detail.name);
    if (found == at.constEnd()) continue;
    FolderEntry& entry = entries_[*found];
    // The kind changes when a stat turns a link or unknown entry into a folder, or the other way
    // round.
    kindChanged = kindChanged || entry.folder != detail.folder;
    entry = detail;
    // Only rows that exist are updated; entries hidden by the filter have no item.
    if (QTreeWidgetItem* item = items_.value(detail.name)) UpdateDetails(item, entry);
  }
  // A link that leads to a folder goes among the folders, whatever the filter says.
  if (kindChanged) {
    // Kind decides both the sort position and whether the filter applies, so the entries are
    // re-sorted and the list is rebuilt.
    std::stable_sort(entries_.begin(), entries_.end(), BeforeInList);
    Refill();
  }
}

bool FileChooser::Shown(const FolderEntry& entry) const {
  // Dot names are always hidden; folders always pass the filter.
  if (entry.name.startsWith(u'.')) return false;
  if (entry.folder) return true;
  // An index outside the list (-1) yields an empty pattern and shows everything.
  const QString patterns = filterPatterns_.value(filterBox_->currentIndex());
  if (patterns.isEmpty()) return true;
  // Case aside: a FAT stick shows WASH7.SET for wash7.set.
  for (const QString& pattern : patterns.split(u' ', Qt::SkipEmptyParts)) {
    // The wildcard pattern must match the whole name; "*.set" matches "WASH7.SET" here.
    const QRegularExpression matcher(QRegularExpression::wildcardToRegularExpression(pattern),
                                     QRegularExpression::CaseInsensitiveOption);
    if (matcher.match(entry.name).hasMatch()) return true;
  }
  return false;
}

void FileChooser::UpdateDetails(QTreeWidgetItem* item, const FolderEntry& entry) const {
  item->setText(kType, TypeText(entry));
  item->setIcon(kName,
                style()->standardIcon(entry.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
  item->setData(kName, kFolderRole, entry.folder);
  // Until its details arrive, a row shows only its type and icon; folders never show a size.
  if (!entry.detailed) return;
  item->setText(kSize, entry.folder ? QString()
                                    : locale().formattedDataSize(
                                          entry.size, 1, QLocale::DataSizeTraditionalFormat));
  item->setText(kModified,
                QDateTime::fromMSecsSinceEpoch(entry.modifiedMs).toString(u"yyyy-MM-dd HH:mm"_s));
}

void FileChooser::Refill() {
  // The current row's name is remembered so the rebuilt list can point at it again.
  const QTreeWidgetItem* current = list_->currentItem();
  const QString currentName = current ? current->text(kName) : QString();
  // Blocking signals keeps clearing the list from firing itemSelectionChanged and rewriting the
  // name.
  const QSignalBlocker quiet(list_);
  list_->clear();
  items_.clear();
  QList<QTreeWidgetItem*> shown;
  QStringList names;  // what the name box completes: what the list shows
  for (const FolderEntry& entry : std::as_const(entries_)) {
    if (!Shown(entry)) continue;
    names.append(entry.name);
    auto* item = new QTreeWidgetItem(QStringList{entry.name});
    item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    UpdateDetails(item, entry);
    items_.insert(entry.name, item);
    shown.append(item);
  }
  list_->addTopLevelItems(shown);
  completions_->setStringList(names);
  if (QTreeWidgetItem* again = items_.value(currentName))
    list_->setCurrentItem(again, 0, QItemSelectionModel::NoUpdate);
}

void FileChooser::ShowStatus(const QString& text) {
  status_->setText(text);
  // The label is hidden when empty, so no blank row stays visible.
  status_->setVisible(!text.isEmpty());
}

void FileChooser::Tell(const QString& text) {
  ShowStatus(text);
  AnnounceIn(this, text);  // heard wherever the keyboard is
}

void FileChooser::ShowSilentDisk(const QString& folder) {
  Tell(u"磁盘没有响应：文件夹“%1”无法读取\n可以选择其他位置，或者取消"_s.arg(folder));
}

QString FileChooser::Resolve(const QString& typed) const {
  QString path = typed;
  // "~" and "~/x" start at the home folder; any other "~name" is taken as relative.
  if (path == u"~"_s || path.startsWith(u"~/"_s)) path = QDir::homePath() + path.mid(1);
  // Relative names join the current folder before cleaning: in "/home/a", "../b.set" becomes
  // "/home/b.set".
  if (!path.startsWith(u'/')) path = folder_ + u'/' + path;
  return QDir::cleanPath(path);
}

QString FileChooser::WithSuffix(const QString& path) const {
  // A suffix is added only when saving, when one is set, and when the last part has no dot:
  // "wash7" gets it, "wash7.txt" does not.
  if (!save_ || defaultSuffix_.isEmpty() || LastPartOf(path).contains(u'.')) return path;
  return path + u'.' + defaultSuffix_;
}

void FileChooser::Activate(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  // Row names are relative to folder_.
  const QString path = Resolve(item->text(kName));
  if (item->data(kName, kFolderRole).toBool()) {
    GoTo(path);
    return;
  }
  // A file goes through the same checking as a typed name.
  nameEdit_->setText(item->text(kName));
  TryAccept();
}

void FileChooser::TryAccept() {
  const QString typed = nameEdit_->text();
  // With an empty name, the button enters a single selected folder and otherwise does nothing.
  if (typed.isEmpty()) {
    const QList<QTreeWidgetItem*> picked = list_->selectedItems();
    if (picked.size() == 1 && picked[0]->data(kName, kFolderRole).toBool()) Activate(picked[0]);
    return;
  }
  const QString path = Resolve(typed);
  // A folder of the listing shown is entered at once.
  if (listed_ && ParentOf(path) == folder_) {
    const QString name = LastPartOf(path);
    for (const FolderEntry& entry : std::as_const(entries_)) {
      if (entry.name == name && entry.folder) {
        GoTo(path);
        // Cleared so the folder's name is not taken as a file name inside it.
        nameEdit_->clear();
        return;
      }
    }
  }
  // Anything else is looked at off the window's thread.
  const QString final = typed.endsWith(u'/') ? path : WithSuffix(path);
  // A new number makes any earlier look's answer stale.
  const quint64 generation = ++lookGeneration_;
  looking_ = true;
  lookTimer_->start();
  const bool started =
      StartDetached([path, final, generation, chooser = QPointer<FileChooser>(this)] {
        LookAt(path, final, generation, chooser);
      });
  if (!started) {
    looking_ = false;
    lookTimer_->stop();
    ShowStatus(u"无法检查“%1”：系统资源不足，请稍后再试"_s.arg(path));
  }
}

void FileChooser::LookArrived(quint64 generation, const QString& path, const QString& final,
                              const Looked& looked) {
  // Stale answers, and those arriving after done cleared looking_, are ignored.
  if (generation != lookGeneration_ || !looking_) return;
  looking_ = false;
  lookTimer_->stop();
  // Clears the silent-disk message that the look timer may have shown, but only once the listing
  // has arrived, since otherwise the message could belong to the listing.
  if (status_->text().startsWith(u"磁盘没有响应"_s) && listed_) ShowStatus({});
  if (looked.pathIsFolder) {
    GoTo(path);
    nameEdit_->clear();
    return;
  }
  // A name ending in "/" asks only for a folder, so anything else found there is reported as
  // missing.
  if (nameEdit_->text().endsWith(u'/')) {
    Tell(u"找不到文件夹“%1”"_s.arg(path));
    return;
  }
  // For example, "docs" with the suffix added naming a folder enters that folder.
  if (looked.finalIsFolder) {
    GoTo(final);
    nameEdit_->clear();
    return;
  }
  FinishWith(final, looked);
}

void FileChooser::FinishWith(const QString& path, const Looked& looked) {
  // The replace question comes only when saving over something that exists; No is both the default
  // and the Escape button.
  if (save_ && looked.finalExists) {
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    u"“%1”已存在。\n要替换它吗？"_s.arg(LastPartOf(path)),
                    QMessageBox::Yes | QMessageBox::No, this);
    MarkChinese(&box);
    box.button(QMessageBox::Yes)->setText(u"替换(&R)"_s);
    box.button(QMessageBox::No)->setText(u"不替换(&N)"_s);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // Any answer but Yes leaves the dialog open.
    if (box.exec() != QMessageBox::Yes) return;
  }
  // chosen_ receives the final path, including any added suffix.
  chosen_ = path;
  accept();
}

void FileChooser::done(int result) {
  // Answers still on their way are dropped; the threads end by themselves.
  if (stop_) *stop_ = true;
  ++generation_;
  ++lookGeneration_;
  looking_ = false;
  silentTimer_->stop();
  lookTimer_->stop();
  QDialog::done(result);
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event) {
  // Only Return and Enter are handled here; every other event passes on.
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
    return QDialog::eventFilter(watched, event);
  // Return acts on what has the keyboard, and only there (not also on the accept button).
  if (watched == completer_->popup()) {
    const QModelIndex picked = completer_->popup()->currentIndex();
    // The highlighted completion, if any, replaces the typed text before the popup closes.
    if (picked.isValid()) nameEdit_->setText(picked.data().toString());
    completer_->popup()->hide();
    TryAccept();
    // Returning true keeps Return from also reaching the default button, so TryAccept runs only
    // once.
    return true;
  }
  if (watched == list_) {
    Activate(list_->currentItem());
    return true;
  }
  if (watched == sidebar_) {
    if (QListWidgetItem* item = sidebar_->currentItem()) GoTo(item->data(kPathRole).toString());
    return true;
  }
  if (watched == pathEdit_) {
    // A relative path typed in the path bar is taken from the current folder.
    GoTo(Resolve(pathEdit_->text()));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
