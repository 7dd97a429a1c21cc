// The writing layer against what it must not cost. Prints:
//  - save time, make time: Save (WriteDefinitionFile over an existing record file) and
//    Make (WriteLibraryFile, composing included) against the same durable sequence
//    written plainly with the same bytes: a new temporary file beside the target, write,
//    fsync, close, rename over the target, fsync of the folder. Both survive a power cut;
//    the ratio is what the layer's checks and its keeping of mode and owner cost;
//  - save time beside 1,000 files: the save time ratio again, in a folder that holds 1,000
//    other files;
//  - save excess on a tmpfs: a save's time beyond the plain sequence's where a sync costs
//    nothing, in microseconds: what the layer's own system calls and work cost, which a
//    busy disk cannot hide or inflate;
//  - save over a 16 MiB tail: the time of a Save that keeps 16 MiB of data after the
//    record, beside the plain sequence writing the same record and tail from memory;
//  - save peak memory: the peak resident memory (VmHWM) of a fresh process that saves
//    over a file with 256 MiB of data after the record, against one that saves over a
//    bare record. Each is this program started anew (exec), so nothing is inherited
//    from the parent, and each reads its own peak after the save.
// Every comparison alternates its two sides, starting with each side in turn.
// Usage: bench_safe_write [RUNS]   (default 15)
//        bench_safe_write --save-peak PATH   (the child: saves, prints its VmHWM in KiB)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bench_stats.h"
#include "definition_file.h"
#include "full_fixture.h"
#include "library_writer.h"

using namespace Qt::StringLiterals;
using bench::PrintRatio;
using bench::PrintValue;
using bench::Seconds;

namespace {

constexpr qint64 kTimedTail = qint64(16) << 20;
constexpr qint64 kMemoryTail = qint64(256) << 20;
constexpr int kCrowd = 1000;  // other files in the folder of the crowded comparison
constexpr int kMemoryRuns = 401;  // a save on a tmpfs takes some 50 us

bool WriteAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
    if (done <= 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

// The durable replacement written plainly: no checks beyond the calls' results, no
// mode or owner kept.
bool PlainDurableWrite(const QByteArray& folder, const QByteArray& target,
                       const std::vector<QByteArrayView>& parts) {
  QByteArray temp = folder + "/.plain-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (QByteArrayView part : parts) ok = ok && WriteAll(fd, part.data(), part.size());
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.constData(), target.constData()) == 0;
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  return ok;
}

FixtureDefinition ClearedRecord() {
  FixtureDefinition record{};
  ClearRecord(record);
  return record;
}

// Data that neither compresses nor leaves holes, as a file's real content would.
QByteArray RealData(qint64 size) {
  QByteArray data(size, Qt::Uninitialized);
  std::mt19937_64 random(20261213);
  for (qint64 k = 0; k + 8 <= size; k += 8) {
    const uint64_t value = random();
    std::memcpy(data.data() + k, &value, 8);
  }
  return data;
}

bool WriteFile(const QString& path, const std::vector<QByteArrayView>& parts) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (QByteArrayView part : parts)
    if (file.write(part.data(), part.size()) != part.size()) return false;
  return file.flush();
}

long PeakKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  return kib;
}

// This program started anew to save over path; its VmHWM after the save, or -1.
double ChildPeakKib(const char* self, const QByteArray& path) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  std::string pathText = path.toStdString();
  char flag[] = "--save-peak";
  std::string selfText = self;
  char* argv[] = {selfText.data(), flag, pathText.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  std::string output;
  char buffer[256];
  ssize_t got = 0;
  while (error == 0 && (got = ::read(ends[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, size_t(got));
  ::close(ends[0]);
  int status = 0;
  if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return std::atof(output.c_str());
}

// Save into a file of its own in folder against the plain sequence on one beside it,
// runs times each, the two alternating; false when either failed.
bool SaveAgainstPlain(const QString& folder, const FixtureDefinition& record,
                      const QByteArray& recordBytes, int runs, std::vector<double>& save,
                      std::vector<double>& plain) {
  const QByteArray encoded = QFile::encodeName(folder);
  const QString set = folder + u"/timed.set"_s;
  const QByteArray plainSet = encoded + "/plain.set";
  bool ok = !WriteDefinitionFile(set, record) && PlainDurableWrite(encoded, plainSet, {recordBytes});
  for (int k = 0; k < runs && ok; ++k) {
    const auto saveOnce = [&] {
      save.push_back(Seconds([&] { ok = ok && !WriteDefinitionFile(set, record); }));
    };
    const auto plainOnce = [&] {
      plain.push_back(
          Seconds([&] { ok = ok && PlainDurableWrite(encoded, plainSet, {recordBytes}); }));
    };
    if (k % 2 == 0) {
      saveOnce(), plainOnce();
    } else {
      plainOnce(), saveOnce();
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 3 && std::strcmp(argv[1], "--save-peak") == 0) {
    if (WriteDefinitionFile(QFile::decodeName(argv[2]), ClearedRecord())) return 1;
    std::printf("%ld\n", PeakKib());
    return 0;
  }
  const int runs = argc >= 2 ? std::atoi(argv[1]) : 15;
  if (runs < 1) return 2;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const QByteArray folder = QFile::encodeName(dir.path());
  const FixtureDefinition record = ClearedRecord();
  const EditorSnapshot fixture = FullFixture();
  const QByteArray recordBytes = EncodeRecord(record);
  const auto composed = ComposeLibraryText(fixture);
  if (!std::holds_alternative<QString>(composed)) return 1;
  const QByteArray libraryBytes = EncodeLibraryText(std::get<QString>(composed));

  // Save and Make, each against the plain sequence on a file of its own.
  const QString set = dir.filePath(u"timed.set"_s);
  const QString r20 = dir.filePath(u"timed.r20"_s);
  const QByteArray plainSet = QFile::encodeName(dir.filePath(u"plain.set"_s));
  const QByteArray plainR20 = QFile::encodeName(dir.filePath(u"plain.r20"_s));
  bool ok = !WriteDefinitionFile(set, record) && !WriteLibraryFile(r20, fixture) &&
            PlainDurableWrite(folder, plainSet, {recordBytes}) &&
            PlainDurableWrite(folder, plainR20, {libraryBytes});
  std::vector<double> save, plainSave, make, plainMake;
  const int timedRuns = std::max(runs, 41);  // a run takes a millisecond or so
  for (int k = 0; k < timedRuns && ok; ++k) {
    const auto saveOnce = [&] {
      save.push_back(Seconds([&] { ok = ok && !WriteDefinitionFile(set, record); }));
    };
    const auto plainSaveOnce = [&] {
      plainSave.push_back(
          Seconds([&] { ok = ok && PlainDurableWrite(folder, plainSet, {recordBytes}); }));
    };
    const auto makeOnce = [&] {
      make.push_back(Seconds([&] { ok = ok && !WriteLibraryFile(r20, fixture); }));
    };
    const auto plainMakeOnce = [&] {
      plainMake.push_back(
          Seconds([&] { ok = ok && PlainDurableWrite(folder, plainR20, {libraryBytes}); }));
    };
    if (k % 2 == 0) {
      saveOnce(), plainSaveOnce(), makeOnce(), plainMakeOnce();
    } else {
      plainSaveOnce(), saveOnce(), plainMakeOnce(), makeOnce();
    }
  }
  if (!ok) return 1;

  // Save again, in a folder that also holds 1,000 other files, as a show's folder may:
  // what a save looks up beside its file must not grow with the folder.
  const QString crowdedPath = dir.filePath(u"crowded"_s);
  ok = QDir().mkdir(crowdedPath);
  for (int k = 0; k < kCrowd && ok; ++k)
    ok = WriteFile(crowdedPath + u"/OTHER%1.SET"_s.arg(k), {recordBytes});
  std::vector<double> crowdedSave, crowdedPlainSave;
  ok = ok && SaveAgainstPlain(crowdedPath, record, recordBytes, timedRuns, crowdedSave,
                              crowdedPlainSave);
  if (!ok) return 1;

  // Save on a tmpfs, where a sync costs nothing: what is left is the layer's own work, its
  // system calls above all, beside the plain sequence's.
  QTemporaryDir memoryDir(u"/dev/shm/bench_safe_write-XXXXXX"_s);
  std::vector<double> memorySave, memoryPlain, memoryExcess;
  if (memoryDir.isValid()) {
    if (!SaveAgainstPlain(memoryDir.path(), record, recordBytes, kMemoryRuns, memorySave,
                          memoryPlain))
      return 1;
    for (size_t k = 0; k < memorySave.size(); ++k)
      memoryExcess.push_back((memorySave[k] - memoryPlain[k]) * 1e6);
  }

  // Save over a record followed by 16 MiB of data.
  const QByteArray tail = RealData(kMemoryTail);
  const QByteArrayView timedTail(tail.constData(), kTimedTail);
  const QString tailed = dir.filePath(u"tailed.set"_s);
  const QByteArray plainTailed = QFile::encodeName(dir.filePath(u"plain-tailed.set"_s));
  ok = WriteFile(tailed, {recordBytes, timedTail});
  std::vector<double> tailSave, tailPlain;
  for (int k = 0; k < runs && ok; ++k) {
    const auto saveOnce = [&] {
      tailSave.push_back(Seconds([&] { ok = ok && !WriteDefinitionFile(tailed, record); }));
    };
    const auto plainOnce = [&] {
      tailPlain.push_back(Seconds([&] {
        ok = ok && PlainDurableWrite(folder, plainTailed, {recordBytes, timedTail});
      }));
    };
    if (k % 2 == 0) {
      saveOnce(), plainOnce();
    } else {
      plainOnce(), saveOnce();
    }
  }
  if (!ok || QFile(tailed).size() != kRecordSize + kTimedTail) return 1;
  QFile::remove(tailed);
  QFile::remove(QFile::decodeName(plainTailed));

  // Peak memory: fresh processes saving over a bare record and over 256 MiB of data.
  const QByteArray bare = QFile::encodeName(dir.filePath(u"bare.set"_s));
  const QByteArray big = QFile::encodeName(dir.filePath(u"big.set"_s));
  ok = WriteFile(QFile::decodeName(bare), {recordBytes}) &&
       WriteFile(QFile::decodeName(big), {recordBytes, tail});
  std::vector<double> bareKib, bigKib;
  for (int k = 0; k < runs && ok; ++k) {
    const auto bareOnce = [&] { bareKib.push_back(ChildPeakKib(argv[0], bare)); };
    const auto bigOnce = [&] { bigKib.push_back(ChildPeakKib(argv[0], big)); };
    if (k % 2 == 0) {
      bareOnce(), bigOnce();
    } else {
      bigOnce(), bareOnce();
    }
    ok = bareKib.back() > 0 && bigKib.back() > 0;
  }
  if (!ok || QFile(QFile::decodeName(big)).size() != kRecordSize + kMemoryTail) return 1;

  std::vector<double> differences;
  for (size_t k = 0; k < bigKib.size(); ++k) differences.push_back(bigKib[k] - bareKib[k]);
  const auto milliseconds = [](std::vector<double> seconds) {
    for (double& s : seconds) s *= 1e3;
    return seconds;
  };
  PrintValue("  save", milliseconds(save), "ms", "", 3);
  PrintValue("  save, the plain sequence", milliseconds(plainSave), "ms", "", 3);
  PrintValue("  make", milliseconds(make), "ms", "", 3);
  PrintValue("  make, the plain sequence", milliseconds(plainMake), "ms", "", 3);
  PrintValue("  save beside 1000 files", milliseconds(crowdedSave), "ms", "", 3);
  PrintValue("  save beside 1000 files, the plain sequence", milliseconds(crowdedPlainSave), "ms",
             "", 3);
  if (!memorySave.empty()) {
    PrintValue("  save on a tmpfs", milliseconds(memorySave), "ms", "", 3);
    PrintValue("  save on a tmpfs, the plain sequence", milliseconds(memoryPlain), "ms", "", 3);
  }
  PrintValue("  save over 256 MiB, peak", bigKib, "KiB", "", 0);
  PrintValue("  save over a bare record, peak", bareKib, "KiB", "", 0);
  PrintValue("  save over 16 MiB, the plain sequence", milliseconds(tailPlain), "ms", "", 1);
  PrintRatio("save time ratio", save, plainSave,
             "target <= 1.10; against the plain durable sequence");
  PrintRatio("make time ratio", make, plainMake,
             "target <= 1.10; against the plain durable sequence");
  PrintRatio("save time ratio beside 1000 files", crowdedSave, crowdedPlainSave,
             "target <= 1.10; the same, in a folder of 1,000 other files");
  if (!memoryExcess.empty())
    PrintValue("save excess on a tmpfs", memoryExcess, "us",
               "no target; a save beyond the plain sequence where syncs cost nothing: the "
               "layer's own system calls and work",
               1);
  PrintRatio("save peak memory ratio", bigKib, bareKib,
             "target <= 1.05; over 256 MiB of data against a bare record, fresh processes");
  PrintValue("save peak memory difference", differences, "KiB",
             "256 MiB of data against a bare record", 0);
  PrintValue("save over a 16 MiB tail", milliseconds(tailSave), "ms",
             "no target; keeps the data after the record", 1);
  return 0;
}
