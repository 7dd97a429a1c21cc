/*
 * Turns a source path into the editor state a library file is made from, or into a Chinese error
 * text. ReadSource chooses the reader by the path's suffix. A .set definition goes through
 * ReadDefinitionFile and then RecordToSnapshot. Any other importable file goes through
 * ReadImportFile and then FromFile, which chooses a mode, maps it and builds the state through a
 * filled record in ImportedSnapshot. Each reader's own error type is turned into a SourceError
 * text at the step where it arises, so callers see one error kind.
 */
#include "fixture_source.h"

#include <QFileInfo>

#include "conversions.h"
#include "definition_file.h"
#include "import_service.h"

using namespace Qt::StringLiterals;

namespace {

QString ForeignErrorText(const ForeignReadError& error) {
  return error.line > 0 ? u"第 %1 行：%2"_s.arg(error.line).arg(error.text) : error.text;
}

QString ModeList(const ForeignFixture& fixture) {
  QStringList names;
  for (const ForeignMode& mode : fixture.modes)
    names << u"“%1”（%2 个通道）"_s.arg(mode.name).arg(mode.channels.size());
  return names.join(u"、"_s);
}

std::variant<EditorSnapshot, SourceError> FromFile(const ImportedFile& file,
                                                   const QString& modeName) {
  const ForeignFixture& fixture = file.fixture;
  if (fixture.modes.empty()) return SourceError{u"文件中没有模式"_s};
  int chosen = -1;
  // A named mode is sought exactly first and only then ignoring case, so an exact match wins over
  // an earlier case-only one: with modes "Basic" then "basic" and the name "basic", the second is
  // chosen.
  if (!modeName.isEmpty()) {
    for (int m = 0; m < int(fixture.modes.size()) && chosen < 0; ++m)
      if (fixture.modes[m].name == modeName) chosen = m;
    for (int m = 0; m < int(fixture.modes.size()) && chosen < 0; ++m)
      if (fixture.modes[m].name.compare(modeName, Qt::CaseInsensitive) == 0) chosen = m;
    if (chosen < 0)
      return SourceError{u"没有名为“%1”的模式；可选：%2"_s.arg(modeName, ModeList(fixture))};
    // With a named mode, channels left unplaced are accepted; only a mode beyond the editor's 42
    // channels is refused.
    const MappedFixture mapped = MapImportedMode(file, chosen);
    if (!mapped.fits)
      return SourceError{u"模式“%1”有 %2 个通道，超过编辑器的 42 个"_s.arg(modeName).arg(
          fixture.modes[chosen].channels.size())};
    return ImportedSnapshot(mapped);
  }
  // Without a name, modes are mapped in file order until one fits and leaves no channel unplaced,
  // so a file may be mapped once per mode before the error.
  for (int m = 0; m < int(fixture.modes.size()); ++m) {
    MappedFixture mapped = MapImportedMode(file, m);
    if (PlacesEveryChannel(mapped)) return ImportedSnapshot(mapped);
  }
  return SourceError{u"没有能放下全部通道的模式；请用 --mode 选择：%1"_s.arg(ModeList(fixture))};
}

}  // namespace

SourceKind SourceKindOf(const QString& path) {
  if (QFileInfo(path).suffix().compare(u"set"_s, Qt::CaseInsensitive) == 0)
    return SourceKind::Definition;
  return IsImportable(path) ? SourceKind::Imported : SourceKind::Unknown;
}

QString UnknownSourceText() {
  QStringList kinds{u".set"_s};
  for (const ForeignFormat& format : ForeignFormats())
    for (const QString& suffix : format.suffixes) kinds << u"."_s + suffix;
  return u"不认识的文件类型（可用 %1）"_s.arg(kinds.join(u"、"_s));
}

int UnplacedChannels(const MappedFixture& mapped) {
  int unplaced = 0;
  for (const MappedChannel& c : mapped.channels)
    if (c.placement == MappedChannel::Placement::Unplaced) ++unplaced;
  return unplaced;
}

bool PlacesEveryChannel(const MappedFixture& mapped) {
  return mapped.fits && UnplacedChannels(mapped) == 0;
}

EditorSnapshot ImportedSnapshot(const MappedFixture& mapped) {
  // As Apply does: the record first, then the editor's own rules.
  FixtureDefinition record{};
  // The record starts value-initialized, so any field FillRecord does not set stays zero.
  FillRecord(mapped, record);
  return std::get<EditorSnapshot>(RecordToSnapshot(record));
}

std::variant<EditorSnapshot, SourceError> ReadSource(const QString& path, const QString& modeName) {
  switch (SourceKindOf(path)) {
    case SourceKind::Definition: {
      // A definition file has no modes, so a --mode name is refused rather than silently ignored.
      if (!modeName.isEmpty()) return SourceError{u"定义文件没有模式，--mode 不适用"_s};
      auto read = ReadDefinitionFile(path);
      if (auto* error = std::get_if<FileError>(&read)) return SourceError{error->Describe()};
      if (auto* error = std::get_if<FieldError>(&read)) return SourceError{FieldErrorLine(*error, true)};
      auto shown = RecordToSnapshot(std::get<FixtureDefinition>(read));
      if (auto* error = std::get_if<FieldError>(&shown)) return SourceError{FieldErrorLine(*error, true)};
      return std::get<EditorSnapshot>(std::move(shown));
    }
    case SourceKind::Imported: {
      auto read = ReadImportFile(path);
      if (auto* error = std::get_if<ForeignReadError>(&read))
        return SourceError{ForeignErrorText(*error)};
      return FromFile(std::get<ImportedFile>(read), modeName);
    }
    case SourceKind::Unknown:
      break;
  }
  // Unknown kinds fall through to a text listing the suffixes that are accepted.
  return SourceError{UnknownSourceText()};
}
