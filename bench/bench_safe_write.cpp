// The writing layer against what it must not cost. Printed as ratio lines:
//  - peak memory of a process that saves over a 1 GiB sparse file against one that saves
//    over a 2358-byte file (each in its own child, ru_maxrss);
//  - wall time of Save and of Make against a plain write of the same bytes to the same
//    kind of existing file (open with truncation, write, fsync, close), alternating runs,
//    medians. The plain write syncs too: without a sync neither survives a power cut.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "definition_file.h"
#include "full_fixture.h"
#include "library_writer.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 41;

bool PlainWrite(const QByteArray& path, const QByteArray& bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.constData(), bytes.size()) == bytes.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Peak resident kilobytes of a child that runs body.
long ChildPeakKb(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

bool MakeSparse(const QString& path, qint64 size) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(QByteArray(kRecordSize, 'o')) == kRecordSize &&
         file.resize(size);
}

}  // namespace

int main() {
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const FixtureDefinition record = [] {
    FixtureDefinition r{};
    ClearRecord(r);
    return r;
  }();
  const EditorSnapshot fixture = FullFixture();

  // Memory: the same save over a small and over a huge file.
  const QString small = dir.filePath(u"small.set"_s);
  const QString huge = dir.filePath(u"huge.set"_s);
  if (!MakeSparse(small, kRecordSize) || !MakeSparse(huge, qint64(1) << 30)) return 1;
  std::vector<double> smallKb, hugeKb;
  for (int k = 0; k < 5; ++k) {
    smallKb.push_back(double(ChildPeakKb([&] { return !WriteDefinitionFile(small, record); })));
    hugeKb.push_back(double(ChildPeakKb([&] { return !WriteDefinitionFile(huge, record); })));
  }
  if (Median(smallKb) <= 0 || Median(hugeKb) <= 0) return 1;
  std::printf("save peak memory: over 1 GiB %.0f kB, over 2358 bytes %.0f kB\n", Median(hugeKb),
              Median(smallKb));

  // Time: Save, Make and a plain write of the same bytes, alternating.
  const QByteArray recordBytes = EncodeRecord(record);
  const auto composed = ComposeLibraryText(fixture);
  if (!std::holds_alternative<QString>(composed)) return 1;
  const QByteArray libraryBytes = EncodeLibraryText(std::get<QString>(composed));
  const QString set = dir.filePath(u"timed.set"_s);
  const QString r20 = dir.filePath(u"timed.r20"_s);
  const QByteArray plainSet = QFile::encodeName(dir.filePath(u"plain.set"_s));
  const QByteArray plainR20 = QFile::encodeName(dir.filePath(u"plain.r20"_s));
  bool ok = PlainWrite(plainSet, recordBytes) && PlainWrite(plainR20, libraryBytes) &&
            !WriteDefinitionFile(set, record) && !WriteLibraryFile(r20, fixture);
  std::vector<double> save, make, plainSave, plainMake;
  for (int k = 0; k < kRuns && ok; ++k) {
    save.push_back(Seconds([&] { ok = ok && !WriteDefinitionFile(set, record); }));
    plainSave.push_back(Seconds([&] { ok = ok && PlainWrite(plainSet, recordBytes); }));
    make.push_back(Seconds([&] { ok = ok && !WriteLibraryFile(r20, fixture); }));
    plainMake.push_back(Seconds([&] { ok = ok && PlainWrite(plainR20, libraryBytes); }));
  }
  if (!ok) return 1;
  std::printf("save %.1f us, plain write %.1f us; make %.1f us, plain write %.1f us (medians of %d)\n",
              Median(save) * 1e6, Median(plainSave) * 1e6, Median(make) * 1e6,
              Median(plainMake) * 1e6, kRuns);
  std::printf("save peak memory ratio: %.2f (target <= 1.05; over a 1 GiB file against a 2358-byte one)\n",
              Median(hugeKb) / Median(smallKb));
  std::printf("save time ratio: %.2f (target <= 1.3)\n", Median(save) / Median(plainSave));
  std::printf("make time ratio: %.2f (target <= 1.3)\n", Median(make) / Median(plainMake));
  return 0;
}
