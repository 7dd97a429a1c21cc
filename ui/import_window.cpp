// The "Import Fixture" window.

#include "import_window.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTableWidget>
#include <QThread>
#include <atomic>

#include "accessibility.h"
#include "common_dialog.h"
#include "conversions.h"
#include "message_box.h"
#include "gdtf_reader.h"
#include "qxf_reader.h"
#include "fixture_source.h"
#include "library_reader.h"

using namespace Qt::StringLiterals;

namespace {

QStringList& FolderOverride() {
  static QStringList folders;
  return folders;
}

QString SystemFolder() { return u"/usr/share/qlcplus/fixtures"_s; }
QString UserFolder() { return QDir::homePath() + u"/.qlcplus/fixtures"_s; }
// GDTF files the user keeps, in the XDG data folder (~/.local/share/gdtf).
QString GdtfFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/gdtf"_s;
}

bool IsGdtf(const QString& path) { return path.endsWith(u".gdtf"_s, Qt::CaseInsensitive); }

QString ListText(const InstalledFixture& f) { return f.maker + u"  "_s + f.model; }

QString Key(const InstalledFixture& f) { return (f.maker + u' ' + f.model).toLower(); }

}  // namespace

QStringList FixtureFolders() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  return {SystemFolder(), UserFolder(), GdtfFolder()};
}

void SetFixtureFolders(const QStringList& folders) { FolderOverride() = folders; }

std::vector<InstalledFixture> ListInstalledFixtures(const QStringList& folders) {
  std::vector<InstalledFixture> out;
  for (const QString& folder : folders) {
    QDirIterator it(folder, {u"*.qxf"_s, u"*.gdtf"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      InstalledFixture f;
      f.path = it.next();
      if (IsGdtf(f.path)) {
        // "Maker@Model@comment.gdtf", the format's file name; the archive is read later.
        const GdtfHeader named = GdtfHeaderFromFileName(f.path);
        f.maker = named.maker;
        f.model = named.model.isEmpty() ? it.fileInfo().completeBaseName() : named.model;
        f.key = Key(f);
        out.push_back(std::move(f));
        continue;
      }
      // "Martin/Martin-MAC250-Entour.qxf": the folder is the maker, the rest the model.
      QString maker = it.fileInfo().dir().dirName();
      if (QFileInfo(f.path).absolutePath() == QDir(folder).absolutePath()) maker.clear();
      QString model = it.fileInfo().completeBaseName();
      QString makerWords = maker;
      makerWords.replace(u'_', u'-');
      if (!makerWords.isEmpty() && model.startsWith(makerWords + u'-', Qt::CaseInsensitive))
        model = model.mid(makerWords.size() + 1);
      f.maker = maker.replace(u'_', u' ');
      f.model = model.replace(u'-', u' ');
      f.key = Key(f);
      out.push_back(std::move(f));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const InstalledFixture& a, const InstalledFixture& b) { return a.key < b.key; });
  return out;
}

ImportWindow::ImportWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(u"Import Fixture"_s);
  setModal(true);

  search = new QLineEdit(this);
  search->setPlaceholderText(u"Search fixtures"_s);
  search->setAccessibleName(u"Search fixtures"_s);
  search->setClearButtonEnabled(true);
  search->installEventFilter(this);

  listModel_ = new SpokenPositionListModel(this);  // "NAME, 2 of 4" to a screen reader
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

  preview = new QTableWidget(0, 6, this);
  preview->setHorizontalHeaderLabels(
      {u"DMX"_s, u"Channel"_s, u"Attribute"_s, u"Type"_s, u"ON"_s, u"Note"_s});
  preview->setAccessibleName(u"Preview"_s);
  preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview->setSelectionBehavior(QAbstractItemView::SelectRows);
  preview->verticalHeader()->hide();
  preview->horizontalHeader()->setStretchLastSection(true);
  preview->setColumnWidth(0, 40);
  preview->setColumnWidth(1, 190);
  preview->setColumnWidth(2, 110);
  preview->setColumnWidth(3, 70);
  preview->setColumnWidth(4, 40);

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
  grid->addWidget(fixtures, 1, 0, 1, 2);
  grid->addWidget(modesLabel, 2, 0, 1, 2);
  grid->addWidget(modes, 3, 0, 1, 2);
  grid->addWidget(preview, 1, 2, 3, 3);
  grid->addWidget(macrosLabel, 4, 0);
  grid->addWidget(macros, 4, 1, 1, 4);
  grid->addWidget(nameLabel, 5, 0);
  grid->addWidget(name, 5, 1);
  grid->addWidget(apply, 5, 3);
  grid->addWidget(cancel, 5, 4);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 3);
  grid->setRowStretch(1, 3);
  grid->setRowStretch(3, 1);
  resize(980, 560);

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
  connect(apply, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // File names first: the list is complete before the window shows, without opening a
  // file; the makers' and models' own names follow from a background thread.
  installed_ = ListInstalledFixtures(FixtureFolders());
  noFixtures_ = installed_.empty();
  Filter({});
  if (!noFixtures_) StartReadingNames();
  search->setFocus();
}

ImportWindow::~ImportWindow() {
  if (reader_ != nullptr) {
    stop_->store(true);
    reader_->wait();
    delete reader_;
  }
}

void ImportWindow::StartReadingNames() {
  stop_ = std::make_shared<std::atomic_bool>(false);
  std::vector<InstalledFixture> work = installed_;
  reader_ = QThread::create([this, work = std::move(work), stop = stop_]() mutable {
    for (InstalledFixture& f : work) {
      if (stop->load()) return;
      if (IsGdtf(f.path)) {
        const GdtfHeader header = ReadGdtfHeader(f.path);
        if (!header.maker.isEmpty()) f.maker = header.maker;
        if (!header.model.isEmpty()) f.model = header.model;
      } else {
        const QxfHeader header = ReadQxfHeader(f.path);
        if (!header.maker.isEmpty()) f.maker = header.maker;
        if (!header.model.isEmpty()) f.model = header.model;
      }
      f.key = Key(f);
    }
    // Queued to the window's thread; dropped if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this, work = std::move(work)]() { TakeNames(work); }, Qt::QueuedConnection);
  });
  reader_->start(QThread::LowPriority);
}

void ImportWindow::TakeNames(const std::vector<InstalledFixture>& named) {
  // Keep the chosen fixture chosen across the change of texts.
  const QModelIndex current = fixtures->currentIndex();
  const QString chosenPath = current.isValid() && current.row() < int(shown_.size())
                                 ? installed_[shown_[current.row()]].path
                                 : QString();
  installed_ = named;
  std::sort(installed_.begin(), installed_.end(),
            [](const InstalledFixture& a, const InstalledFixture& b) { return a.key < b.key; });
  namesRead_ = true;
  const QSignalBlocker block(fixtures->selectionModel());
  Filter(search->text());
  for (int row = 0; row < int(shown_.size()); ++row)
    if (installed_[shown_[row]].path == chosenPath)
      fixtures->setCurrentIndex(listModel_->index(row));
  Q_EMIT namesReadDone();
}

void ImportWindow::Filter(const QString& text) {
  if (noFixtures_) {
    listModel_->setStringList(
        {u"No fixtures found in %1."_s.arg(FixtureFolders().join(u" or "_s)),
         u"The qlcplus-data package provides them (apt install qlcplus-data);"_s,
         u"\"File...\" opens a definition from anywhere."_s});
    return;
  }
  // Every word must appear, in any order, case ignored.
  const QStringList words = text.toLower().split(u' ', Qt::SkipEmptyParts);
  shown_.clear();
  QStringList rows;
  for (int i = 0; i < int(installed_.size()); ++i) {
    const QString& key = installed_[i].key;
    bool all = true;
    for (const QString& w : words)
      if (!key.contains(w)) {
        all = false;
        break;
      }
    if (!all) continue;
    shown_.push_back(i);
    rows << ListText(installed_[i]);
  }
  listModel_->setStringList(rows);
}

void ImportWindow::ClearFixture() {
  fixture_.reset();
  mapped_.reset();
  libraryMapped_.reset();
  const QSignalBlocker block(modes);
  modes->clear();
  preview->setRowCount(0);
  macros->clear();
  name->clear();
  apply->setEnabled(false);
}

void ImportWindow::ChooseListed(int row) {
  if (row < 0 || row >= int(shown_.size())) return;
  LoadFile(installed_[shown_[row]].path);
}

bool ImportWindow::LoadFile(const QString& path) {
  ClearFixture();
  // Library files: read back, shown as one mode already mapped (the registry of formats
  // takes this over).
  std::variant<ForeignFixture, ForeignReadError> result;
  if (SourceKindOf(path) == SourceKind::Library) {
    auto read = ReadLibraryFile(path);
    if (auto* error = std::get_if<LibraryReadError>(&read))
      result = ForeignReadError{error->Describe(), 0};
    else if (auto* error = std::get_if<FileError>(&read))
      result = ForeignReadError{error->Describe(), 0};
    else {
      libraryMapped_ = LibraryAsMapped(std::get<EditorSnapshot>(read));
      result = LibraryAsForeign(std::get<EditorSnapshot>(read), path);
    }
  } else {
    result = IsGdtf(path) ? ReadGdtfFile(path) : ReadQxfFile(path);
  }
  if (auto* error = std::get_if<ForeignReadError>(&result)) {
    QString where = error->line > 0 ? u" (第 %1 行)"_s.arg(error->line) : QString();
    ShowWarningMessage(this, u"无法导入灯具文件 %1\r\n%2%3"_s.arg(QDir::toNativeSeparators(path),
                                                                  error->text, where));
    return false;
  }
  fixture_ = std::get<ForeignFixture>(std::move(result));
  int firstFit = -1;
  {
    const QSignalBlocker block(modes);
    for (int m = 0; m < int(fixture_->modes.size()); ++m) {
      const ForeignMode& mode = fixture_->modes[m];
      const int count = int(mode.channels.size());
      auto* item = new QListWidgetItem(modes);
      if (count > kEditorChannels) {
        item->setText(
            u"%1 (%2 channels) - more than the editor's 42 channels"_s.arg(mode.name).arg(count));
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        item->setToolTip(u"The editor holds at most 42 channels."_s);
      } else {
        item->setText(u"%1 (%2 channels)"_s.arg(mode.name).arg(count));
        if (firstFit < 0) firstFit = m;
      }
    }
  }
  name->setText(ProposedNameFor(*fixture_));
  if (firstFit >= 0) modes->setCurrentRow(firstFit);
  return true;
}

void ImportWindow::ChooseMode(int row) {
  mapped_.reset();
  apply->setEnabled(false);
  if (!fixture_ || row < 0 || row >= int(fixture_->modes.size())) return;
  MappedFixture mapped = libraryMapped_ ? *libraryMapped_ : MapMode(*fixture_, row);
  if (!mapped.fits) return;
  mapped_ = std::move(mapped);
  ShowPreview();
  apply->setEnabled(true);
}

void ImportWindow::ShowPreview() {
  const MappedFixture& m = *mapped_;
  const QString modeName = fixture_->modes[modes->currentRow()].name;
  preview->setRowCount(int(m.channels.size()));
  for (int i = 0; i < int(m.channels.size()); ++i) {
    const MappedChannel& c = m.channels[i];
    QString note = c.note;
    for (const ForeignNote& n : fixture_->notes)
      if (n.channel == c.name && n.mode.isEmpty())
        note += (note.isEmpty() ? QString() : u"; "_s) + n.text;
    const QString cells[] = {QString::number(c.dmx),
                             c.name,
                             FixedText(AttributeCatalogue.AttributeNames[c.attribute]).simplified(),
                             FixedText(TypeNames[c.type]).trimmed(),
                             QString::number(c.onValue),
                             note};
    for (int col = 0; col < 6; ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      preview->setItem(i, col, item);
    }
    // A screen reader reads the row as one sentence.
    preview->item(i, 0)->setData(
        Qt::AccessibleTextRole,
        u"Channel %1, %2: %3, %4, ON %5%6"_s.arg(cells[0], cells[1], cells[2], cells[3], cells[4],
                                                 note.isEmpty() ? QString() : u", "_s + note));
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
  // shown as "Fixture definitions (*.qxf *.gdtf *.r20)"
  dialog.Filter = u"Fixture definitions|*.qxf;*.gdtf;*.r20"_s;
  dialog.CancelError = true;
  if (!dialog.ShowOpen() || dialog.FileName.isEmpty()) return;
  const QSignalBlocker block(fixtures->selectionModel());
  fixtures->clearSelection();
  fixtures->setCurrentIndex({});
  LoadFile(dialog.FileName);
}

std::optional<MappedFixture> ImportWindow::Result() const {
  if (!mapped_) return std::nullopt;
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
