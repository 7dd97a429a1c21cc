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
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <utility>
#include <system_error>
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

// A worker gives way to the window's thread: on a busy machine the window paints and
// takes keys first, and the list still fills. (Linux: the nice value is per thread.)
void BeLowPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5); }

// Lets a thread of its own free list, then, when trim is set, give the heap's free pages
// back to the system; neither waits on the window's thread.
void ReleaseAway(std::vector<InstalledFixture> list, bool trim) {
  if (list.empty() && !trim) return;
  auto held = std::make_shared<std::vector<InstalledFixture>>(std::move(list));
  try {
    std::thread([held = std::move(held), trim]() mutable {
      BeLowPriority();
      held.reset();
      if (trim) malloc_trim(0);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the list goes here, as it always did.
  }
}

}  // namespace

QStringList FixtureFolders() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  return {SystemFolder(), UserFolder(), GdtfFolder()};
}

void SetFixtureFolders(const QStringList& folders) { FolderOverride() = folders; }

ImportWindow::ImportWindow(QWidget* parent)
    : QDialog(parent), mailbox_(std::make_shared<Mailbox>()) {
  // A screen reader reads the window afresh when it shows; the names given while it is
  // built would only queue ahead of it.
  const AccessibilityEventHold hold;
  mailbox_->window = this;
  setWindowTitle(u"Import Fixture"_s);
  setModal(true);

  search = new QLineEdit(this);
  search->setPlaceholderText(u"Search fixtures"_s);
  search->setAccessibleName(u"Search fixtures"_s);
  search->installEventFilter(this);

  matches = new QLabel(this);
  matches->setAccessibleName(u"Matching fixtures"_s);
  matches->setWordWrap(true);

  listModel_ = new FixtureListModel(this);
  fixtures = new QListView(this);
  ShowEntriesInSightOnly(fixtures);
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
  search->setFocus();
  // The rest waits for the first paint: the window is on screen as soon as an empty one
  // would be. A window never shown (a test) opens at once; one shown but never painted
  // (no screen to paint on) after a moment.
  QTimer::singleShot(0, this, [this]() {
    if (!isVisible()) FinishOpening();
  });
  QTimer::singleShot(kOpenAnywayMs, this, &ImportWindow::FinishOpening);
}

bool ImportWindow::event(QEvent* event) {
  // A zero timer queued by the first paint event runs once the whole paint is over.
  if (event->type() == QEvent::Paint && !opened_ && !openQueued_) {
    openQueued_ = true;
    QTimer::singleShot(0, this, &ImportWindow::FinishOpening);
  }
  return QDialog::event(event);
}

void ImportWindow::FinishOpening() {
  if (opened_) return;
  opened_ = true;
  // The clear button's icon loads the desktop's icon theme, more than the rest of the
  // window takes to build.
  search->setClearButtonEnabled(true);
  StartListing();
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
      ArrangeInstalled(*snapshot);
      mailbox->Post([snapshot, listed, named](ImportWindow& w) {
        w.TakeList(std::move(*snapshot), listed, named);
      });
      sincePost.restart();
    };
    for (int i = 0; i < folders.size(); ++i) {
      ListFolder(folders[i], i > 0, list, stop.get(), [&]() {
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
      ReadOwnNames(f, stop.get());
      one(f.maker);
      one(f.type);
      if (sincePost.elapsed() >= 250) post(true, false);
    }
    post(true, true);
  }).detach();
}

void ImportWindow::TakeList(std::vector<InstalledFixture> list, bool listed, bool named) {
  // The list it replaces is freed on a thread of its own: ten thousand fixtures' strings
  // take longer than a frame to give back. Once the names are read, the worker's passing
  // copies are gone too: their pages go back to the system, or the window keeps several
  // lists' worth of freed memory in the worker's heap arena.
  ReleaseAway(std::exchange(installed_, std::move(list)), named);
  shownQuery_.clear();  // other rows: the next search looks through all of them
  const bool nowListed = listed && !listed_;
  listed_ = listed_ || listed;
  namesRead_ = named;
  Filter();
  UpdateBusy();
  if (nowListed) Q_EMIT listingDone();
  if (named) Q_EMIT namesReadDone();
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
  const QString folded = FoldSearchText(text);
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
