// Writes the hostile fixture files the import tests build, and reads one file as the
// import window does (read, then map every mode the editor can hold), printing how long
// it took and what came of it. Run under /usr/bin/time -v for the peak memory:
//   import_probe write FOLDER
//   import_probe read FILE
//   import_probe seeds fuzz/corpus    (the amplifying seeds of the fuzz targets)
//   import_probe survey FOLDER        (every fixture file below it through the budgets)

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include "catalogue_mapping.h"
#include "gdtf_archive.h"
#include "gdtf_reader.h"
#include "hostile_fixtures.h"
#include "qxf_reader.h"
#include "test_support.h"
#include "zip_builder.h"
#if __has_include("import_service.h")
#include "import_service.h"
#define VAREK_PROBE_SERVICE 1
#endif

using namespace Qt::StringLiterals;
using testsupport::GdtfShape;
using testsupport::QxfShape;

namespace {

int Write(const QString& folder) {
  QDir().mkpath(folder);
  struct Gdtf {
    const char* name;
    GdtfShape shape;
  };
  const Gdtf gdtf[] = {
      // One cell channel of 2,047 sets placed by 10,000 references.
      {"refs10000-sets2047", {1, 0, 1, 2047, 10000, 1}},
      // 800 cell channels placed by 800 references.
      {"refs800-channels800", {1, 0, 1, 0, 800, 800}},
      // 400 channels of 2,047 sets each: about 20 MB of description.
      {"sets-800k", {1, 400, 1, 2047, 0, 0}},
      // At the budgets: the most a file may hold and still be read.
      {"at-ranges-budget", {4, 16, 2048, 0, 0, 0}},
      {"at-rows-budget", {16, 4096, 1, 0, 0, 0}},
      {"at-rows-budget-by-references", {16, 0, 1, 0, 4096, 1}},
      {"at-element-limit", {1, 1, 1, 0, 0, 0, 0, 499980}},
  };
  for (const Gdtf& g : gdtf) {
    const QByteArray archive = testsupport::BuildGdtf(testsupport::GdtfDescriptionOf(g.shape));
    const QString path = folder + u"/"_s + QString::fromLatin1(g.name) + u".gdtf"_s;
    if (!testsupport::WriteAll(path, archive)) return 1;
    std::printf("%s: %lld bytes\n", qPrintable(path), qlonglong(archive.size()));
  }
  // The largest description the archive limit lets through, nearly all of it one comment.
  {
    QByteArray xml = testsupport::GdtfDescriptionOf({});
    const QByteArray filler = "<!--" + QByteArray(kGdtfMaxDescriptionBytes - xml.size() - 8, 'c') + "-->\n";
    xml.insert(xml.indexOf("<GDTF"), filler);
    const QString path = folder + u"/description-limit-comment.gdtf"_s;
    if (!testsupport::WriteAll(path, testsupport::BuildGdtf(xml))) return 1;
    std::printf("%s: description %lld bytes\n", qPrintable(path), qlonglong(xml.size()));
  }
  struct Qxf {
    const char* name;
    QxfShape shape;
  };
  const Qxf qxf[] = {
      // 1,000 modes of 40 channels of 512 ranges: each mode maps, 20 million ranges.
      {"modes1000-caps512", {40, 512, 1000, 40}},
      // At the budgets: 131,072 ranges over 4 modes of 64 channels; 65,536 rows.
      {"at-ranges-budget", {64, 512, 4, 64}},
      {"at-rows-budget", {1, 1, 16, 4096}},
      {"at-ranges-budget-mappable", {40, 512, 6, 40}},
  };
  for (const Qxf& q : qxf) {
    const QByteArray text = testsupport::QxfOf(q.shape);
    const QString path = folder + u"/"_s + QString::fromLatin1(q.name) + u".qxf"_s;
    if (!testsupport::WriteAll(path, text)) return 1;
    std::printf("%s: %lld bytes\n", qPrintable(path), qlonglong(text.size()));
  }
  return 0;
}

// Seeds for the fuzz targets: the amplifying shapes, small enough to mutate quickly.
int Seeds(const QString& folder) {
  const QString gdtf = folder + u"/gdtf_import/"_s;
  const QString qxf = folder + u"/qxf_import/"_s;
  // 200 references x 300 sets and 70 references x 70 channels: both past a budget.
  const QByteArray sets = testsupport::GdtfDescriptionOf({1, 0, 1, 300, 200, 1});
  const QByteArray channels = testsupport::GdtfDescriptionOf({1, 0, 1, 0, 70, 70});
  const bool ok =
      testsupport::WriteAll(gdtf + u"amplify_references_sets.gdtf"_s, testsupport::BuildGdtf(sets)) &&
      testsupport::WriteAll(gdtf + u"amplify_references_channels.gdtf"_s,
                            testsupport::BuildGdtf(channels)) &&
      testsupport::WriteAll(gdtf + u"amplify_references_channels.xml"_s, channels) &&
      testsupport::WriteAll(qxf + u"many_modes_many_ranges"_s, testsupport::QxfOf({1, 512, 64, 1}));
  return ok ? 0 : 1;
}

#ifdef VAREK_PROBE_SERVICE
// Every importable file below a folder through the service: how many read, which are
// refused and why, and the largest counts the budgets look at.
int Survey(const QString& folder) {
  qint64 files = 0, refused = 0, maxRows = 0, maxModeRanges = 0, maxRanges = 0;
  QDirIterator it(folder, ImportNamePatterns(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    ++files;
    const auto result = ReadForeignFile(path);
    if (const auto* error = std::get_if<ForeignReadError>(&result)) {
      ++refused;
      std::printf("refused %s: %s\n", qPrintable(path), qPrintable(error->text));
      continue;
    }
    const ForeignFixture& f = std::get<ForeignFixture>(result);
    QHash<QString, qint64> ranges;
    for (const ForeignChannel& c : f.channels) ranges.insert(c.name, qint64(c.capabilities.size()));
    qint64 rows = 0, total = 0;
    for (const ForeignMode& m : f.modes) {
      rows += m.channels.size();
      qint64 inMode = 0;
      for (const QString& n : m.channels) inMode += ranges.value(n);
      maxModeRanges = std::max(maxModeRanges, inMode);
      total += inMode;
    }
    maxRows = std::max(maxRows, rows);
    maxRanges = std::max(maxRanges, total);
  }
  std::printf("%lld files, %lld refused; largest: %lld rows, %lld ranges in a mode, %lld ranges\n",
              qlonglong(files), qlonglong(refused), qlonglong(maxRows), qlonglong(maxModeRanges),
              qlonglong(maxRanges));
  return 0;
}
#endif

int Read(const QString& path) {
  QElapsedTimer timer;
  timer.start();
#ifdef VAREK_PROBE_SERVICE
  auto result = ReadForeignFile(path);
#else
  auto result = path.endsWith(u".gdtf"_s) ? ReadGdtfFile(path) : ReadQxfFile(path);
#endif
  const qint64 readMs = timer.elapsed();
  if (const auto* error = std::get_if<ForeignReadError>(&result)) {
    std::printf("%s: refused after %lld ms: %s\n", qPrintable(QFileInfo(path).fileName()),
                qlonglong(readMs), qPrintable(error->text));
    return 0;
  }
  const ForeignFixture& f = std::get<ForeignFixture>(result);
  qint64 rows = 0, mapped = 0;
  for (int m = 0; m < int(f.modes.size()); ++m) {
    rows += f.modes[m].channels.size();
    if (f.modes[m].channels.size() > kEditorChannels) continue;
    mapped += qint64(MapMode(f, m).channels.size());
  }
  std::printf("%s: read in %lld ms, %zu modes, %lld rows, %zu notes; %lld rows mapped, %lld ms in all\n",
              qPrintable(QFileInfo(path).fileName()), qlonglong(readMs), f.modes.size(),
              qlonglong(rows), f.notes.size(), qlonglong(mapped), qlonglong(timer.elapsed()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == u"write"_s) return Write(args[2]);
  if (args.size() == 3 && args[1] == u"read"_s) return Read(args[2]);
  if (args.size() == 3 && args[1] == u"seeds"_s) return Seeds(args[2]);
#ifdef VAREK_PROBE_SERVICE
  if (args.size() == 3 && args[1] == u"survey"_s) return Survey(args[2]);
#endif
  std::fprintf(stderr, "usage: import_probe write FOLDER | read FILE | seeds CORPUS | survey FOLDER\n");
  return 2;
}
