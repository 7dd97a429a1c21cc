/*
 * Routes every fixture-file operation through the kFormats table by file suffix. Each row pairs a
 * header guessed from the path alone, a header read from the file, and a full reader.
 * FormatForPath picks the first row whose suffix matches, ignoring case, and
 * ForeignHeaderFromPath, ReadForeignHeader and ReadImportFile all dispatch through it.
 * ReadImportFile then runs ImportBudgetExceeded on any successful read, so every format meets the
 * same budgets. QLC+ and GDTF reads leave placement to the catalogue mapping, while a library file
 * comes back with its one mode already placed, which MapImportedMode returns instead of calling
 * MapMode.
 */
#include "import_service.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "catalogue.h"
#include "conversions.h"
#include "gdtf_reader.h"
#include "library_reader.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;

namespace {

// "Martin/Martin-MAC250-Entour.qxf": the folder is the maker, the rest the model.
ForeignHeader QxfHeaderFromPath(const QString& path, const QString& root) {
  const QFileInfo info(path);
  QString maker = info.dir().dirName();
  // A file straight inside the listed root has no maker folder; without this the root folder's own
  // name would become the maker.
  if (!root.isEmpty() && info.absolutePath() == QDir(root).absolutePath()) maker.clear();
  QString model = info.completeBaseName();
  QString makerWords = maker;
  // Folder names use underscores where file names use hyphens: folder "Clay_Paky" strips a
  // "Clay-Paky-" prefix from the model, and the maker is shown as "Clay Paky".
  makerWords.replace(u'_', u'-');
  if (!makerWords.isEmpty() && model.startsWith(makerWords + u'-', Qt::CaseInsensitive))
    model = model.mid(makerWords.size() + 1);
  return {maker.replace(u'_', u' '), model.replace(u'-', u' '), {}};
}

// Only this reader fills the type. ReadQxfHeader looks at the first 4096 bytes alone and takes no
// stop.
ForeignHeader QxfHeaderFromFile(const QString& path, ImportStop) {
  const QxfHeader header = ReadQxfHeader(path);
  return {header.maker, header.model, header.type};
}

// A reader's fixture, mapped later through the catalogue.
std::variant<ImportedFile, ForeignReadError> Unplaced(
    std::variant<ForeignFixture, ForeignReadError> read) {
  if (auto* error = std::get_if<ForeignReadError>(&read)) return *error;
  // The placed list is left empty, so MapImportedMode falls through to MapMode for every mode.
  return ImportedFile{std::get<ForeignFixture>(std::move(read)), {}};
}

std::variant<ImportedFile, ForeignReadError> ReadQxfAt(const QString& path, ImportStop stop) {
  return Unplaced(ReadQxfFile(path, stop));
}

// "Maker@Model@comment.gdtf", the format's own file name; else the name is the model.
ForeignHeader GdtfHeaderFromPath(const QString& path, const QString&) {
  const GdtfHeader named = GdtfHeaderFromFileName(path);
  if (!named.maker.isEmpty()) return {named.maker, named.model, {}};
  return {{}, QFileInfo(path).completeBaseName(), {}};
}

ForeignHeader GdtfHeaderFromFile(const QString& path, ImportStop stop) {
  const GdtfHeader header = ReadGdtfHeader(path, stop);
  return {header.maker, header.model, {}};
}

std::variant<ImportedFile, ForeignReadError> ReadGdtfAt(const QString& path, ImportStop stop) {
  return Unplaced(ReadGdtfFile(path, stop));
}

// A library file's one mode: every channel where the file puts it, named by its attribute.
MappedFixture LibraryPlaced(const EditorSnapshot& snapshot) {
  MappedFixture mapped;
  mapped.proposedName = snapshot.name.trimmed();
  mapped.move = snapshot.moveFixture;
  // Keeps rows[i] in range whatever channelCount holds; a negative count yields no channels.
  const int count = std::clamp<int>(snapshot.channelCount, 0, kEditorChannels);
  for (int i = 0; i < count; ++i) {
    const ChannelRowState& row = snapshot.rows[i];
    MappedChannel c;
    // DMX addresses are 1-based, so row 0 is channel 1.
    c.dmx = i + 1;
    c.attribute = row.attribute;
    c.name = FixedText(AttributeCatalogue.AttributeNames[row.attribute]).simplified();
    c.type = row.type;
    c.typeEnabled = row.typeEnabled;
    // On text that is not a byte value becomes 0, not an error.
    c.onValue = TextToByte(row.onText).value_or(0);
    c.placement = MappedChannel::Placement::Named;
    mapped.channels.push_back(c);
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    const MacroState& macro = snapshot.macros[j];
    // Only a check value of exactly 1 marks the macro as found.
    mapped.macros[j].found = macro.checkValue == 1;
    mapped.macros[j].channel = TextToByte(macro.channelText).value_or(0);
    mapped.macros[j].value = TextToByte(macro.valueText).value_or(0);
  }
  return mapped;
}

// Read back, a library file is one mode, "Library file", already placed.
std::variant<ImportedFile, ForeignReadError> ReadLibraryAt(const QString& path, ImportStop stop) {
  // The stop is looked at once, before reading; ReadLibraryFile itself takes no stop.
  if (Stopped(stop)) return StoppedError();
  auto read = ReadLibraryFile(path);
  if (auto* error = std::get_if<LibraryReadError>(&read))
    return ForeignReadError{error->Describe(), 0};  // the text names the line
  if (auto* error = std::get_if<FileError>(&read)) return ForeignReadError{error->Describe(), 0};
  const EditorSnapshot& snapshot = std::get<EditorSnapshot>(read);
  ImportedFile file;
  file.placed.push_back(LibraryPlaced(snapshot));
  ForeignFixture& fixture = file.fixture;
  fixture.format = u"VarekLib"_s;
  fixture.sourcePath = path;
  fixture.model = snapshot.name.trimmed();
  fixture.shortName = fixture.model;
  fixture.kind = snapshot.moveFixture ? ForeignFixtureKind::MovingHead : ForeignFixtureKind::Other;
  ForeignMode mode;
  mode.name = u"Library file"_s;
  // The mode lists the same names as the placed channels, in the same order, so mode rows and
  // placed rows correspond by index.
  for (const MappedChannel& c : file.placed.front().channels) mode.channels << c.name;
  fixture.modes.push_back(mode);
  return file;
}

// The file's name is the fixture's, as --make-all and Make name them.
ForeignHeader LibraryHeaderFromPath(const QString& path, const QString&) {
  return {{}, QFileInfo(path).completeBaseName(), {}};
}

ForeignHeader LibraryHeaderFromFile(const QString& path, ImportStop stop) {
  // Any read failure or stop gives an all-empty header.
  if (Stopped(stop)) return {};
  auto read = ReadLibraryFile(path);
  if (auto* snapshot = std::get_if<EditorSnapshot>(&read)) return {{}, snapshot->name.trimmed(), {}};
  return {};
}

// Row order is the dialog's order, and the first row with a matching suffix wins. The library row
// is unlisted, so ImportNamePatterns leaves it out, but IsImportable and the dialog filter still
// take it.
const ForeignFormat kFormats[] = {
    {u"QLC+"_s, {u"qxf"_s}, u"QLC+ fixture definitions"_s, true, QxfHeaderFromPath,
     QxfHeaderFromFile, ReadQxfAt},
    {u"GDTF"_s, {u"gdtf"_s}, u"GDTF fixture files"_s, true, GdtfHeaderFromPath,
     GdtfHeaderFromFile, ReadGdtfAt},
    {u"VarekLib"_s, {u"r20"_s}, u"Library files"_s, false, LibraryHeaderFromPath,
     LibraryHeaderFromFile, ReadLibraryAt},
};

QStringList PatternsOf(const ForeignFormat& format) {
  QStringList patterns;
  for (const QString& s : format.suffixes) patterns.append(u"*."_s + s);
  return patterns;
}

}  // namespace

std::optional<ForeignReadError> ImportBudgetExceeded(const ForeignFixture& fixture) {
  QHash<QString, int> ranges;  // capabilities per channel name
  // A repeated channel name keeps the capability count of its last definition, since insert
  // replaces the earlier one.
  for (const ForeignChannel& c : fixture.channels) ranges.insert(c.name, int(c.capabilities.size()));
  qint64 rows = 0, total = 0;
  for (const ForeignMode& mode : fixture.modes) {
    // Rows add up across modes: two modes of 30 channels make 60 toward kImportMaxModeRows. The
    // checks run in order, so the first budget passed is the one reported.
    rows += mode.channels.size();
    if (rows > kImportMaxModeRows)
      return ForeignReadError{
          u"各模式的通道合计过多 (超过 %1 个), 不予导入"_s.arg(kImportMaxModeRows)};
    qint64 inMode = 0;
    // A name missing from the channels counts 0; a channel listed twice in a mode counts twice.
    for (const QString& name : mode.channels) inMode += ranges.value(name);
    if (inMode > kImportMaxCapabilitiesPerMode)
      return ForeignReadError{u"模式 \"%1\" 的功能段合计过多 (超过 %2 个), 不予导入"_s.arg(mode.name)
                                  .arg(kImportMaxCapabilitiesPerMode)};
    total += inMode;
    if (total > kImportMaxCapabilities)
      return ForeignReadError{
          u"各模式的功能段合计过多 (超过 %1 个), 不予导入"_s.arg(kImportMaxCapabilities)};
  }
  return std::nullopt;
}

std::span<const ForeignFormat> ForeignFormats() { return kFormats; }

const ForeignFormat* FormatForPath(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  for (const ForeignFormat& format : kFormats)
    for (const QString& s : format.suffixes)
      if (suffix.compare(s, Qt::CaseInsensitive) == 0) return &format;
  return nullptr;
}

bool IsImportable(const QString& path) { return FormatForPath(path) != nullptr; }

QStringList ImportNamePatterns() {
  QStringList patterns;
  for (const ForeignFormat& format : kFormats)
    if (format.listed) patterns << PatternsOf(format);
  return patterns;
}

QString ImportDialogFilter() {
  QStringList every;
  for (const ForeignFormat& format : kFormats) every << PatternsOf(format);
  // With the three rows this yields "Fixture definitions|*.qxf;*.gdtf;*.r20|QLC+ fixture
  // definitions|*.qxf|GDTF fixture files|*.gdtf|Library files|*.r20".
  QStringList parts{u"Fixture definitions"_s, every.join(u';')};
  for (const ForeignFormat& format : kFormats)
    parts << format.filterText << PatternsOf(format).join(u';');
  return parts.join(u'|');
}

ForeignHeader ForeignHeaderFromPath(const QString& path, const QString& root) {
  const ForeignFormat* format = FormatForPath(path);
  return format ? format->headerFromPath(path, root) : ForeignHeader{};
}

ForeignHeader ReadForeignHeader(const QString& path, ImportStop stop) {
  const ForeignFormat* format = FormatForPath(path);
  // A stop set before the call returns empty texts without opening the file.
  if (format == nullptr || Stopped(stop)) return {};
  return format->readHeader(path, stop);
}

std::variant<ImportedFile, ForeignReadError> ReadImportFile(const QString& path, ImportStop stop) {
  const ForeignFormat* format = FormatForPath(path);
  if (format == nullptr) {
    QStringList every;
    for (const ForeignFormat& f : kFormats) every << PatternsOf(f);
    // The message lists every format's patterns, including the unlisted library suffix.
    return ForeignReadError{u"不是可导入的灯具文件 (可导入: %1)"_s.arg(every.join(u", "_s))};
  }
  auto result = format->read(path, stop);
  if (auto* file = std::get_if<ImportedFile>(&result)) {
    // Budgets apply only to a successful read, library files included.
    if (auto over = ImportBudgetExceeded(file->fixture)) return *over;
  }
  return result;
}

MappedFixture MapImportedMode(const ImportedFile& file, int modeIndex) {
  // Placed entries are matched by index, so for a library file only mode 0 is taken from the file;
  // any other index goes to MapMode.
  if (modeIndex >= 0 && modeIndex < int(file.placed.size())) return file.placed[modeIndex];
  return MapMode(file.fixture, modeIndex);
}

std::variant<ForeignFixture, ForeignReadError> ReadForeignFile(const QString& path,
                                                               ImportStop stop) {
  auto result = ReadImportFile(path, stop);
  if (auto* error = std::get_if<ForeignReadError>(&result)) return *error;
  // The placed modes are dropped; only the fixture is moved out.
  return std::get<ImportedFile>(std::move(result)).fixture;
}
