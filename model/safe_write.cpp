#include "safe_write.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Step = FileError::Step;

constexpr size_t kCopyPiece = 64 * 1024;
constexpr char kTempPrefix[] = ".vareklib-";

FileError SystemError(Step step, int code) {
  return FileError{step, code, QString::fromLocal8Bit(std::strerror(code))};
}

// Owns a file descriptor; closing on destruction ignores errors (only failure paths
// rely on it: a successful write closes explicitly and checks).
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// Writes all of data at offset; 0 or the errno of the failing write.
int WriteAt(int fd, const char* data, qsizetype size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(size), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= n;
    offset += n;
  }
  return 0;
}

// Copies bytes from..to of source to the same offsets of target through one 64 KiB
// buffer. Holes are skipped (the caller sizes the target), so a sparse file stays sparse.
std::optional<FileError> CopyRange(int source, int target, off_t from, off_t to) {
  std::vector<char> buffer(kCopyPiece);
  off_t pos = from;
  while (pos < to) {
    off_t data = ::lseek(source, pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (errno != EINVAL && errno != EOPNOTSUPP) return SystemError(Step::Read, errno);
      data = pos;  // no hole information: copy everything
    }
    if (data >= to) break;
    off_t hole = ::lseek(source, data, SEEK_HOLE);
    if (hole < 0 || hole > to) hole = to;
    for (off_t at = data; at < hole;) {
      const size_t want = static_cast<size_t>(std::min<off_t>(hole - at, kCopyPiece));
      const ssize_t n = ::pread(source, buffer.data(), want, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return SystemError(Step::Read, errno);
      if (n == 0) return SystemError(Step::Read, EIO);  // the file shrank under us
      if (const int error = WriteAt(target, buffer.data(), n, at)) return SystemError(Step::Write, error);
      at += n;
    }
    pos = hole;
  }
  return std::nullopt;
}

bool CanLinkUnnamedFiles() {
  static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
  return proc;
}

QByteArray TempName(const QByteArray& folder) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray name = folder + '/' + kTempPrefix;
  for (int k = 0; k < 6; ++k) name += kLetters[QRandomGenerator::global()->bounded(62)];
  return name;
}

// The new content while it is prepared: an unnamed file in the target's folder where
// the file system has them, otherwise a named one. Removed unless Publish succeeded.
class TempFile {
 public:
  ~TempFile() {
    if (!name_.isEmpty()) ::unlink(name_.constData());
  }

  // 0, or the errno of the creation.
  int Create(const QByteArray& folder) {
    if (CanLinkUnnamedFiles()) {
      const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = Descriptor(fd);
        return 0;
      }
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QByteArray name = TempName(folder);
      const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = Descriptor(fd);
        name_ = name;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_.get(); }

  // Syncs and closes the content, then moves it to target: by rename over an existing
  // file, or by a link (never replacing anything) for a new one.
  std::optional<FileError> Publish(const QByteArray& target, const QByteArray& folder,
                                   bool replace) {
    if (::fsync(fd_.get()) != 0) return SystemError(Step::Sync, errno);
    if (name_.isEmpty()) {
      const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_.get());
      if (!replace) {
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(),
                     AT_SYMLINK_FOLLOW) != 0)
          return SystemError(Step::Replace, errno);
        return Finish();
      }
      // A rename needs a name: the temporary one lives only until the next call.
      for (int attempt = 0;; ++attempt) {
        const QByteArray name = TempName(folder);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
          name_ = name;
          break;
        }
        if (errno != EEXIST || attempt == 100) return SystemError(Step::Replace, errno);
      }
    }
    if (const int error = fd_.Close()) return SystemError(Step::Close, error);
    if (!replace) {
      // A new file: never replace one that appeared meanwhile.
      if (::link(name_.constData(), target.constData()) != 0)
        return SystemError(Step::Replace, errno);
    } else if (::rename(name_.constData(), target.constData()) != 0) {
      return SystemError(Step::Replace, errno);
    } else {
      name_.clear();  // renamed: nothing left to remove
    }
    return Finish();
  }

 private:
  std::optional<FileError> Finish() {
    if (!name_.isEmpty()) ::unlink(name_.constData());  // the link made for a new file
    name_.clear();
    if (const int error = fd_.Close()) return SystemError(Step::Close, error);
    return std::nullopt;
  }

  Descriptor fd_;
  QByteArray name_;
};

// After a rename or link the folder entry must reach the disk too.
std::optional<FileError> SyncFolder(const QByteArray& folder) {
  Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder this process may not read cannot be synced; the rename itself stands.
  if (!dir.valid()) return std::nullopt;
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return SystemError(Step::SyncFolder, errno);
  return std::nullopt;
}

mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Over the file itself. The part beyond the old end goes first, after reserving the
// space, so a full disk or a size limit is met while every old byte is still as it was
// (the file is cut back to its old length then); the old bytes are overwritten last.
std::optional<FileError> WriteInPlace(const QByteArray& target, QByteArrayView bytes,
                                      bool keepTail) {
  Descriptor file(::open(target.constData(), O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return SystemError(Step::Open, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return SystemError(Step::Open, errno);
  const off_t oldSize = info.st_size;
  const off_t newSize = bytes.size();

  if (newSize > 0 && ::fallocate(file.get(), 0, 0, newSize) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    const int error = errno;
    if (::ftruncate(file.get(), oldSize) != 0) return SystemError(Step::Write, errno);
    return SystemError(Step::Write, error);
  }
  if (newSize > oldSize) {
    if (const int error = WriteAt(file.get(), bytes.data() + oldSize, newSize - oldSize, oldSize)) {
      [[maybe_unused]] const int cut = ::ftruncate(file.get(), oldSize);
      return SystemError(Step::Write, error);
    }
  }
  if (const int error = WriteAt(file.get(), bytes.data(), std::min(newSize, oldSize), 0))
    return SystemError(Step::Write, error);
  if (!keepTail && oldSize > newSize && ::ftruncate(file.get(), newSize) != 0)
    return SystemError(Step::Write, errno);
  if (::fsync(file.get()) != 0) return SystemError(Step::Sync, errno);
  if (const int error = file.Close()) return SystemError(Step::Close, error);
  return std::nullopt;
}

std::optional<FileError> WriteDevice(const QByteArray& target, QByteArrayView bytes) {
  Descriptor device(::open(target.constData(), O_WRONLY | O_CLOEXEC));
  if (!device.valid()) return SystemError(Step::Open, errno);
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(device.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SystemError(Step::Write, n < 0 ? errno : EIO);
    done += n;
  }
  if (const int error = device.Close()) return SystemError(Step::Close, error);
  return std::nullopt;
}

std::optional<FileError> CreateFile(const QByteArray& target, const QByteArray& folder,
                                    QByteArrayView bytes) {
  TempFile temp;
  if (const int error = temp.Create(folder)) return SystemError(Step::CreateTemp, error);
  if (::fchmod(temp.fd(), CreationMode()) != 0) return SystemError(Step::SetMode, errno);
  if (const int error = WriteAt(temp.fd(), bytes.data(), bytes.size(), 0))
    return SystemError(Step::Write, error);
  if (auto error = temp.Publish(target, folder, false)) return error;
  return SyncFolder(folder);
}

bool MayNotWriteThroughRename(int error) {
  return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

std::optional<FileError> ReplaceRegular(const QByteArray& target, const QByteArray& folder,
                                        const struct stat& info, QByteArrayView bytes,
                                        bool keepTail) {
  // Another name of the same file would keep the old content; extended attributes
  // (ACLs among them) would be lost.
  if (info.st_nlink > 1 || ::listxattr(target.constData(), nullptr, 0) > 0)
    return WriteInPlace(target, bytes, keepTail);

  const off_t tailEnd = keepTail ? std::max<off_t>(info.st_size, bytes.size()) : bytes.size();
  Descriptor old;
  if (tailEnd > bytes.size()) {
    old = Descriptor(::open(target.constData(), O_RDONLY | O_CLOEXEC));
    if (!old.valid()) return WriteInPlace(target, bytes, keepTail);  // writable, not readable
  }

  TempFile temp;
  if (const int error = temp.Create(folder)) {
    if (MayNotWriteThroughRename(error)) return WriteInPlace(target, bytes, keepTail);
    return SystemError(Step::CreateTemp, error);
  }
  if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
      ::fchown(temp.fd(), info.st_uid, info.st_gid) != 0)
    return WriteInPlace(target, bytes, keepTail);  // the temporary file goes
  if (::fchmod(temp.fd(), info.st_mode & 07777) != 0) return SystemError(Step::SetMode, errno);

  if (const int error = WriteAt(temp.fd(), bytes.data(), bytes.size(), 0))
    return SystemError(Step::Write, error);
  if (old.valid()) {
    if (auto error = CopyRange(old.get(), temp.fd(), bytes.size(), tailEnd)) return error;
    if (::ftruncate(temp.fd(), tailEnd) != 0) return SystemError(Step::Write, errno);
  }
  if (auto error = temp.Publish(target, folder, true)) {
    // A sticky folder lets only the owner replace the file.
    if (error->step == Step::Replace && MayNotWriteThroughRename(error->code))
      return WriteInPlace(target, bytes, keepTail);
    return error;
  }
  return SyncFolder(folder);
}

std::optional<FileError> Write(const QString& path, QByteArrayView bytes, bool keepTail) {
  if (path.isEmpty()) return SystemError(Step::Check, ENOENT);
  QFileInfo file(path);
  // Through a symbolic link to the file it names: the link stays a link.
  if (file.isSymLink() && file.exists()) file = QFileInfo(file.canonicalFilePath());
  const QByteArray target = QFile::encodeName(file.absoluteFilePath());
  const QByteArray folder = QFile::encodeName(file.absolutePath());

  struct stat info {};
  if (::stat(target.constData(), &info) != 0) {
    if (errno != ENOENT) return SystemError(Step::Check, errno);
    return CreateFile(target, folder, bytes);
  }
  if (S_ISDIR(info.st_mode)) return SystemError(Step::Check, EISDIR);
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return FileError{Step::Check, 0, u"a named pipe or socket: opening it could wait for ever"_s};
  if (!S_ISREG(info.st_mode)) return WriteDevice(target, bytes);
  // The file's own permission decides, as for a plain write; a rename would ignore it.
  if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
    return SystemError(Step::Open, errno);
  return ReplaceRegular(target, folder, info, bytes, keepTail);
}

}  // namespace

QString FileError::Describe() const {
  static constexpr const char16_t* kSteps[] = {
      u"check", u"open", u"read", u"create temporary file", u"write", u"set mode",
      u"sync", u"replace", u"sync folder", u"close"};
  return QString::fromUtf16(kSteps[static_cast<int>(step)]) + u": "_s + reason;
}

std::optional<FileError> ReplaceFileContents(const QString& path, QByteArrayView bytes) {
  return Write(path, bytes, false);
}

std::optional<FileError> ReplaceFileHead(const QString& path, QByteArrayView head) {
  return Write(path, head, true);
}
