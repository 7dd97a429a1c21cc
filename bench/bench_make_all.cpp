// --make-all over 100 installed QLC+ definitions against the same number of plain reads
// and writes of those files: each file read whole with QFile and written unchanged to a
// new file with QFile, nothing synced. Both sides run in this process and alternate
// (program, baseline, baseline, program, ...), each into a fresh folder; each pair of runs
// gives one ratio. Target: at most 2x. The program's side reads and maps the sources on
// every core, each library file written to a temporary file as soon as it is made; once
// all are read, one sync of the file system, each renamed or linked into place, the
// folder synced once. The process runs under the allocator set-up the program's commands
// run under (set first thing in main), so the plain copies do too. So the figure is
// given for a folder on the disk the temporary folder is on and for one on a tmpfs
// (/dev/shm), where a sync costs nearly nothing: the two show what reading, mapping and
// composing cost and what syncing costs. The read-and-map line is one thread's work.
// Also the real program end to end (process start included), as an absolute figure.
// Usage: bench_make_all VAREKLIB [RUNS]   (default 15)
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <vector>

#include "bench_stats.h"
#include "command_line.h"
#include "fixture_source.h"
#include "import_service.h"
#include "library_writer.h"
#include "qxf_reader.h"
#include "qxf_scanner.h"
#include "safe_write.h"

using namespace Qt::StringLiterals;
using bench::PrintRatio;
using bench::PrintValue;
using bench::Seconds;

namespace {

constexpr int kFixtures = 100;

QStringList CorpusFiles() {
  QStringList files;
  QDirIterator it(u"/usr/share/qlcplus/fixtures"_s, {u"*.qxf"_s}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  // Spread over the makers rather than the first hundred of one.
  QStringList picked;
  const qsizetype step = std::max<qsizetype>(1, files.size() / kFixtures);
  for (qsizetype k = 0; k < files.size() && picked.size() < kFixtures; k += step)
    picked << files[k];
  return picked;
}

int MakeAll(const QString& folder, const QStringList& sources) {
  QString sink;
  QTextStream out(&sink), err(&sink);
  CommandLineRequest request;
  request.action = CommandLineRequest::Action::MakeAll;
  request.folder = folder;
  request.sources = sources;
  return RunCommand(request, {}, {out, err, false});
}

void PlainCopies(const QString& folder, const QStringList& sources) {
  int k = 0;
  for (const QString& source : sources) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray bytes = in.readAll();
    QFile out(QDir(folder).filePath(u"%1.r20"_s.arg(k++)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
      std::abort();
  }
}

// One sync of the file system folder is on, and one of the folder.
void SyncFileSystem(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::syncfs(fd) != 0 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

void Compare(const char* name, const QString& base, const QStringList& sources, int runs) {
  QTemporaryDir dir(base + u"/bench_make_all-XXXXXX"_s);
  if (!dir.isValid()) {
    std::printf("%s: skipped (no temporary folder under %s)\n", name, qPrintable(base));
    return;
  }
  std::vector<double> program, plain, readOnly, writeOnly, bytesOnly, scanOnly, parseOnly, mapOnly,
      composeOnly, syncOnly;
  // The stages of one source on one thread, each over all the sources: the files' bytes,
  // the XML read into a fixture, the mode chosen and mapped into an editor state, the
  // library file composed and encoded.
  std::vector<QByteArray> bytes;
  std::vector<ImportedFile> files;
  std::vector<EditorSnapshot> snapshots;
  std::vector<BatchFile> batch;
  int written = 0;
  for (int run = 0; run < runs; ++run) {
    // Where the time goes: the sources read and mapped, nothing written.
    readOnly.push_back(Seconds([&] {
      for (const QString& source : sources) (void)ReadSource(source);
    }));
    bytes.clear();
    files.clear();
    snapshots.clear();
    bytesOnly.push_back(Seconds([&] {
      for (const QString& source : sources) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) std::abort();
        bytes.push_back(in.readAll());
      }
    }));
    scanOnly.push_back(Seconds([&] {
      for (const QByteArray& b : bytes) {
        QxfScanner scanner(b);
        while (true) {
          const QxfScanner::Token token = scanner.Next();
          if (token == QxfScanner::Token::EndOfRoot || token == QxfScanner::Token::HandOver) break;
        }
      }
    }));
    parseOnly.push_back(Seconds([&] {
      for (const QByteArray& b : bytes) {
        auto read = ReadQxf(b);
        if (auto* fixture = std::get_if<ForeignFixture>(&read))
          files.push_back({std::move(*fixture), {}});
      }
    }));
    mapOnly.push_back(Seconds([&] {
      for (const ImportedFile& file : files)
        for (int m = 0; m < int(file.fixture.modes.size()); ++m) {
          const MappedFixture mapped = MapImportedMode(file, m);
          if (!PlacesEveryChannel(mapped)) continue;
          snapshots.push_back(ImportedSnapshot(mapped));
          break;
        }
    }));
    batch.clear();
    composeOnly.push_back(Seconds([&] {
      for (const EditorSnapshot& snapshot : snapshots) {
        auto composed = ComposeLibraryText(snapshot);
        if (auto* text = std::get_if<QString>(&composed))
          batch.push_back({{}, EncodeLibraryText(*text), false});
      }
    }));
    {
      const QString folder = dir.filePath(u"%1-batch"_s.arg(run));
      QDir().mkpath(folder);
      for (size_t k = 0; k < batch.size(); ++k)
        batch[k].path = QDir(folder).filePath(u"%1.r20"_s.arg(k));
      SyncFileSystem(folder);
      writeOnly.push_back(Seconds([&] { (void)WriteFiles(batch); }));
      QDir(folder).removeRecursively();
    }
    {
      // What durability alone costs: the plain copies made, then what the batch adds to
      // have them on the disk, one sync of the file system and one of the folder.
      const QString folder = dir.filePath(u"%1-synced"_s.arg(run));
      QDir().mkpath(folder);
      SyncFileSystem(folder);
      PlainCopies(folder, sources);
      syncOnly.push_back(Seconds([&] { SyncFileSystem(folder); }));
      QDir(folder).removeRecursively();
    }
    for (int side : {run % 2, 1 - run % 2}) {
      const QString folder = dir.filePath(u"%1-%2"_s.arg(run).arg(side));
      QDir().mkpath(folder);
      // Each side starts with nothing of the benchmark's own left to write: the folders
      // it removed would otherwise be the program's sync to wait for.
      SyncFileSystem(folder);
      if (side == 0) {
        program.push_back(Seconds([&] { MakeAll(folder, sources); }));
        written = int(QDir(folder).entryList(QDir::Files).size());
      } else {
        plain.push_back(Seconds([&] { PlainCopies(folder, sources); }));
      }
      QDir(folder).removeRecursively();
    }
  }
  std::vector<double> programMs, plainMs;
  for (double s : program) programMs.push_back(s * 1000);
  for (double s : plain) plainMs.push_back(s * 1000);
  PrintValue(("  " + std::string(name) + " --make-all").c_str(), programMs, "ms",
             std::to_string(written) + " library files written");
  PrintValue(("  " + std::string(name) + " plain reads and writes").c_str(), plainMs, "ms", "");
  PrintRatio((std::string("make-all-100 / plain-copies (") + name + ")").c_str(), program, plain,
             "target 2.00");
  PrintRatio((std::string("  read-and-map-100 / plain-copies (") + name + ")").c_str(), readOnly,
             plain, "the sources read and mapped, nothing written");
  PrintRatio("    stage: bytes read", bytesOnly, plain, "one thread");
  PrintRatio("    stage: XML scanned, nothing kept", scanOnly, plain, "one thread");
  PrintRatio("    stage: XML read into fixtures", parseOnly, plain, "one thread");
  PrintRatio("    stage: modes mapped into editor states", mapOnly, plain, "one thread");
  PrintRatio("    stage: library files composed", composeOnly, plain, "one thread");
  PrintRatio("    stage: library files written as one batch", writeOnly, plain,
             "one thread, the same file names every run");
  PrintRatio("    durability alone: one syncfs and one folder sync after the plain copies",
             syncOnly, plain, "what keeping the files through a power cut adds at least");
}

}  // namespace

int main(int argc, char** argv) {
  // As the program runs a command: the allocator set up before anything else, for the
  // whole process, so both sides of each comparison run under it.
  KeepFreedMemoryForCommands();
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_make_all VAREKLIB [RUNS]\n");
    return 2;
  }
  const QString binary = QString::fromLocal8Bit(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const QStringList sources = CorpusFiles();
  if (sources.size() < kFixtures) {
    std::printf("make-all: skipped (qlcplus-data is not installed)\n");
    return 0;
  }
  std::printf("  %lld fixtures, %s .. %s\n", static_cast<long long>(sources.size()),
              qPrintable(QFileInfo(sources.first()).fileName()),
              qPrintable(QFileInfo(sources.last()).fileName()));
  Compare("disk", QDir::tempPath(), sources, runs);
  Compare("tmpfs", u"/dev/shm"_s, sources, runs);

  // The real program, process start and all, into a tmpfs folder.
  QTemporaryDir dir(u"/dev/shm/bench_make_all-XXXXXX"_s);
  std::vector<double> endToEnd;
  for (int run = 0; run < runs && dir.isValid(); ++run) {
    const QString folder = dir.filePath(QString::number(run));
    QDir().mkpath(folder);
    endToEnd.push_back(Seconds([&] {
                         QProcess process;
                         process.start(binary, QStringList{u"--make-all"_s, folder} + sources);
                         process.waitForFinished(120000);
                       }) *
                       1000);
    QDir(folder).removeRecursively();
  }
  PrintValue("make-all-100-program-ms", endToEnd, "ms",
             "the real program end to end, into a tmpfs folder; no target");
  return 0;
}
