/*
 * Gives tests direct file access, a readable byte comparison, a forked child run under resource
 * limits, another user or strace, and scratch file systems from a tmpfs or a FUSE-mounted image.
 * RunInChild passes set-up errors from the child to the parent over a pipe and reaps the child
 * under its own watchdog. The two mount classes keep a reason string instead of failing, so that a
 * test can QSKIP with it, and undo in their destructors only what their constructors finished.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;

namespace testsupport {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // An unreadable file and an empty one both give an empty array; the caller cannot tell them
  // apart.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool WriteAll(const QString& path, QByteArrayView bytes) {
  QFile file(path);
  // WriteOnly truncates an existing file; a short write returns false but leaves the partial file
  // behind.
  return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), bytes.size()) == bytes.size();
}

namespace {

bool LooksLikeText(const QByteArray& bytes) {
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as text, so UTF-8 passes; any other byte below 0x20 makes the data
    // binary.
    if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') return false;
  }
  return true;
}

QString ShowLine(const QList<QByteArray>& lines, qsizetype i) {
  if (i >= lines.size()) return u"<end of data>"_s;
  // split('\n') leaves a CRLF line's CR at its end; escaping it shows a line that differs only by
  // that CR.
  return u'"' + QString::fromUtf8(lines[i]).replace(u"\r"_s, u"\\r"_s) + u'"';
}

}  // namespace

QString ByteDifference(const QByteArray& actual, const QByteArray& expected) {
  if (actual == expected) return {};
  // If either side is binary, the text pass is skipped and the offset report follows.
  if (LooksLikeText(actual) && LooksLikeText(expected)) {
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
      if (i >= a.size() || i >= e.size() || a[i] != e[i])
        return u"line %1 differs:\n  actual:   %2\n  expected: %3"_s.arg(
            QString::number(i + 1), ShowLine(a, i), ShowLine(e, i));
    }
  }
  // k stops at the first differing byte or at the shorter size; when one side is a prefix of the
  // other, k is that side's size and its hex is empty.
  const qsizetype common = std::min(actual.size(), expected.size());
  qsizetype k = 0;
  while (k < common && actual[k] == expected[k]) ++k;
  // Up to 8 bytes from offset k are shown for each side.
  return u"first difference at offset %1 (sizes %2 and %3):\n  actual:   %4\n  expected: %5"_s
      .arg(k)
      .arg(actual.size())
      .arg(expected.size())
      .arg(QString::fromLatin1(actual.mid(k, 8).toHex(' ')),
           QString::fromLatin1(expected.mid(k, 8).toHex(' ')));
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

bool IsCharacterDevice(const QString& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a character device counts as one.
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The caller must size bytes to hold offset + 1; bits of value above 16 are dropped.
void Put16(QByteArray& bytes, int offset, int value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

uint64_t AddressSpaceInUse() {
  QFile status(u"/proc/self/statm"_s);
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = status.readAll().split(' ');
  // The first field of statm is the total mapping size in pages, so it is multiplied by the page
  // size; 0 when the file cannot be read.
  return fields.value(0).toULongLong() * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool RunningAsRoot() { return ::geteuid() == 0; }

uid_t NobodyUid() {
  const passwd* entry = ::getpwnam("nobody");
  // Falls back to a fixed id when the account database has no such entry; the same holds in
  // NogroupGid.
  return entry ? entry->pw_uid : 65534;
}

gid_t NogroupGid() {
  const group* entry = ::getgrnam("nogroup");
  return entry ? entry->gr_gid : 65534;
}

QString ChildResult::Describe() const {
  // Checked in this order: a set-up failure, then the watchdog, then a normal exit, else a signal.
  if (!failure.isEmpty()) return u"child not set up: "_s + failure;
  if (timedOut) return u"child hung and was killed by the watchdog"_s;
  if (exited) return u"child exited with %1"_s.arg(exitCode);
  return u"child ended by signal %1 (%2)"_s.arg(signal).arg(
      QString::fromLocal8Bit(strsignal(signal)));
}

namespace {

// Exit codes the child uses for its own set-up; bodies use small numbers.
constexpr int kSetupFailed = 120;

}  // namespace

ChildResult RunInChild(const ChildOptions& options, const std::function<int()>& body) {
  ChildResult result;
  int report[2];
  // O_CLOEXEC keeps programs the child execs from inheriting the write end, so the parent's read
  // after the wait sees end of file once the child has gone.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.failure = u"pipe: "_s + QString::fromLocal8Bit(strerror(errno));
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.failure = u"fork: "_s + QString::fromLocal8Bit(strerror(errno));
    ::close(report[0]);
    ::close(report[1]);
    return result;
  }
  if (pid == 0) {
    ::close(report[0]);
    auto fail = [&](const char* step) {
      // errno is saved first, since building the message may change it; the text "step: error"
      // goes to the pipe and the child exits with kSetupFailed.
      const int error = errno;
      const QByteArray text = QByteArray(step) + ": " + strerror(error);
      [[maybe_unused]] const ssize_t n = ::write(report[1], text.constData(), text.size());
      ::_exit(kSetupFailed);
    };
    if (options.fileSizeLimit) {
      ::signal(SIGXFSZ, options.dieAtFileSizeLimit ? SIG_DFL : SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                         static_cast<rlim_t>(*options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit");
    }
    if (options.addressSpaceLimit) {
      const rlimit limit{static_cast<rlim_t>(*options.addressSpaceLimit),
                         static_cast<rlim_t>(*options.addressSpaceLimit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) fail("setrlimit");
    }
    // Groups and gid are changed while still root; after setresuid drops to nobody they could no
    // longer be changed.
    if (options.asNobody) {
      if (::setgroups(0, nullptr) != 0) fail("setgroups");
      const gid_t gid = NogroupGid();
      const uid_t uid = NobodyUid();
      if (::setresgid(gid, gid, gid) != 0) fail("setresgid");
      if (::setresuid(uid, uid, uid) != 0) fail("setresuid");
    }
    if (!options.straceFilters.isEmpty()) {
      // Waits until strace is attached: TracerPid in /proc/self/status.
      bool traced = false;
      // Up to 2000 polls 5 ms apart, about 10 s, until the parent's strace has attached; mid(10)
      // skips "TracerPid:".
      for (int k = 0; k < 2000 && !traced; ++k) {
        QFile status(u"/proc/self/status"_s);
        if (status.open(QIODevice::ReadOnly)) {
          for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("TracerPid:")) traced = line.mid(10).trimmed() != "0";
        }
        if (!traced) ::usleep(5000);
      }
      // Set so that fail's message reads as a timeout; nothing else sets errno here.
      errno = ETIMEDOUT;
      if (!traced) fail("waiting for strace");
    }
    ::close(report[1]);
    ::_exit(body());
  }

  ::close(report[1]);
  // Declared even without filters; it then never starts, and its state stays NotRunning.
  QProcess strace;
  if (!options.straceFilters.isEmpty()) {
    // -f: the threads the body starts (a command's disk work) are traced too.
    QStringList arguments{u"-f"_s,        u"-qq"_s, u"-o"_s,
                          u"/dev/null"_s, u"-p"_s,  QString::number(pid)};
    for (const QString& filter : options.straceFilters) arguments << u"-e"_s << filter;
    // Attached with -p to the already running child, which is polling TracerPid; -o /dev/null
    // discards the trace, so only the filters' effects remain.
    strace.start(u"strace"_s, arguments);
    // The child still waits its 10 s and then reports through the pipe, which replaces this text
    // at the read; only a timeoutMs under about 10 s leaves this text in place.
    if (!strace.waitForStarted()) result.failure = u"strace could not be started"_s;
  }
  // Waits with a deadline; a child that never ends is killed.
  int status = 0;
  int waited = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // waited counts only the sleeps, in 5 ms steps, so the real deadline is somewhat later: 20000
    // ms means 4000 polls.
    if (waited >= options.timeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    ::usleep(5000);
    waited += 5;
  }
  // strace normally ends with its traced process; it gets 5 s before being killed.
  if (strace.state() != QProcess::NotRunning && !strace.waitForFinished(5000)) strace.kill();
  char text[256] = {};
  // Read only after the child is reaped, so the call does not block; a message longer than 255
  // bytes is cut.
  const ssize_t n = ::read(report[0], text, sizeof text - 1);
  ::close(report[0]);
  if (n > 0) result.failure = QString::fromLocal8Bit(text, n);
  // After a timeout the status is not decoded: exited stays false and signal stays 0.
  if (!result.timedOut) {
    if (WIFEXITED(status)) {
      result.exited = true;
      result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    }
  }
  return result;
}

TmpfsMount::TmpfsMount(const QString& folder, qint64 bytes) : folder_(QFile::encodeName(folder)) {
  if (!RunningAsRoot()) {
    reason_ = u"mounting a tmpfs needs root"_s;
    return;
  }
  const QByteArray size = "size=" + QByteArray::number(bytes);
  // The size option is in bytes; nosuid and nodev are set on the mount.
  if (::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, size.constData()) != 0) {
    reason_ = u"cannot mount a tmpfs here: "_s + QString::fromLocal8Bit(strerror(errno));
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH unmounts lazily, so files still open inside do not hold the mount; the result is
  // not checked.
  if (mounted_) ::umount2(folder_.constData(), MNT_DETACH);
}

int RunProgram(const QString& program, const QStringList& arguments, QString* output) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // Not starting, running past 30 s, or a crash all return -1; output is filled only after a
  // normal finish.
  if (!process.waitForStarted() || !process.waitForFinished(30000)) return -1;
  if (output) *output = QString::fromLocal8Bit(process.readAll());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

FuseImageMount::FuseImageMount(const QString& folder, Kind kind)
    : folder_(folder), image_(folder + u".img"_s) {
  const bool fat = kind == Kind::Fat;
  const bool ntfs = kind == Kind::Ntfs;
  if (!RunningAsRoot()) {
    reason_ = u"mounting a FUSE image needs root"_s;
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    reason_ = u"no /dev/fuse here"_s;
    return;
  }
  const QString mkfs = fat ? u"mkfs.vfat"_s : ntfs ? u"mkntfs"_s : u"mkfs.exfat"_s;
  const QString mounter = fat ? u"fusefat"_s : ntfs ? u"ntfs-3g"_s : u"mount.exfat-fuse"_s;
  // /usr/sbin and /sbin are searched as well, since mkfs tools often live there outside PATH.
  for (const QString& tool : {mkfs, mounter}) {
    if (QStandardPaths::findExecutable(tool).isEmpty() &&
        QStandardPaths::findExecutable(tool, {u"/usr/sbin"_s, u"/sbin"_s}).isEmpty()) {
      reason_ = tool + u" is not installed (scripts/setup installs it)"_s;
      return;
    }
  }
  QFile image(image_);
  // 32 << 20 is 33,554,432 bytes, 32 MiB.
  if (!image.open(QIODevice::WriteOnly) || !image.resize(32 << 20)) {
    reason_ = u"cannot make the image file"_s;
    return;
  }
  image.close();
  QString output;
  // mkntfs: -F a plain file, -Q without zeroing it.
  const QStringList mkfsArguments =
      ntfs ? QStringList{u"-F"_s, u"-Q"_s, image_} : QStringList{image_};
  if (RunProgram(mkfs, mkfsArguments, &output) != 0) {
    reason_ = mkfs + u" failed: "_s + output;
    return;
  }
  QString device = image_;
  // FAT is mounted from the image file itself, the other kinds from the loop device that losetup
  // -f --show prints; loop_ is set at once, so the destructor detaches it even if a later step
  // fails.
  if (!fat) {
    if (RunProgram(u"losetup"_s, {u"-f"_s, u"--show"_s, image_}, &output) != 0) {
      reason_ = u"no loop device for "_s + mounter + u": "_s + output;
      return;
    }
    loop_ = output.trimmed();
    device = loop_;
  }
  const QStringList arguments =
      fat ? QStringList{u"-o"_s, u"rw+"_s, device, folder_} : QStringList{device, folder_};
  if (RunProgram(mounter, arguments, &output) != 0) {
    reason_ = mounter + u" failed: "_s + output;
    return;
  }
  struct statfs fs {};
  // The mount must have replaced folder with a file system whose f_type equals the constant
  // checked here; otherwise the mount is undone.
  if (::statfs(QFile::encodeName(folder_).constData(), &fs) != 0 || fs.f_type != 0x65735546) {
    reason_ = mounter + u" did not mount a FUSE file system"_s;
    RunProgram(u"umount"_s, {folder_});
    return;
  }
  mounted_ = true;
}

FuseImageMount::~FuseImageMount() {
  // Unmounted before the loop device under it is detached; the image file is removed in any case,
  // also after a failed constructor.
  if (mounted_) RunProgram(u"umount"_s, {folder_});
  if (!loop_.isEmpty()) RunProgram(u"losetup"_s, {u"-d"_s, loop_});
  QFile::remove(image_);
}

qint64 FillFileSystem(const QString& folder, const QString& fillerName) {
  const QByteArray path = QFile::encodeName(QDir(folder).filePath(fillerName));
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const QByteArray block(4096, 'f');
  qint64 total = 0;
  bool full = false;
  // Whole blocks, then single bytes, so not even one byte is left free.
  for (qsizetype chunk : {block.size(), qsizetype(1)}) {
    for (;;) {
      const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(chunk));
      if (n > 0) {
        total += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // full is set again at the end of each pass, so only how the one-byte pass ended decides the
      // result.
      full = n < 0 && errno == ENOSPC;
      break;
    }
  }
  ::close(fd);
  // Any stop other than ENOSPC, including a zero-byte write, gives -1; the filler file stays in
  // place either way.
  return full ? total : -1;
}

}  // namespace testsupport
