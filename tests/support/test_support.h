#pragma once

// Helpers that several tests need: files read and written directly (the code under test
// never makes its own inputs), byte comparison with a readable difference, and real
// faults for the file commands: a child process under a file-size limit or as another
// user, a watchdog, a small tmpfs.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace testsupport {

// The whole file, or an empty array when it cannot be read.
QByteArray ReadAll(const QString& path);

// Creates or truncates the file and writes bytes; true when all of them went in.
bool WriteAll(const QString& path, QByteArrayView bytes);

// Empty when actual equals expected. Otherwise where they first differ: for text (no
// control bytes other than tab, CR and LF) the line number and both lines, carriage
// returns shown; for binary data the offset and the next bytes of each in hex.
QString ByteDifference(const QByteArray& actual, const QByteArray& expected);

// Every entry of a folder, hidden ones included, in QDir's name order.
QStringList Entries(const QString& folder);

bool IsCharacterDevice(const QString& path);

// Little-endian 16-bit value put into a hand-built file image.
void Put16(QByteArray& bytes, int offset, int value);

bool RunningAsRoot();

// The address space this process has mapped now, in bytes (for a limit above it).
uint64_t AddressSpaceInUse();
uid_t NobodyUid();
gid_t NogroupGid();

// How a child process runs a test body.
struct ChildOptions {
  // RLIMIT_FSIZE in bytes: a write past it fails (EFBIG when SIGXFSZ is ignored).
  std::optional<uint64_t> fileSizeLimit;
  // Keep SIGXFSZ's default action, so the child dies in the middle of the write that
  // crosses the limit: a crash at a known point.
  bool dieAtFileSizeLimit = false;
  // RLIMIT_AS in bytes: an allocation past it fails (std::bad_alloc).
  std::optional<uint64_t> addressSpaceLimit;
  // Drop to nobody:nogroup with no supplementary groups, as
  // `setpriv --reuid=nobody --regid=nogroup --clear-groups` does (needs root).
  bool asNobody = false;
  // The child is killed after this long: a test never hangs.
  int timeoutMs = 20000;
  // Filters for strace attached to the child before the body runs, e.g.
  // {"inject=pwrite64:error=ENOSPC:when=2"}: the body's second pwrite64 fails with ENOSPC.
  // Needs strace and the right to trace (root); ChildResult::failure says when it could
  // not attach.
  QStringList straceFilters;
};

struct ChildResult {
  bool exited = false;    // returned or called exit
  int exitCode = -1;      // the body's result when exited
  int signal = 0;         // the signal that ended it otherwise
  bool timedOut = false;  // killed by the watchdog
  QString failure;        // why the child could not be set up (then nothing ran)

  // One line for a failing check.
  QString Describe() const;
};

// Forks, sets the child up as asked and runs body there; its result is the exit code.
// The child leaves by _exit, so nothing of the test's state is torn down twice.
ChildResult RunInChild(const ChildOptions& options, const std::function<int()>& body);

// A tmpfs of the given size mounted over folder while the object lives. Mounting needs
// root and a system that allows it; when it cannot, Mounted() is false and Reason() says
// why, for a QSKIP.
class TmpfsMount {
 public:
  TmpfsMount(const QString& folder, qint64 bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  QString Reason() const { return reason_; }

 private:
  QByteArray folder_;
  bool mounted_ = false;
  QString reason_;
};

// A FAT, exFAT or NTFS image of 32 MiB, made with mkfs and mounted over folder through FUSE
// while the object lives: FAT with `fusefat -o rw+ IMAGE FOLDER`, exFAT with exfat-fuse and
// NTFS with ntfs-3g on a loop device (both mount as fuseblk; exfat-fuse refuses a plain
// file: "Block device required"). Needs root and the tools (dosfstools, fusefat, exfatprogs,
// exfat-fuse, ntfs-3g, /dev/fuse); Reason() says what is missing.
class FuseImageMount {
 public:
  enum class Kind { Fat, Exfat, Ntfs };
  FuseImageMount(const QString& folder, Kind kind);
  ~FuseImageMount();
  FuseImageMount(const FuseImageMount&) = delete;
  FuseImageMount& operator=(const FuseImageMount&) = delete;

  bool Mounted() const { return mounted_; }
  QString Reason() const { return reason_; }

 private:
  QString folder_;
  QString image_;
  QString loop_;
  bool mounted_ = false;
  QString reason_;
};

// Runs a program and waits; its exit code, or -1 when it could not run. output receives
// its standard output and error.
int RunProgram(const QString& program, const QStringList& arguments, QString* output = nullptr);

// Writes a filler file into folder until its file system is full; the byte count
// written, or -1 when the filler could not be created or the system never filled.
qint64 FillFileSystem(const QString& folder, const QString& fillerName = QStringLiteral("filler"));

}  // namespace testsupport

// Compares two byte arrays; on a difference the failure names the first differing line
// (text) or offset with hex (binary).
#define COMPARE_BYTES(actual, expected)                                            \
  do {                                                                             \
    const QString why_ = ::testsupport::ByteDifference((actual), (expected));      \
    QVERIFY2(why_.isEmpty(), qPrintable(why_));                                    \
  } while (false)
