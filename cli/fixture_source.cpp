#include "fixture_source.h"

#include <QFileInfo>

#include "catalogue.h"
#include "conversions.h"
#include "definition_file.h"
#include "gdtf_reader.h"
#include "library_reader.h"
#include "qxf_reader.h"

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

std::variant<EditorSnapshot, SourceError> FromFixture(const ForeignFixture& fixture,
                                                      const QString& modeName) {
  if (fixture.modes.empty()) return SourceError{u"文件中没有模式"_s};
  int chosen = -1;
  if (!modeName.isEmpty()) {
    for (int m = 0; m < int(fixture.modes.size()) && chosen < 0; ++m)
      if (fixture.modes[m].name == modeName) chosen = m;
    for (int m = 0; m < int(fixture.modes.size()) && chosen < 0; ++m)
      if (fixture.modes[m].name.compare(modeName, Qt::CaseInsensitive) == 0) chosen = m;
    if (chosen < 0)
      return SourceError{u"没有名为“%1”的模式；可选：%2"_s.arg(modeName, ModeList(fixture))};
    const MappedFixture mapped = MapMode(fixture, chosen);
    if (!mapped.fits)
      return SourceError{u"模式“%1”有 %2 个通道，超过编辑器的 42 个"_s.arg(modeName).arg(
          fixture.modes[chosen].channels.size())};
    return ImportedSnapshot(mapped);
  }
  for (int m = 0; m < int(fixture.modes.size()); ++m) {
    MappedFixture mapped = MapMode(fixture, m);
    if (PlacesEveryChannel(mapped)) return ImportedSnapshot(mapped);
  }
  return SourceError{u"没有能放下全部通道的模式；请用 --mode 选择：%1"_s.arg(ModeList(fixture))};
}

}  // namespace

SourceKind SourceKindOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == u"set") return SourceKind::Definition;
  if (suffix == u"r20") return SourceKind::Library;
  if (suffix == u"qxf") return SourceKind::Qxf;
  if (suffix == u"gdtf") return SourceKind::Gdtf;
  return SourceKind::Unknown;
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
  FillRecord(mapped, record);
  return std::get<EditorSnapshot>(RecordToSnapshot(record));
}

std::variant<EditorSnapshot, SourceError> ReadSource(const QString& path, const QString& modeName) {
  const SourceKind kind = SourceKindOf(path);
  if (!modeName.isEmpty() && kind != SourceKind::Qxf && kind != SourceKind::Gdtf)
    return SourceError{u"只有 .qxf 和 .gdtf 灯具文件有模式，--mode 不适用"_s};
  switch (kind) {
    case SourceKind::Definition: {
      auto read = ReadDefinitionFile(path);
      if (auto* error = std::get_if<FileError>(&read)) return SourceError{error->Describe()};
      if (auto* error = std::get_if<FieldError>(&read)) return SourceError{FieldErrorLine(*error, true)};
      auto shown = RecordToSnapshot(std::get<FixtureDefinition>(read));
      if (auto* error = std::get_if<FieldError>(&shown)) return SourceError{FieldErrorLine(*error, true)};
      return std::get<EditorSnapshot>(std::move(shown));
    }
    case SourceKind::Library: {
      auto read = ReadLibraryFile(path);
      if (auto* error = std::get_if<FileError>(&read)) return SourceError{error->Describe()};
      if (auto* error = std::get_if<LibraryReadError>(&read))
        return SourceError{error->Describe()};
      return std::get<EditorSnapshot>(std::move(read));
    }
    case SourceKind::Qxf:
    case SourceKind::Gdtf: {
      auto read = kind == SourceKind::Qxf ? ReadQxfFile(path) : ReadGdtfFile(path);
      if (auto* error = std::get_if<ForeignReadError>(&read))
        return SourceError{ForeignErrorText(*error)};
      return FromFixture(std::get<ForeignFixture>(read), modeName);
    }
    case SourceKind::Unknown:
      break;
  }
  return SourceError{u"不认识的文件类型（可用 .set、.r20、.qxf、.gdtf）"_s};
}

MappedFixture LibraryAsMapped(const EditorSnapshot& snapshot) {
  MappedFixture mapped;
  mapped.proposedName = snapshot.name.trimmed();
  mapped.move = snapshot.moveFixture;
  const int count = std::clamp<int>(snapshot.channelCount, 0, kEditorChannels);
  for (int i = 0; i < count; ++i) {
    const ChannelRowState& row = snapshot.rows[i];
    MappedChannel c;
    c.dmx = i + 1;
    c.attribute = row.attribute;
    c.name = FixedText(AttributeCatalogue.AttributeNames[row.attribute]).simplified();
    c.type = row.type;
    c.typeEnabled = row.typeEnabled;
    c.onValue = TextToByte(row.onText).value_or(0);
    c.placement = MappedChannel::Placement::Named;
    mapped.channels.push_back(c);
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    const MacroState& macro = snapshot.macros[j];
    mapped.macros[j].found = macro.checkValue == 1;
    mapped.macros[j].channel = TextToByte(macro.channelText).value_or(0);
    mapped.macros[j].value = TextToByte(macro.valueText).value_or(0);
  }
  return mapped;
}

ForeignFixture LibraryAsForeign(const EditorSnapshot& snapshot, const QString& path) {
  ForeignFixture fixture;
  fixture.format = u"VarekLib"_s;
  fixture.sourcePath = path;
  fixture.model = snapshot.name.trimmed();
  fixture.shortName = fixture.model;
  fixture.kind = snapshot.moveFixture ? ForeignFixtureKind::MovingHead : ForeignFixtureKind::Other;
  ForeignMode mode;
  mode.name = u"Library file"_s;
  for (const MappedChannel& c : LibraryAsMapped(snapshot).channels) mode.channels << c.name;
  fixture.modes.push_back(mode);
  return fixture;
}

