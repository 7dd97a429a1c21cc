#include "import_service.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "gdtf_reader.h"
#include "qxf_reader.h"

using namespace Qt::StringLiterals;

namespace {

// "Martin/Martin-MAC250-Entour.qxf": the folder is the maker, the rest the model.
ForeignHeader QxfHeaderFromPath(const QString& path, const QString& root) {
  const QFileInfo info(path);
  QString maker = info.dir().dirName();
  if (!root.isEmpty() && info.absolutePath() == QDir(root).absolutePath()) maker.clear();
  QString model = info.completeBaseName();
  QString makerWords = maker;
  makerWords.replace(u'_', u'-');
  if (!makerWords.isEmpty() && model.startsWith(makerWords + u'-', Qt::CaseInsensitive))
    model = model.mid(makerWords.size() + 1);
  return {maker.replace(u'_', u' '), model.replace(u'-', u' '), {}};
}

ForeignHeader QxfHeaderFromFile(const QString& path, ImportStop) {
  const QxfHeader header = ReadQxfHeader(path);
  return {header.maker, header.model, header.type};
}

std::variant<ForeignFixture, ForeignReadError> ReadQxfAt(const QString& path, ImportStop stop) {
  return ReadQxfFile(path, stop);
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

std::variant<ForeignFixture, ForeignReadError> ReadGdtfAt(const QString& path, ImportStop stop) {
  return ReadGdtfFile(path, stop);
}

const ForeignFormat kFormats[] = {
    {u"QLC+"_s, {u"qxf"_s}, u"QLC+ fixture definitions"_s, QxfHeaderFromPath, QxfHeaderFromFile,
     ReadQxfAt},
    {u"GDTF"_s, {u"gdtf"_s}, u"GDTF fixture files"_s, GdtfHeaderFromPath, GdtfHeaderFromFile,
     ReadGdtfAt},
};

}  // namespace

std::optional<ForeignReadError> ImportBudgetExceeded(const ForeignFixture& fixture) {
  QHash<QString, int> ranges;  // capabilities per channel name
  for (const ForeignChannel& c : fixture.channels) ranges.insert(c.name, int(c.capabilities.size()));
  qint64 rows = 0, total = 0;
  for (const ForeignMode& mode : fixture.modes) {
    rows += mode.channels.size();
    if (rows > kImportMaxModeRows)
      return ForeignReadError{
          u"各模式的通道合计过多 (超过 %1 个), 不予导入"_s.arg(kImportMaxModeRows)};
    qint64 inMode = 0;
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
    for (const QString& s : format.suffixes) patterns.append(u"*."_s + s);
  return patterns;
}

QString ImportDialogFilter() {
  QStringList parts{u"Fixture definitions"_s, ImportNamePatterns().join(u';')};
  for (const ForeignFormat& format : kFormats) {
    QStringList patterns;
    for (const QString& s : format.suffixes) patterns.append(u"*."_s + s);
    parts << format.filterText << patterns.join(u';');
  }
  return parts.join(u'|');
}

ForeignHeader ForeignHeaderFromPath(const QString& path, const QString& root) {
  const ForeignFormat* format = FormatForPath(path);
  return format ? format->headerFromPath(path, root) : ForeignHeader{};
}

ForeignHeader ReadForeignHeader(const QString& path, ImportStop stop) {
  const ForeignFormat* format = FormatForPath(path);
  if (format == nullptr || Stopped(stop)) return {};
  return format->readHeader(path, stop);
}

std::variant<ForeignFixture, ForeignReadError> ReadForeignFile(const QString& path,
                                                               ImportStop stop) {
  const ForeignFormat* format = FormatForPath(path);
  if (format == nullptr) {
    return ForeignReadError{u"不是可导入的灯具文件 (可导入: %1)"_s.arg(
        ImportNamePatterns().join(u", "_s))};
  }
  auto result = format->read(path, stop);
  if (auto* fixture = std::get_if<ForeignFixture>(&result)) {
    if (auto over = ImportBudgetExceeded(*fixture)) return *over;
  }
  return result;
}
