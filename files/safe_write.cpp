#include "safe_write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <variant>
#include <vector>

#include "descriptor.h"
#include "file_kind.h"
#include "file_system.h"

using namespace Qt::StringLiterals;

namespace {

using Step = FileError::Step;
using Strategy = WritePlan::Strategy;

constexpr size_t kCopyPiece = 64 * 1024;
constexpr char kTempPrefix[] = ".vareklib-";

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

// Reads size bytes at offset into out; 0 or the errno (EIO when the file ends first).
int ReadAt(int fd, char* out, qsizetype size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, static_cast<size_t>(size), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file shrank under us
    out += n;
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
      // EINVAL, EOPNOTSUPP: no hole information (FUSE file systems: fusefat, exfat-fuse),
      // so everything is copied.
      if (errno != EINVAL && errno != EOPNOTSUPP) return SystemError(Step::Read, errno);
      data = pos;
    }
    if (data >= to) break;
    off_t hole = ::lseek(source, data, SEEK_HOLE);
    if (hole < 0 || hole > to) hole = to;
    for (off_t at = data; at < hole;) {
      const qsizetype want = static_cast<qsizetype>(std::min<off_t>(hole - at, kCopyPiece));
      if (const int error = ReadAt(source, buffer.data(), want, at))
        return SystemError(Step::Read, error);
      if (const int error = WriteAt(target, buffer.data(), want, at))
        return SystemError(Step::Write, error);
      at += want;
    }
    pos = hole;
  }
  return std::nullopt;
}

QByteArray TempName(const QByteArray& folder) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray name = folder + '/' + kTempPrefix;
  for (int k = 0; k < 6; ++k) name += kLetters[QRandomGenerator::global()->bounded(62)];
  return name;
}

// How a prepared temporary file takes the target's name.
enum class Publish {
  Replace,     // rename over the existing file
  Link,        // link to the free name: never replaces a file that appeared meanwhile
  RenameFree,  // no hard links (FAT): rename to the name, checked to be free just before
};

// The new content while it is prepared: an unnamed file in the target's folder, or a
// named one where the plan says so. A named one is removed unless it was renamed.
class TempFile {
 public:
  ~TempFile() {
    if (!name_.isEmpty()) ::unlink(name_.constData());
  }

  // 0, or the errno of the creation. mode is given to open, so the umask and the
  // folder's default ACL apply as they do to any new file.
  int Create(const QByteArray& folder, bool named, mode_t mode) {
    if (!named) {
      const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      if (fd < 0) return errno;
      fd_ = Descriptor(fd);
      return 0;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QByteArray name = TempName(folder);
      const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        fd_ = Descriptor(fd);
        name_ = name;
        return 0;
      }
      if (errno != EEXIST) return errno;  // EEXIST: the random name is taken, try another
    }
    return EEXIST;
  }

  int fd() const { return fd_.get(); }

  // Syncs and closes the content, then gives it the target's name.
  std::optional<FileError> Put(const QByteArray& target, const QByteArray& folder, Publish how) {
    if (::fsync(fd_.get()) != 0) return SystemError(Step::Sync, errno);
    if (name_.isEmpty()) {
      const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_.get());
      if (how == Publish::Link) {
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) !=
            0)
          return SystemError(Step::Replace, errno);
        if (const int error = fd_.Close()) return SystemError(Step::Close, error);
        return std::nullopt;
      }
      // A rename needs a name: the temporary one lives only until the rename.
      for (int attempt = 0;; ++attempt) {
        const QByteArray name = TempName(folder);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
          name_ = name;
          break;
        }
        // EEXIST: the random name is taken, try another.
        if (errno != EEXIST || attempt == 100) return SystemError(Step::Replace, errno);
      }
    }
    if (const int error = fd_.Close()) return SystemError(Step::Close, error);
    switch (how) {
      case Publish::Link:
        if (::link(name_.constData(), target.constData()) != 0)
          return SystemError(Step::Replace, errno);
        ::unlink(name_.constData());  // the target's name holds the file now
        name_.clear();
        return std::nullopt;
      case Publish::RenameFree: {
        struct stat info {};
        if (::lstat(target.constData(), &info) == 0) return SystemError(Step::Replace, EEXIST);
        break;
      }
      case Publish::Replace:
        break;
    }
    if (::rename(name_.constData(), target.constData()) != 0)
      return SystemError(Step::Replace, errno);
    name_.clear();  // renamed: nothing left to remove
    return std::nullopt;
  }

 private:
  Descriptor fd_;
  QByteArray name_;
};

// After a rename or link the folder entry must reach the disk too.
std::optional<FileError> SyncFolder(const QByteArray& folder) {
  Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return SystemError(Step::SyncFolder, errno);
  if (::fsync(dir.get()) != 0) return SystemError(Step::SyncFolder, errno);
  return std::nullopt;
}

// chattr flags of an open file or folder; 0 where the file system has none.
unsigned InodeFlags(const QByteArray& path, bool folder) {
  Descriptor fd(
      ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
  int flags = 0;
  if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return static_cast<unsigned>(flags);
}

// Whether a file or folder is append-only (chattr +a). Where the file system reports the
// flag through statx (ext4, xfs, btrfs, tmpfs), info tells; elsewhere the inode flags are
// asked, which takes opening it.
bool AppendOnly(const QByteArray& path, const struct statx& info, bool folder) {
  if (info.stx_attributes_mask & STATX_ATTR_APPEND) return info.stx_attributes & STATX_ATTR_APPEND;
  return InodeFlags(path, folder) & FS_APPEND_FL;
}

bool Allowed(const QByteArray& path, int mode) {
  return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

QList<QByteArray> AttributeNames(const QByteArray& path) {
  QList<QByteArray> names;
  const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
  if (size <= 0) return names;
  QByteArray list(size, '\0');
  const ssize_t got = ::listxattr(path.constData(), list.data(), list.size());
  if (got <= 0) return names;
  list.truncate(got);
  for (const QByteArray& name : list.split('\0'))
    if (!name.isEmpty()) names.append(name);
  return names;
}

WritePlan Refused(WritePlan plan, FileError error, const QString& reason) {
  plan.strategy = Strategy::Refuse;
  plan.refusal = std::move(error);
  plan.reason = reason;
  return plan;
}

// Who saves: the effective user and group, and the capabilities, read only when a case
// needs them (a file of another owner or group, an attribute ordinary users cannot set).
class Saver {
 public:
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();

  bool InGroup(gid_t group) const { return group == gid || InOwnGroups(group); }
  const Privileges& privileges() {
    if (!privileges_) privileges_ = OwnPrivileges();
    return *privileges_;
  }

 private:
  std::optional<Privileges> privileges_;
};

// Why a rename could not keep what the existing file is; empty when it can.
QString WhyNotRename(const WritePlan& plan, const struct statx& info,
                     const struct statx& folderInfo, Saver& saver) {
  if (info.stx_nlink > 1)
    return u"the file has %1 names (hard links): a new file would leave the others with the "
           "old content"_s.arg(info.stx_nlink);
  // An immutable folder (chattr +i) is not writable either: faccessat says EPERM.
  if (!Allowed(plan.folder, W_OK | X_OK))
    return u"the folder is not writable: no new file can be put in it"_s;
  if (AppendOnly(plan.folder, folderInfo, true))
    return u"the folder is append-only: a rename would be refused and a temporary file "
           "could not be removed again"_s;
  // A sticky folder lets only the file's owner (or the folder's) replace it: a file of
  // another user is caught here, since only a process that may give any owner could
  // keep it, and such a process may replace it too.
  const bool ownerOk = info.stx_uid == saver.uid || saver.privileges().chown;
  const bool groupOk = saver.InGroup(info.stx_gid) || saver.privileges().chown;
  if (!ownerOk || !groupOk) return u"a new file could not be given the file's owner and group"_s;
  for (const QByteArray& name : plan.attributes) {
    // User attributes and ACLs can be set by an ordinary process on its own file; an
    // SELinux label is usually what the policy gives a new file there anyway (checked when
    // copying). trusted.* and other security.* attributes need CAP_SYS_ADMIN.
    const bool ordinary =
        name.startsWith("user.") || name == "system.posix_acl_access" || name == "security.selinux";
    if (!ordinary && !saver.privileges().sysAdmin)
      return u"the attribute %1 could not be given to a new file"_s.arg(QString::fromUtf8(name));
  }
  return QString();
}

}  // namespace

QString StrategyName(Strategy strategy) {
  switch (strategy) {
    case Strategy::Refuse:
      return u"refuse"_s;
    case Strategy::WriteDevice:
      return u"device"_s;
    case Strategy::CreateByLink:
      return u"create, link"_s;
    case Strategy::CreateByRename:
      return u"create, rename"_s;
    case Strategy::ReplaceByRename:
      return u"rename"_s;
    case Strategy::WriteInPlace:
      return u"in place"_s;
  }
  return QString();
}

WritePlan PlanWrite(const QString& path, WriteKind kind, qint64 newSize) {
  // Every save plans, so the plan asks the system as little as it can: what it learnt
  // once (the file's status from following its links) is not asked again, and what
  // matters only in rare cases (the capabilities, whether the file can be read) is asked
  // only there.
  WritePlan plan;
  std::variant<QByteArray, FileError> encoded = EncodePath(path);
  if (const auto* error = std::get_if<FileError>(&encoded))
    return Refused(plan, *error, u"the name cannot be given to the system"_s);
  std::variant<FollowedPath, FileError> followed = FollowLinks(std::get<QByteArray>(encoded));
  if (const auto* error = std::get_if<FileError>(&followed))
    return Refused(plan, *error, u"the symbolic links lead nowhere"_s);
  const FollowedPath& found = std::get<FollowedPath>(followed);
  plan.target = found.path;
  const qsizetype slash = plan.target.lastIndexOf('/');
  plan.folder = slash < 0    ? QByteArray(".")
                : slash == 0 ? QByteArray("/")
                             : plan.target.left(slash);

  struct statx folderInfo {};
  if (::statx(AT_FDCWD, plan.folder.constData(), 0, STATX_BASIC_STATS, &folderInfo) != 0)
    return Refused(plan, SystemError(Step::Check, errno), u"the folder cannot be reached"_s);
  const FileSystemTraits fs = FileSystemOf(plan.folder);
  plan.fileSystem = fs.name;
  plan.syncFolder = Allowed(plan.folder, R_OK);
  plan.namedTemp = !fs.unnamedFiles || ::access("/proc/self/fd", X_OK) != 0;

  if (found.statError != 0) {
    if (found.statError != ENOENT)
      return Refused(plan, SystemError(Step::Check, found.statError), u"stat failed"_s);
    if (fs.readOnly)
      return Refused(plan, SystemError(Step::Open, EROFS), u"the file system is read-only"_s);
    if (!Allowed(plan.folder, W_OK | X_OK))
      return Refused(plan, SystemError(Step::Open, errno),
                     u"no new file can be made in the folder"_s);
    if (!fs.hardLinks) {
      plan.namedTemp = true;
      plan.strategy = Strategy::CreateByRename;
      plan.reason =
          u"a new file on %1, which has no hard links: a named temporary file is "
          "renamed to the free name"_s.arg(fs.name);
      return plan;
    }
    plan.strategy = Strategy::CreateByLink;
    plan.reason = plan.namedTemp ? u"a new file: a named temporary file is linked to the name"_s
                                 : u"a new file: an unnamed temporary file is linked to the name"_s;
    return plan;
  }

  const struct statx& info = found.info;
  if (S_ISDIR(info.stx_mode))
    return Refused(plan, SystemError(Step::Check, EISDIR), u"the path is a folder"_s);
  if (S_ISFIFO(info.stx_mode) || S_ISSOCK(info.stx_mode))
    return Refused(
        plan,
        FileError{Step::Check, 0, u"a named pipe or socket: opening it could wait for ever"_s},
        u"a named pipe or socket"_s);
  if (!S_ISREG(info.stx_mode)) {
    plan.strategy = Strategy::WriteDevice;
    plan.reason = u"a device is written as it is"_s;
    return plan;
  }
  plan.oldOwner = info.stx_uid;
  plan.oldGroup = info.stx_gid;
  plan.oldMode = info.stx_mode & 07777;
  plan.oldSize = static_cast<qint64>(info.stx_size);
  // The file's own permission decides, as for a plain write; a rename would ignore it.
  // An immutable file (chattr +i) fails here with EPERM.
  if (!Allowed(plan.target, W_OK))
    return Refused(plan, SystemError(Step::Open, errno), u"the file may not be written"_s);
  if (AppendOnly(plan.target, info, false))
    return Refused(plan,
                   FileError{Step::Open, EPERM,
                             u"the file is append-only: it can only grow, never be rewritten"_s},
                   u"an append-only file"_s);

  if (!fs.keepsMetadata) {
    plan.namedTemp = true;
    plan.strategy = Strategy::ReplaceByRename;
    plan.reason =
        u"%1 keeps no modes, owners or hard links: a named temporary file is "
        "renamed over the file and only the content is kept"_s.arg(fs.name);
    return plan;
  }

  plan.attributes = AttributeNames(plan.target);
  Saver saver;
  std::optional<bool> readable;
  const auto mayRead = [&] {
    if (!readable) readable = Allowed(plan.target, R_OK);
    return *readable;
  };
  QString inPlace = WhyNotRename(plan, info, folderInfo, saver);
  if (inPlace.isEmpty() && kind == WriteKind::Head && plan.oldSize > newSize && !mayRead())
    inPlace = u"the file cannot be read, so its kept part cannot be copied"_s;
  if (!inPlace.isEmpty()) {
    plan.attributes.clear();
    if (plan.oldSize > 0 && !mayRead())
      return Refused(plan, SystemError(Step::Read, EACCES),
                     inPlace +
                         u"; written in place, the bytes it overwrites could not be "
                         "kept, since it cannot be read"_s);
    plan.strategy = Strategy::WriteInPlace;
    plan.reason = inPlace;
    return plan;
  }
  plan.strategy = Strategy::ReplaceByRename;
  plan.keepOwner = info.stx_uid != saver.uid || info.stx_gid != saver.gid;
  plan.keepMode = true;
  plan.reason = plan.namedTemp ? u"a named temporary file is renamed over the file"_s
                               : u"an unnamed temporary file is renamed over the file"_s;
  if (!plan.attributes.isEmpty()) plan.reason += u"; its extended attributes are copied"_s;
  return plan;
}

namespace {

// Over the file itself. The bytes about to be overwritten or cut are read first; on any
// failure they and the old length are put back. New bytes past the old end go first, the old
// bytes are overwritten last.
std::optional<FileError> WriteInPlace(const QByteArray& target, QByteArrayView bytes,
                                      bool keepTail) {
  Descriptor file(::open(target.constData(), O_RDWR | O_CLOEXEC));
  if (!file.valid()) return SystemError(Step::Open, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return SystemError(Step::Open, errno);
  const off_t oldSize = info.st_size;
  const off_t newSize = bytes.size();
  // What the write can change: the overwritten bytes, and for a whole file also the part
  // the cut removes (a library file is a few KB; a Save's kept tail is never touched).
  const off_t overwritten = std::min(oldSize, newSize);
  QByteArray kept(keepTail ? overwritten : oldSize, '\0');
  if (const int error = ReadAt(file.get(), kept.data(), kept.size(), 0))
    return SystemError(Step::Read, error);

  auto restore = [&](FileError error) {
    const char* step = "write";
    int failed = WriteAt(file.get(), kept.constData(), kept.size(), 0);
    if (!failed && ::ftruncate(file.get(), oldSize) != 0) {
      failed = errno;
      step = "truncate";
    }
    if (!failed && ::fsync(file.get()) != 0) {
      failed = errno;
      step = "sync";
    }
    if (failed) {
      error.damaged = true;
      error.restoreReason =
          QString::fromLatin1(step) + u": "_s + SystemError(Step::Write, failed).reason;
    }
    return error;
  };

  if (newSize > oldSize) {
    if (const int error = WriteAt(file.get(), bytes.data() + oldSize, newSize - oldSize, oldSize))
      return restore(SystemError(Step::Write, error));
  }
  if (const int error = WriteAt(file.get(), bytes.data(), overwritten, 0))
    return restore(SystemError(Step::Write, error));
  if (!keepTail && oldSize > newSize && ::ftruncate(file.get(), newSize) != 0)
    return restore(SystemError(Step::Write, errno));
  if (::fsync(file.get()) != 0) return restore(SystemError(Step::Sync, errno));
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

std::optional<FileError> Create(const WritePlan& plan, QByteArrayView bytes) {
  TempFile temp;
  if (const int error = temp.Create(plan.folder, plan.namedTemp, 0666))
    return SystemError(Step::CreateTemp, error);
  if (const int error = WriteAt(temp.fd(), bytes.data(), bytes.size(), 0))
    return SystemError(Step::Write, error);
  const Publish how =
      plan.strategy == Strategy::CreateByRename ? Publish::RenameFree : Publish::Link;
  if (auto error = temp.Put(plan.target, plan.folder, how)) return error;
  return plan.syncFolder ? SyncFolder(plan.folder) : std::nullopt;
}

// Gives the new file the old one's owner and group, extended attributes and mode, in
// that order: a change of owner clears set-id bits, and the mode last sets the ACL's
// mask to what it was.
std::optional<FileError> KeepMetadata(const WritePlan& plan, int fd) {
  if (plan.keepOwner && ::fchown(fd, plan.oldOwner, plan.oldGroup) != 0)
    return SystemError(Step::SetMode, errno);
  for (const QByteArray& name : plan.attributes) {
    const ssize_t size = ::getxattr(plan.target.constData(), name.constData(), nullptr, 0);
    if (size < 0) return SystemError(Step::CopyAttributes, errno);
    QByteArray value(size, '\0');
    const ssize_t got = ::getxattr(plan.target.constData(), name.constData(), value.data(), size);
    if (got < 0) return SystemError(Step::CopyAttributes, errno);
    value.truncate(got);
    // One the new file already has with this value (a default ACL of the folder, the
    // SELinux label the policy gives every file there) needs no setting.
    QByteArray own(got, '\0');
    if (::fgetxattr(fd, name.constData(), own.data(), own.size()) == got && own == value) continue;
    if (::fsetxattr(fd, name.constData(), value.constData(), value.size(), 0) != 0)
      return SystemError(Step::CopyAttributes, errno);
  }
  if (plan.keepMode && ::fchmod(fd, plan.oldMode) != 0) return SystemError(Step::SetMode, errno);
  return std::nullopt;
}

std::optional<FileError> Replace(const WritePlan& plan, QByteArrayView bytes, bool keepTail) {
  const off_t tailEnd = keepTail ? std::max<off_t>(plan.oldSize, bytes.size()) : bytes.size();
  Descriptor old;
  if (tailEnd > bytes.size()) {
    old = Descriptor(::open(plan.target.constData(), O_RDONLY | O_CLOEXEC));
    if (!old.valid()) return SystemError(Step::Read, errno);
  }
  TempFile temp;
  // Private until it has the old file's mode.
  if (const int error = temp.Create(plan.folder, plan.namedTemp, 0600))
    return SystemError(Step::CreateTemp, error);
  if (const int error = WriteAt(temp.fd(), bytes.data(), bytes.size(), 0))
    return SystemError(Step::Write, error);
  if (old.valid()) {
    if (auto error = CopyRange(old.get(), temp.fd(), bytes.size(), tailEnd)) return error;
    // Only a hole at the end is left to size: fusefat refuses ftruncate altogether.
    struct stat copied {};
    if (::fstat(temp.fd(), &copied) != 0) return SystemError(Step::Write, errno);
    if (copied.st_size != tailEnd && ::ftruncate(temp.fd(), tailEnd) != 0)
      return SystemError(Step::Write, errno);
  }
  if (auto error = KeepMetadata(plan, temp.fd())) return error;
  if (auto error = temp.Put(plan.target, plan.folder, Publish::Replace)) return error;
  return plan.syncFolder ? SyncFolder(plan.folder) : std::nullopt;
}

std::optional<FileError> Write(const QString& path, QByteArrayView bytes, WriteKind kind) {
  const WritePlan plan = PlanWrite(path, kind, bytes.size());
  const bool keepTail = kind == WriteKind::Head;
  switch (plan.strategy) {
    case Strategy::Refuse:
      return plan.refusal;
    case Strategy::WriteDevice:
      return WriteDevice(plan.target, bytes);
    case Strategy::CreateByLink:
    case Strategy::CreateByRename:
      return Create(plan, bytes);
    case Strategy::ReplaceByRename:
      return Replace(plan, bytes, keepTail);
    case Strategy::WriteInPlace:
      return WriteInPlace(plan.target, bytes, keepTail);
  }
  return SystemError(Step::Check, EINVAL);
}

}  // namespace

std::optional<FileError> ReplaceFileContents(const QString& path, QByteArrayView bytes) {
  return Write(path, bytes, WriteKind::WholeFile);
}

std::optional<FileError> ReplaceFileHead(const QString& path, QByteArrayView head) {
  return Write(path, head, WriteKind::Head);
}
