// The "Import Fixture" window.

#include "import_window.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <algorithm>
#include <mutex>
#include <utility>
#include <thread>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "accessibility.h"
#include "common_dialog.h"
#include "conversions.h"
#include "import_service.h"
#include "message_box.h"

using namespace Qt::StringLiterals;

namespace importwindow {

// Where the workers leave their results: posted to the window's thread while the window
// exists, dropped once it is gone. The window never waits for a worker; a worker holds
// this, never the window.
struct Mailbox {
  std::mutex mutex;
  ImportWindow* window = nullptr;

  void Post(std::function<void(ImportWindow&)> work) {
    const std::lock_guard lock(mutex);
    if (window == nullptr) return;
    ImportWindow* w = window;
    // Queued events of a window that is deleted before they run are discarded with it.
    QMetaObject::invokeMethod(
        w, [w, work = std::move(work)]() { work(*w); }, Qt::QueuedConnection);
  }
};

// The list's rows, texts made when they are painted: a keystroke over thousands of
// fixtures builds no strings.
class FixtureListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void Show(const std::vector<InstalledFixture>* installed, const std::vector<int>* shown) {
    beginResetModel();
    installed_ = installed;
    shown_ = shown;
    message_.clear();
    endResetModel();
  }
  void ShowMessage(const QStringList& lines) {
    beginResetModel();
    shown_ = nullptr;
    message_ = lines;
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    return shown_ != nullptr ? int(shown_->size()) : int(message_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (shown_ == nullptr) return role == Qt::DisplayRole ? QVariant(message_[index.row()]) : QVariant();
    const InstalledFixture& f = (*installed_)[(*shown_)[index.row()]];
    switch (role) {
      case Qt::DisplayRole:
        return Text(f);
      case Qt::AccessibleTextRole:  // a screen reader says the place too: "NAME, 2 of 4"
        return SpokenListEntry(Text(f), index.row(), rowCount());
      case Qt::ToolTipRole:
        return QDir::toNativeSeparators(f.path);
      default:
        return {};
    }
  }

 private:
  static QString Text(const InstalledFixture& f) {
    return f.maker + u"  "_s + f.model + (f.usersCopy ? u"  (your copy)"_s : QString());
  }

  const std::vector<InstalledFixture>* installed_ = nullptr;
  const std::vector<int>* shown_ = nullptr;
  QStringList message_;
};

}  // namespace importwindow

using importwindow::FixtureListModel;
using importwindow::Mailbox;

namespace {

QStringList& FolderOverride() {
  static QStringList folders;
  return folders;
}

ImportWindow::Reader& ReaderOverride() {
  static ImportWindow::Reader reader;
  return reader;
}

QString SystemFolder() { return u"/usr/share/qlcplus/fixtures"_s; }
QString UserFolder() { return QDir::homePath() + u"/.qlcplus/fixtures"_s; }
// GDTF files the user keeps, in the XDG data folder (~/.local/share/gdtf).
QString GdtfFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/gdtf"_s;
}

// Maker and model from the file name alone (root: the folder being listed).
void NameFromFileName(InstalledFixture& f, const QString& root) {
  const ForeignHeader header = ForeignHeaderFromPath(f.path, root);
  f.maker = header.maker;
  f.model = header.model;
}

// Maker, model and type from the head of the file.
void NameFromFile(InstalledFixture& f, ImportStop stop) {
  const ForeignHeader header = ReadForeignHeader(f.path, stop);
  if (!header.maker.isEmpty()) f.maker = header.maker;
  if (!header.model.isEmpty()) f.model = header.model;
  if (!header.type.isEmpty()) f.type = header.type;
}

DefinitionOrError ReadAndMap(const QString& path, const std::atomic_bool& stop) {
  auto result = ReadImportFile(path, &stop);
  if (auto* error = std::get_if<ForeignReadError>(&result)) return *error;
  ImportedFile file = std::get<ImportedFile>(std::move(result));
  std::vector<MappedFixture> mapped;
  for (int m = 0; m < int(file.fixture.modes.size()); ++m) {
    if (Stopped(&stop)) return StoppedError();
    mapped.push_back(MapImportedMode(file, m));
  }
  return ReadDefinition{std::move(file.fixture), std::move(mapped)};
}

// ---- Searching. ----

// Lower-case letters and digits, every other run of characters one blank.
QString FoldWords(QStringView text) {
  QString out;
  out.reserve(text.size());
  bool blank = true;
  for (const QChar c : text) {
    if (c.isLetterOrNumber()) {
      out += c.toCaseFolded();
      blank = false;
    } else if (!blank) {
      out += u' ';
      blank = true;
    }
  }
  if (out.endsWith(u' ')) out.chop(1);
  return out;
}

// What people call a fixture type besides its own name.
QString TypeWords(const QString& type) {
  const QString folded = FoldWords(type);
  if (folded == u"smoke"_s) return u"smoke fog machine"_s;
  if (folded == u"hazer"_s) return u"hazer haze fog"_s;
  if (folded == u"color changer"_s) return u"color colour changer"_s;
  return folded;
}

// How well a query word matched a fixture; lower is better.
enum Rank : int { kStartsWord = 0, kInsideWord = 1, kInType = 2, kOneTypo = 3, kNoMatch = 99 };

// The best place where word occurs in f's folded text.
int ExactRank(const InstalledFixture& f, QStringView word) {
  const QStringView folded(f.folded);
  int best = kNoMatch;
  for (qsizetype at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + 1)) {
    const int rank = at >= f.typeAt                            ? kInType
                     : at < 64 && (f.wordStarts >> at & 1) != 0 ? kStartsWord
                                                                : kInsideWord;
    best = std::min(best, rank);
    if (best == kStartsWord) break;
  }
  return best;
}

// True when word is one letter changed, added, left out or swapped from a start of other
// ("martn" of "martin", "chauvett" of "chauvet").
bool OneTypoFromStart(QStringView word, QStringView other) {
  qsizetype i = 0;
  while (i < word.size() && i < other.size() && word[i] == other[i]) ++i;
  if (i == word.size()) return true;
  if (i == other.size()) return word.size() - i == 1;
  const QStringView rest = word.mid(i + 1);
  if (other.mid(i + 1).startsWith(rest)) return true;        // changed
  if (other.mid(i).startsWith(rest)) return true;            // added
  if (other.mid(i + 1).startsWith(word.mid(i))) return true;  // left out
  return i + 1 < word.size() && i + 1 < other.size() && word[i] == other[i + 1] &&
         word[i + 1] == other[i] && other.mid(i + 2).startsWith(word.mid(i + 2));  // swapped
}

// True when word is one typo off a start of one of f's words.
bool NearRank(const InstalledFixture& f, QStringView word) {
  const QStringView folded(f.folded);
  qsizetype start = 0;
  while (start < folded.size()) {
    qsizetype end = start + 1;
    while (end < folded.size() && (end >= 64 || (f.wordStarts >> end & 1) == 0)) ++end;
    if (end - start >= 2 && OneTypoFromStart(word, folded.mid(start, end - start))) return true;
    start = end;
  }
  return false;
}

// Sorted by maker and model, a user's copy of an installed fixture in the installed one's
// place.
void Arrange(std::vector<InstalledFixture>& list) {
  const auto order = [](const InstalledFixture& a, const InstalledFixture& b) {
    const int maker = a.maker.compare(b.maker, Qt::CaseInsensitive);
    return maker != 0 ? maker : a.model.compare(b.model, Qt::CaseInsensitive);
  };
  std::stable_sort(list.begin(), list.end(), [&](const InstalledFixture& a, const InstalledFixture& b) {
    const int o = order(a, b);
    return o != 0 ? o < 0 : (a.users < b.users);
  });
  const auto key = [&](const InstalledFixture& a, const InstalledFixture& b) { return order(a, b) == 0; };
  // An installed fixture followed by the user's of the same name: the user's stands, marked.
  std::vector<char> drop(list.size(), 0);
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i].users || !list[i + 1].users || !key(list[i], list[i + 1])) continue;
    drop[i] = 1;
    list[i + 1].usersCopy = true;
  }
  std::vector<InstalledFixture> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    if (drop[i] == 0) out.push_back(std::move(list[i]));
  list = std::move(out);
}

// A worker gives way to the window's thread: on a busy machine the window paints and
// takes keys first, and the list still fills. (Linux: the nice value is per thread.)
void BeLowPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5); }

// Walks folder, adding what it finds; progress() is called now and then with what there is.
void WalkFolder(const QString& folder, bool users, std::vector<InstalledFixture>& out,
                const std::atomic_bool* stop, const std::function<void()>& progress) {
  QHash<QString, QString> makers;  // one copy of each maker's text
  QDirIterator it(folder, ImportNamePatterns(), QDir::Files, QDirIterator::Subdirectories);
  int count = 0;
  while (it.hasNext()) {
    if (stop != nullptr && stop->load()) return;
    InstalledFixture f;
    f.path = it.next();
    NameFromFileName(f, folder);
    auto known = makers.constFind(f.maker);
    if (known != makers.cend())
      f.maker = *known;
    else
      makers.insert(f.maker, f.maker);
    f.users = users;
    FoldForSearch(f);
    out.push_back(std::move(f));
    if (++count % 512 == 0 && progress) progress();
  }
}

}  // namespace

QStringList FixtureFolders() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  return {SystemFolder(), UserFolder(), GdtfFolder()};
}

void SetFixtureFolders(const QStringList& folders) { FolderOverride() = folders; }

void FoldForSearch(InstalledFixture& f) {
  QString words = FoldWords(QString(f.maker + u' ' + f.model));
  const qsizetype typeWordsAt = words.size() + 1;
  const QString type = TypeWords(f.type);
  if (!type.isEmpty()) words += u' ' + type;
  f.folded.clear();
  f.folded.reserve(words.size());
  f.wordStarts = 0;
  f.typeAt = 32767;
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (words[i] == u' ') continue;
    const qsizetype at = f.folded.size();
    if ((i == 0 || words[i - 1] == u' ') && at < 64) f.wordStarts |= quint64{1} << at;
    if (i == typeWordsAt) f.typeAt = int16_t(std::min<qsizetype>(at, 32767));
    f.folded += words[i];
  }
  f.folded.squeeze();
}

std::vector<InstalledFixture> ListInstalledFixtures(const QStringList& folders,
                                                    const std::atomic_bool* stop) {
  std::vector<InstalledFixture> out;
  for (int i = 0; i < folders.size(); ++i) WalkFolder(folders[i], i > 0, out, stop, {});
  Arrange(out);
  return out;
}

FixtureSearch SearchFixtures(const std::vector<InstalledFixture>& installed, const QString& query,
                             const std::vector<int>* within) {
  FixtureSearch result;
  const QStringList words = FoldWords(query).split(u' ', Qt::SkipEmptyParts);
  std::vector<int> rows;
  if (within != nullptr) {
    rows = *within;
    std::sort(rows.begin(), rows.end());  // back in the list's order before ranking
  } else {
    rows.resize(installed.size());
    for (int i = 0; i < int(rows.size()); ++i) rows[i] = i;
  }
  if (words.isEmpty()) {
    result.rows = std::move(rows);
    return result;
  }
  // Each word's rank per fixture, summed; a word found nowhere may be a typo.
  const size_t n = rows.size();
  std::vector<int> total(n, 0);
  std::vector<int> rank(n);
  for (const QString& word : words) {
    bool anywhere = false;
    for (size_t k = 0; k < n; ++k) {
      if (total[k] >= kNoMatch) continue;
      rank[k] = ExactRank(installed[rows[k]], word);
      anywhere = anywhere || rank[k] < kNoMatch;
    }
    if (!anywhere && word.size() >= 4) {
      result.nearWords << word;
      for (size_t k = 0; k < n; ++k)
        if (total[k] < kNoMatch && NearRank(installed[rows[k]], word)) rank[k] = kOneTypo;
    }
    for (size_t k = 0; k < n; ++k)
      if (total[k] < kNoMatch) total[k] = rank[k] >= kNoMatch ? kNoMatch : total[k] + rank[k];
  }
  std::vector<std::pair<int, int>> found;  // total rank, row
  for (size_t k = 0; k < n; ++k)
    if (total[k] < kNoMatch) found.emplace_back(total[k], rows[k]);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  result.rows.reserve(found.size());
  for (const auto& [ignored, row] : found) result.rows.push_back(row);
  return result;
}

ImportWindow::ImportWindow(QWidget* parent)
    : QDialog(parent), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->window = this;
  setWindowTitle(u"Import Fixture"_s);
  setModal(true);

  search = new QLineEdit(this);
  search->setPlaceholderText(u"Search fixtures"_s);
  search->setAccessibleName(u"Search fixtures"_s);
  search->setClearButtonEnabled(true);
  search->installEventFilter(this);

  matches = new QLabel(this);
  matches->setAccessibleName(u"Matching fixtures"_s);
  matches->setWordWrap(true);

  listModel_ = new FixtureListModel(this);
  fixtures = new QListView(this);
  fixtures->setModel(listModel_);
  fixtures->setAccessibleName(u"Fixtures"_s);
  fixtures->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fixtures->setUniformItemSizes(true);  // long lists lay out without measuring each row

  modes = new QListWidget(this);
  modes->setAccessibleName(u"Modes"_s);

  fileButton = new QPushButton(u"File..."_s, this);
  fileButton->setAccessibleName(u"Import from a file"_s);
  fileButton->setAutoDefault(false);

  fitLine = new QLabel(this);
  fitLine->setAccessibleName(u"Channels without a row"_s);
  fitLine->setWordWrap(true);
  fitLine->hide();

  preview = new QTableWidget(0, 6, this);
  preview->setHorizontalHeaderLabels(
      {u"DMX"_s, u"Channel"_s, u"Attribute"_s, u"Type"_s, u"ON"_s, u"Note"_s});
  preview->setAccessibleName(u"Preview"_s);
  preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab leaves the table for the next control; the arrows walk its cells.
  preview->setTabKeyNavigation(false);
  preview->verticalHeader()->hide();
  preview->horizontalHeader()->setStretchLastSection(true);
  preview->setColumnWidth(0, 40);
  preview->setColumnWidth(1, 190);
  preview->setColumnWidth(2, 110);
  preview->setColumnWidth(3, 70);
  preview->setColumnWidth(4, 40);

  notes = new QLabel(this);
  notes->setAccessibleName(u"Notes"_s);
  notes->setWordWrap(true);
  notes->setTextInteractionFlags(Qt::TextSelectableByMouse);

  busy = new QProgressBar(this);
  busy->setRange(0, 0);  // no measure of how far: it only says work goes on
  busy->setTextVisible(false);
  busy->setMaximumHeight(8);
  busy->setAccessibleName(u"Reading"_s);

  macros = new QLabel(this);  // named by its text, which a screen reader reads
  macros->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  macros->setFocusPolicy(Qt::StrongFocus);

  name = new QLineEdit(this);
  name->setMaxLength(8);
  name->setAccessibleName(u"Fixture name"_s);

  apply = new QPushButton(u"Apply"_s, this);
  apply->setDefault(true);
  apply->setEnabled(false);
  apply->setAccessibleName(u"Apply"_s);
  cancel = new QPushButton(u"Cancel"_s, this);
  cancel->setAutoDefault(false);
  cancel->setAccessibleName(u"Cancel"_s);

  auto* searchLabel = new QLabel(u"Search:"_s, this);
  searchLabel->setBuddy(search);
  auto* modesLabel = new QLabel(u"Modes:"_s, this);
  modesLabel->setBuddy(modes);
  auto* macrosLabel = new QLabel(u"Macros:"_s, this);
  macrosLabel->setBuddy(macros);
  auto* nameLabel = new QLabel(u"Fixture name:"_s, this);
  nameLabel->setBuddy(name);

  auto* grid = new QGridLayout(this);
  grid->addWidget(searchLabel, 0, 0);
  grid->addWidget(search, 0, 1);
  grid->addWidget(fileButton, 0, 2, Qt::AlignLeft);
  grid->addWidget(matches, 1, 0, 1, 2);
  grid->addWidget(fitLine, 1, 2, 1, 3);
  grid->addWidget(fixtures, 2, 0, 1, 2);
  grid->addWidget(modesLabel, 3, 0, 1, 2);
  grid->addWidget(modes, 4, 0, 1, 2);
  grid->addWidget(preview, 2, 2, 3, 3);
  grid->addWidget(notes, 5, 2, 1, 3);
  grid->addWidget(busy, 5, 0, 1, 2);
  grid->addWidget(macrosLabel, 6, 0);
  grid->addWidget(macros, 6, 1, 1, 4);
  grid->addWidget(nameLabel, 7, 0);
  grid->addWidget(name, 7, 1);
  grid->addWidget(apply, 7, 3);
  grid->addWidget(cancel, 7, 4);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 3);
  grid->setRowStretch(2, 3);
  grid->setRowStretch(4, 1);
  resize(980, 600);

  setTabOrder(search, fixtures);
  setTabOrder(fixtures, modes);
  setTabOrder(modes, preview);
  setTabOrder(preview, name);
  setTabOrder(name, apply);
  setTabOrder(apply, cancel);
  setTabOrder(cancel, fileButton);

  connect(search, &QLineEdit::textChanged, this, &ImportWindow::Filter);
  SpeakMatchCountWhenTypingStops(search, [this] { return int(shown_.size()); });
  connect(fixtures->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { ChooseListed(current.row()); });
  connect(modes, &QListWidget::currentRowChanged, this, &ImportWindow::ChooseMode);
  connect(fileButton, &QPushButton::clicked, this, &ImportWindow::ChooseFile);
  connect(apply, &QPushButton::clicked, this, &ImportWindow::TryApply);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The window shows at once with an empty list; the file names follow as the folders
  // are walked, then the makers' and models' own names as the files are read.
  Filter();
  StartListing();
  search->setFocus();
}

ImportWindow::~ImportWindow() {
  // Nothing is awaited: the workers see the stop when they next look, and whatever they
  // post from now on is dropped.
  if (listStop_) listStop_->store(true);
  if (readStop_) readStop_->store(true);
  const std::lock_guard lock(mailbox_->mutex);
  mailbox_->window = nullptr;
}

void ImportWindow::SetReaderForTests(Reader reader) { ReaderOverride() = std::move(reader); }

void ImportWindow::StartListing() {
  listStop_ = std::make_shared<std::atomic_bool>(false);
  std::thread([mailbox = mailbox_, stop = listStop_, folders = FixtureFolders()]() {
    BeLowPriority();
    std::vector<InstalledFixture> list;
    QElapsedTimer sincePost;
    sincePost.start();
    const auto post = [&](bool listed, bool named) {
      auto snapshot = std::make_shared<std::vector<InstalledFixture>>(list);
      Arrange(*snapshot);
      mailbox->Post([snapshot, listed, named](ImportWindow& w) {
        w.TakeList(std::move(*snapshot), listed, named);
      });
      sincePost.restart();
    };
    for (int i = 0; i < folders.size(); ++i) {
      WalkFolder(folders[i], i > 0, list, stop.get(), [&]() {
        if (sincePost.elapsed() >= 100) post(false, false);
      });
      if (stop->load()) return;
    }
    post(true, false);
    // The files' own names, a few at a time; a file that hangs holds only this thread.
    QHash<QString, QString> shared;  // one copy of each maker's and type's text
    const auto one = [&shared](QString& text) {
      auto known = shared.constFind(text);
      if (known != shared.cend())
        text = *known;
      else
        shared.insert(text, text);
    };
    for (InstalledFixture& f : list) {
      if (stop->load()) return;
      NameFromFile(f, stop.get());
      one(f.maker);
      one(f.type);
      FoldForSearch(f);
      if (sincePost.elapsed() >= 250) post(true, false);
    }
    post(true, true);
  }).detach();
}

void ImportWindow::TakeList(std::vector<InstalledFixture> list, bool listed, bool named) {
  installed_ = std::move(list);
  shownQuery_.clear();  // other rows: the next search looks through all of them
  const bool nowListed = listed && !listed_;
  listed_ = listed_ || listed;
  namesRead_ = named;
  Filter();
  UpdateBusy();
  if (nowListed) Q_EMIT listingDone();
  if (named) {
    // The worker's passing copies of the list are gone: give their pages back, or the
    // window keeps several lists' worth of freed memory in the worker's heap arena.
    malloc_trim(0);
    Q_EMIT namesReadDone();
  }
}

int ImportWindow::ShownRowOf(const QString& path) const {
  for (int row = 0; row < int(shown_.size()); ++row)
    if (installed_[shown_[row]].path == path) return row;
  return -1;
}

void ImportWindow::Filter() {
  if (listed_ && installed_.empty()) {
    shown_.clear();
    listModel_->ShowMessage(
        {u"No fixtures found in %1."_s.arg(FixtureFolders().join(u" or "_s)),
         u"The qlcplus-data package provides them (apt install qlcplus-data);"_s,
         u"\"File...\" opens a definition from anywhere."_s});
    matches->clear();
    return;
  }
  const QString text = search->text();
  // A query that extends the one shown (typing on) looks only through the rows shown.
  const QString folded = FoldWords(text);
  const bool narrows = !shownQuery_.isEmpty() && !shownNear_ && folded.startsWith(shownQuery_);
  FixtureSearch found = SearchFixtures(installed_, text, narrows ? &shown_ : nullptr);
  shown_ = std::move(found.rows);
  shownQuery_ = folded;
  shownNear_ = !found.nearWords.isEmpty();
  {
    // The list changes under the pick: the pick stays, or goes when the filter hides it.
    const QSignalBlocker block(fixtures->selectionModel());
    listModel_->Show(&installed_, &shown_);
    if (chosenFromList_) {
      const int row = ShownRowOf(chosenPath_);
      if (row >= 0)
        fixtures->setCurrentIndex(listModel_->index(row));
      else
        ClearFixture();
    }
  }
  const int count = int(shown_.size());
  QString line;
  if (!listed_)
    line = u"Reading the fixture folders... %1 found so far"_s.arg(installed_.size());
  else if (count == 0)
    line = u"No fixture matches \"%1\". Try fewer or shorter words, the maker's name alone, "
           u"or File... for a definition kept elsewhere."_s.arg(text.trimmed());
  else if (text.trimmed().isEmpty())
    line = count == 1 ? u"1 fixture"_s : u"%1 fixtures"_s.arg(count);
  else
    line = count == 1 ? u"1 fixture matches"_s : u"%1 fixtures match"_s.arg(count);
  if (count > 0 && !found.nearWords.isEmpty())
    line += u", allowing one typo in \"%1\""_s.arg(found.nearWords.join(u"\", \""_s));
  matches->setText(line);
}

void ImportWindow::ClearFixture() {
  // A read still going on is left to finish on its own; its result is dropped.
  ++generation_;
  if (readStop_) readStop_->store(true);
  reading_ = false;
  chosenFromList_ = false;
  chosenPath_.clear();
  read_.reset();
  mapped_.reset();
  {
    const QSignalBlocker block(modes);
    modes->clear();
  }
  preview->setRowCount(0);
  preview->setAccessibleDescription({});
  fitLine->hide();
  fitLine->clear();
  notes->clear();
  macros->clear();
  name->clear();
  UpdateApply();
  UpdateBusy();
}

void ImportWindow::UpdateApply() {
  apply->setEnabled(mapped_.has_value() && !reading_ &&
                    (!chosenFromList_ || ShownRowOf(chosenPath_) >= 0));
}

void ImportWindow::UpdateBusy() { busy->setVisible(reading_ || !listed_); }

void ImportWindow::ChooseListed(int row) {
  if (row < 0 || row >= int(shown_.size())) return;
  const QString path = installed_[shown_[row]].path;
  closeIfRefused_ = false;  // the user's own pick: a refusal leaves the window open
  LoadFile(path);
  chosenFromList_ = true;
}

void ImportWindow::LoadFile(const QString& path) {
  ClearFixture();
  chosenPath_ = path;
  reading_ = true;
  notes->setText(u"Reading %1..."_s.arg(QFileInfo(path).fileName()));
  UpdateBusy();
  const quint64 generation = generation_;
  readStop_ = std::make_shared<std::atomic_bool>(false);
  Reader reader = ReaderOverride() ? ReaderOverride() : Reader(ReadAndMap);
  std::thread([mailbox = mailbox_, stop = readStop_, reader, path, generation]() {
    DefinitionOrError result = reader(path, *stop);
    if (stop->load()) return;
    mailbox->Post([generation, path, result = std::move(result)](ImportWindow& w) {
      w.TakeDefinition(generation, path, result);
    });
  }).detach();
}

void ImportWindow::TakeDefinition(quint64 generation, const QString& path,
                                  DefinitionOrError result) {
  if (generation != generation_) return;  // another pick since
  reading_ = false;
  notes->clear();
  UpdateBusy();
  if (auto* error = std::get_if<ForeignReadError>(&result)) {
    ClearFixture();
    QString where = error->line > 0 ? u" (第 %1 行)"_s.arg(error->line) : QString();
    ShowWarningMessage(this, u"无法导入灯具文件 %1\r\n%2%3"_s.arg(QDir::toNativeSeparators(path),
                                                                  error->text, where));
    Q_EMIT fixtureLoaded(false);
    if (std::exchange(closeIfRefused_, false)) reject();
    return;
  }
  closeIfRefused_ = false;
  read_ = std::get<ReadDefinition>(std::move(result));
  int firstFit = -1;
  int firstWhole = -1;
  {
    const QSignalBlocker block(modes);
    for (int m = 0; m < int(read_->fixture.modes.size()); ++m) {
      const ForeignMode& mode = read_->fixture.modes[m];
      const MappedFixture& mapped = read_->mapped[m];
      const int count = int(mode.channels.size());
      auto* item = new QListWidgetItem(modes);
      if (!mapped.fits || count > kEditorChannels) {
        item->setText(
            u"%1 (%2 channels) - more than the editor's 42 channels"_s.arg(mode.name).arg(count));
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        item->setToolTip(u"The editor holds at most 42 channels."_s);
        continue;
      }
      const auto unplaced = std::count_if(
          mapped.channels.begin(), mapped.channels.end(), [](const MappedChannel& c) {
            return c.placement == MappedChannel::Placement::Unplaced;
          });
      if (unplaced == 0) {
        item->setText(u"%1 (%2 channels) - every channel placed"_s.arg(mode.name).arg(count));
        if (firstWhole < 0) firstWhole = m;
      } else {
        item->setText(u"%1 (%2 channels) - %3 without a row"_s.arg(mode.name).arg(count).arg(unplaced));
      }
      if (firstFit < 0) firstFit = m;
    }
  }
  name->setText(ProposedNameFor(read_->fixture));
  const int first = firstWhole >= 0 ? firstWhole : firstFit;
  if (first >= 0) modes->setCurrentRow(first);
  Q_EMIT fixtureLoaded(true);
}

void ImportWindow::ChooseMode(int row) {
  mapped_.reset();
  preview->setRowCount(0);
  fitLine->hide();
  notes->clear();
  macros->clear();
  if (read_ && row >= 0 && row < int(read_->mapped.size()) && read_->mapped[row].fits) {
    mapped_ = read_->mapped[row];
    ShowPreview();
  }
  UpdateApply();
}

void ImportWindow::ShowPreview() {
  const MappedFixture& m = *mapped_;
  const ForeignFixture& fixture = read_->fixture;
  const QString modeName = fixture.modes[modes->currentRow()].name;
  QStringList otherNotes;
  std::vector<QString> rowNotes(m.channels.size());
  for (size_t i = 0; i < m.channels.size(); ++i) {
    QString note = m.channels[i].note;
    // The editor's words: rows without a fixed meaning are its free rows.
    if (m.channels[i].placement == MappedChannel::Placement::Neutral) {
      for (const QString& word : {u"neutral row"_s, u"free row"_s}) {
        if (!note.startsWith(word) || note.startsWith(u"free row ("_s)) continue;
        note.replace(0, word.size(), u"free row (01-B, 11-A to 20-B)"_s);
        break;
      }
    }
    rowNotes[i] = note;
  }
  // Every note of the reader about this mode or the whole file reaches the preview: on
  // its channel's row, or below the table.
  for (const ForeignNote& n : fixture.notes) {
    if (!n.mode.isEmpty() && n.mode != modeName) continue;
    bool placed = false;
    for (size_t i = 0; i < m.channels.size() && !n.channel.isEmpty(); ++i) {
      if (m.channels[i].name != n.channel) continue;
      rowNotes[i] += (rowNotes[i].isEmpty() ? QString() : u"; "_s) + n.text;
      placed = true;
    }
    if (!placed) otherNotes << (n.channel.isEmpty() ? n.text : n.channel + u": "_s + n.text);
  }
  preview->setRowCount(int(m.channels.size()));
  for (int i = 0; i < int(m.channels.size()); ++i) {
    const MappedChannel& c = m.channels[i];
    const QString& note = rowNotes[i];
    const QString cells[] = {QString::number(c.dmx),
                             c.name,
                             FixedText(AttributeCatalogue.AttributeNames[c.attribute]).simplified(),
                             FixedText(TypeNames[c.type]).trimmed(),
                             QString::number(c.onValue),
                             note};
    for (int col = 0; col < 6; ++col) preview->setItem(i, col, new QTableWidgetItem(cells[col]));
    // A note cut by the column's width is whole in its tool tip and for a screen reader.
    if (!note.isEmpty()) {
      preview->item(i, 5)->setToolTip(note);
      preview->item(i, 5)->setData(Qt::AccessibleDescriptionRole, note);
    }
    // A screen reader reads the row as one sentence.
    preview->item(i, 0)->setData(
        Qt::AccessibleTextRole,
        u"Channel %1, %2: %3, %4, ON %5%6"_s.arg(cells[0], cells[1], cells[2], cells[3], cells[4],
                                                 note.isEmpty() ? QString() : u", "_s + note));
  }
  notes->setText(otherNotes.isEmpty() ? QString() : u"Notes: "_s + otherNotes.join(u"; "_s));
  notes->setToolTip(notes->text());

  const auto unplaced =
      std::count_if(m.channels.begin(), m.channels.end(), [](const MappedChannel& c) {
        return c.placement == MappedChannel::Placement::Unplaced;
      });
  if (unplaced > 0) {
    fitLine->setText(unplaced == 1
                         ? u"1 channel has no row; the console will not control it"_s
                         : u"%1 channels have no row; the console will not control them"_s.arg(
                               unplaced));
    fitLine->show();
  } else {
    fitLine->hide();
  }

  static const QString kMacroNames[kEditorMacros] = {u"Lamp On"_s, u"Lamp Off"_s, u"Reset"_s};
  QStringList lines;
  for (int j = 0; j < kEditorMacros; ++j) {
    const MappedMacro& macro = m.macros[j];
    lines << (macro.found ? u"%1: channel %2, value %3"_s.arg(kMacroNames[j])
                                .arg(macro.channel)
                                .arg(macro.value)
                          : u"%1: none"_s.arg(kMacroNames[j]));
  }
  macros->setText(lines.join(u"    "_s));
  preview->setAccessibleDescription(u"Mode %1, %2 channels"_s.arg(modeName).arg(m.channels.size()));
}

void ImportWindow::ChooseFile() {
  CommonDialog dialog(this);
  dialog.DialogTitle = u"导入灯具文件"_s;
  dialog.Filter = ImportDialogFilter();
  dialog.CancelError = true;
  if (!dialog.ShowOpen() || dialog.FileName.isEmpty()) return;
  {
    const QSignalBlocker block(fixtures->selectionModel());
    fixtures->clearSelection();
    fixtures->setCurrentIndex({});
  }
  closeIfRefused_ = false;
  LoadFile(dialog.FileName);
}

void ImportWindow::TryApply() {
  if (!Result()) return;
  // Asked while this window is still open: a No keeps the pick for another try.
  if (applyCheck_ && !applyCheck_()) return;
  accept();
}

std::optional<MappedFixture> ImportWindow::Result() const {
  if (!mapped_ || reading_) return std::nullopt;
  if (chosenFromList_ && ShownRowOf(chosenPath_) < 0) return std::nullopt;
  MappedFixture result = *mapped_;
  result.proposedName = name->text();
  return result;
}

bool ImportWindow::eventFilter(QObject* watched, QEvent* event) {
  // Down from the search box goes to the list, on its first match.
  if (watched == search && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && !shown_.empty()) {
    fixtures->setFocus();
    if (!fixtures->currentIndex().isValid()) fixtures->setCurrentIndex(listModel_->index(0));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
