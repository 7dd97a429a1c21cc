#include "safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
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

// An error met after the new content was synced into the target's name.
FileError InPlace(FileError error) {
  error.newContentInPlace = true;
  return error;
}

// What a temporary file's name says of its target: the target's own name where it is
// short and plain (any file system holds it), else a hash of it. ".vareklib-Wash7.set-a8Zk3q"
// belongs to Wash7.set.
QByteArray TempTag(const QByteArray& target) {
  const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
  const bool plain = name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
                     });
  if (plain) return name;
  quint64 hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return '#' + QByteArray::number(hash, 16);
}

// Temporary names: ".vareklib-TAG-N", N the first of kSlots numbers not taken, so that the
// next save finds a killed save's leftover by its exact name instead of reading the folder.
// Where all are taken (saves of the same file running at once, leftovers held locked), the
// name ends in kRandomLetters random letters, as earlier versions named every one.
constexpr int kSlots = 8;
constexpr int kRandomLetters = 6;

QByteArray SlotName(const QByteArray& folder, const QByteArray& tag, int slot) {
  return folder + '/' + kTempPrefix + tag + '-' + QByteArray::number(slot);
}

QByteArray RandomName(const QByteArray& folder, const QByteArray& tag) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray name = folder + '/' + kTempPrefix + tag + '-';
  for (int k = 0; k < kRandomLetters; ++k)
    name += kLetters[QRandomGenerator::global()->bounded(62)];
  return name;
}

// The name of the attempt-th try at a temporary name: the slots first, then random ones.
QByteArray TempName(const QByteArray& folder, const QByteArray& tag, int attempt) {
  return attempt < kSlots ? SlotName(folder, tag, attempt) : RandomName(folder, tag);
}

// The target's tag when name (a folder entry) is one of this program's temporary names,
// slot or random; an empty one otherwise. The tag never ends the name: what follows its
// last '-' holds no '-', so a target "A-1" is never taken for slot 1 of "A".
QByteArray TagOfTempName(const QByteArray& name) {
  const qsizetype prefix = qsizetype(sizeof kTempPrefix) - 1;
  const qsizetype dash = name.lastIndexOf('-');
  if (!name.startsWith(kTempPrefix) || dash <= prefix) return QByteArray();
  const QByteArray end = name.mid(dash + 1);
  const bool random =
      end.size() == kRandomLetters && std::all_of(end.begin(), end.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
      });
  bool number = false;
  const int slot = end.toInt(&number);
  const bool slotted = number && slot >= 0 && slot < kSlots && end == QByteArray::number(slot);
  return random || slotted ? name.mid(prefix, dash - prefix) : QByteArray();
}

// Removes the named files of folder that no living save holds: each save holds a lock on
// its temporary file while it lives, and holds the folder shared from creating a named one
// to locking it, so while any save does, nothing is removed.
void RemoveUnheld(int dirFd, const QList<QByteArray>& names) {
  if (names.isEmpty() || ::flock(dirFd, LOCK_EX | LOCK_NB) != 0) return;
  for (const QByteArray& name : names) {
    Descriptor file(
        ::openat(dirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save holds it
    ::unlinkat(dirFd, name.constData(), 0);
  }
  ::flock(dirFd, LOCK_UN);
}

// Whether this process has not yet read folder for leftovers of each of tags; marks them
// read. One reading per folder and target in a run finds what the exact names cannot: a
// random name, or a slot beyond one that was free.
QSet<QByteArray> FirstLookIn(const QByteArray& folder, const QSet<QByteArray>& tags) {
  static std::mutex mutex;
  static QSet<QByteArray> looked;  // folder '\0' tag
  const std::lock_guard<std::mutex> lock(mutex);
  QSet<QByteArray> first;
  for (const QByteArray& tag : tags) {
    const QByteArray key = folder + '\0' + tag;
    if (looked.contains(key)) continue;
    looked.insert(key);
    first.insert(tag);
  }
  return first;
}

// Removes what earlier saves of the targets with these tags left in folder when they were
// killed between naming a temporary file and renaming it: only files named as this program
// names those targets' temporary files, and only those no living save holds. The first
// time in a run the folder is read (once for all the tags); after that only the slot names
// are looked up, from the first until one is free, so a save costs one lookup, whatever
// the folder holds.
void RemoveLeftovers(const QByteArray& folder, const QSet<QByteArray>& tags) {
  QSet<QByteArray> unread = FirstLookIn(folder, tags);
  QList<QByteArray> found;
  DIR* dir = unread.isEmpty() ? nullptr : ::opendir(folder.constData());
  if (!dir) unread.clear();
  if (dir) {
    while (const dirent* entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      const QByteArray tag = TagOfTempName(name);
      if (!tag.isEmpty() && tags.contains(tag)) found.append(name);
    }
  }
  for (const QByteArray& tag : tags) {
    if (unread.contains(tag)) continue;
    for (int slot = 0; slot < kSlots; ++slot) {
      const QByteArray path = SlotName(folder, tag, slot);
      struct stat info {};
      if (::fstatat(AT_FDCWD, path.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) break;
      found.append(path.mid(folder.size() + 1));
    }
  }
  if (!found.isEmpty()) {
    if (dir) {
      RemoveUnheld(::dirfd(dir), found);
    } else {
      Descriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folderFd.valid()) RemoveUnheld(folderFd.get(), found);
    }
  }
  if (dir) ::closedir(dir);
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
  // folder's default ACL apply as they do to any new file. tag says in the name which
  // target the file belongs to.
  int Create(const QByteArray& folder, const QByteArray& tag, bool named, mode_t mode) {
    tag_ = tag;
    if (!named) {
      // Held only once it gets a name (Put): until then no sweep can see it.
      const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      if (fd < 0) return errno;
      fd_ = Descriptor(fd);
      return 0;
    }
    // Shared while the new file has a name but no lock yet: a sweep (RemoveLeftovers) waits.
    Descriptor folderLock(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A sweep takes a moment; should the lock not come within a second, the file is made
    // without it (a sweep then may take it for a leftover, and this save fails cleanly).
    for (int wait = 0; folderLock.valid() && wait < 100; ++wait) {
      if (::flock(folderLock.get(), LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) break;
      ::usleep(10 * 1000);
    }
    for (int attempt = 0; attempt < kSlots + 100; ++attempt) {
      const QByteArray name = TempName(folder, tag_, attempt);
      const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        fd_ = Descriptor(fd);
        name_ = name;
        Hold();
        return 0;
      }
      if (errno != EEXIST) return errno;  // EEXIST: the name is taken, try the next
    }
    return EEXIST;
  }

  int fd() const { return fd_.get(); }

  // The content is already on the disk (a batch synced its file system at once).
  void MarkSynced() { synced_ = true; }

  // Syncs and closes the content, then gives it the target's name.
  std::optional<FileError> Put(const QByteArray& target, const QByteArray& folder, Publish how) {
    if (!synced_ && ::fsync(fd_.get()) != 0) return SystemError(Step::Sync, errno);
    if (name_.isEmpty()) {
      const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_.get());
      if (how == Publish::Link) {
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) !=
            0)
          return SystemError(Step::Replace, errno);
        // Synced before the link: the file holds the new content whatever close says.
        if (const int error = fd_.Close()) return InPlace(SystemError(Step::Close, error));
        return std::nullopt;
      }
      // A rename needs a name: the temporary one lives only until the rename, held from
      // before it has it.
      Hold();
      for (int attempt = 0;; ++attempt) {
        const QByteArray name = TempName(folder, tag_, attempt);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
          name_ = name;
          break;
        }
        // EEXIST: the name is taken, try the next.
        if (errno != EEXIST || attempt == kSlots + 100) return SystemError(Step::Replace, errno);
      }
    }
    if (const int error = fd_.Close()) return SystemError(Step::Close, error);
    switch (how) {
      case Publish::Link: {
        // Renamed only if the name is still free; where the file system cannot say so
        // (EINVAL: FUSE, older kernels), linked to it and the temporary name removed.
        if (::renameat2(AT_FDCWD, name_.constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0) {
          name_.clear();
          return std::nullopt;
        }
        if (errno != EINVAL && errno != ENOSYS) return SystemError(Step::Replace, errno);
        if (::link(name_.constData(), target.constData()) != 0)
          return SystemError(Step::Replace, errno);
        const QByteArray left = std::exchange(name_, QByteArray());
        if (::unlink(left.constData()) != 0) {
          FileError error = InPlace(SystemError(Step::RemoveTemp, errno));
          error.reason += u" (%1 is left beside the file)"_s.arg(QFile::decodeName(left));
          return error;
        }
        return std::nullopt;
      }
      case Publish::RenameFree: {
        // No hard links (FAT): renamed only if the name is still free, where the file
        // system can say so; elsewhere the name is checked to be free just before.
        if (::renameat2(AT_FDCWD, name_.constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0) {
          name_.clear();
          return std::nullopt;
        }
        if (errno != EINVAL && errno != ENOSYS) return SystemError(Step::Replace, errno);
        return RenameToClaimedName(target, folder);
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
  // Where a rename cannot be asked to keep off an existing file (FUSE: fusefat,
  // exfat-fuse) and there are no hard links: the name is claimed first by creating it
  // exclusively, which fails where a file is, and the new file renamed over the claim. A
  // program that created the file just before is refused by the claim; one that opened
  // the claim and wrote into it before the rename gets its bytes back under the name where
  // they can still be read, and this save fails (EEXIST), or says that they were met. A
  // save killed between the claim and the rename leaves an
  // empty file under the name, which the next save replaces.
  std::optional<FileError> RenameToClaimedName(const QByteArray& target, const QByteArray& folder) {
    Descriptor claim(::open(target.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!claim.valid()) return SystemError(Step::Replace, errno);
    if (::rename(name_.constData(), target.constData()) != 0) {
      const int error = errno;
      struct stat claimed {}, there {};
      if (::fstat(claim.get(), &claimed) == 0 && claimed.st_size == 0 &&
          ::lstat(target.constData(), &there) == 0 && there.st_ino == claimed.st_ino)
        ::unlink(target.constData());
      return SystemError(Step::Replace, error);
    }
    name_.clear();
    struct stat claimed {};
    if (::fstat(claim.get(), &claimed) != 0 || claimed.st_size == 0) return std::nullopt;
    // Someone wrote into the claim meanwhile. Their bytes go back under the name where the
    // replaced claim can still be read; fusefat reads no file that lost its name, and then
    // the save is said to have met them, never a silent success.
    FileError error{Step::Replace, EEXIST,
                    u"another program wrote this file at the same moment; its content is kept "
                    "and this save was not made"_s};
    TempFile back;
    std::optional<FileError> failed;
    if (const int created = back.Create(folder, tag_, true, 0666))
      failed = SystemError(Step::CreateTemp, created);
    if (!failed) failed = CopyRange(claim.get(), back.fd(), 0, claimed.st_size);
    if (!failed) failed = back.Put(target, folder, Publish::Replace);
    if (failed) {
      error.newContentInPlace = true;
      error.reason = u"another program wrote this file at the same moment, and its %1 bytes "
                     "could not be kept (%2): the file holds this save's content"_s.arg(
                         claimed.st_size)
                         .arg(failed->Describe());
    }
    return error;
  }

  // Locks the file for as long as this object lives (through a second descriptor of the
  // same open file, so that closing the first to check its errors keeps the lock): a save
  // that sweeps leftovers sees it is alive. Without locks nothing is swept, so none is
  // needed either.
  void Hold() {
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) hold_ = Descriptor(::dup(fd_.get()));
  }

  Descriptor fd_;
  Descriptor hold_;
  QByteArray name_;
  QByteArray tag_;
  bool synced_ = false;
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

// 0 when the effective user may access path so, or the errno that says why not.
int AccessError(const QByteArray& path, int mode) {
  return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// The names of the extended attributes, or the errno of listing them. A file system
// without attributes has none. The list may grow between asking its size and reading it
// (ERANGE): it is asked again a few times.
int AttributeNames(const QByteArray& path, QList<QByteArray>& names) {
  names.clear();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    if (size == 0) return 0;
    QByteArray list(size, '\0');
    const ssize_t got = ::listxattr(path.constData(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return errno == ENOTSUP ? 0 : errno;
    list.truncate(got);
    for (const QByteArray& name : list.split('\0'))
      if (!name.isEmpty()) names.append(name);
    return 0;
  }
  return ERANGE;
}

WritePlan Refused(WritePlan plan, FileError error, const QString& reason) {
  plan.strategy = Strategy::Refuse;
  plan.refusal = std::move(error);
  plan.reason = reason;
  return plan;
}

// User attributes and ACLs can be set by an ordinary process on its own file; an SELinux
// label is usually what the policy gives a new file there anyway (checked when copying).
// trusted.* and other security.* attributes need CAP_SYS_ADMIN.
bool OrdinaryAttribute(const QByteArray& name) {
  return name.startsWith("user.") || name == "system.posix_acl_access" ||
         name == "security.selinux";
}

// Why a rename could not keep what the existing file is; empty when it can.
QString WhyNotRename(const WriteFacts& facts) {
  if (facts.links > 1)
    return u"the file has %1 names (hard links): a new file would leave the others with the "
           "old content"_s.arg(facts.links);
  // An immutable folder (chattr +i) is not writable either: faccessat says EPERM.
  if (facts.folderWriteError != 0)
    return u"the folder is not writable: no new file can be put in it"_s;
  if (facts.folderAppendOnly)
    return u"the folder is append-only: a rename would be refused and a temporary file "
           "could not be removed again"_s;
  if (facts.fileSystem.keepsOwnership) {
    // A sticky folder lets only the file's owner (or the folder's) replace it: a file of
    // another user is caught here, since only a process that may give any owner could
    // keep it, and such a process may replace it too.
    const bool ownerOk = facts.owner == facts.uid || facts.privileges.chown;
    const bool groupOk = facts.inFileGroup || facts.privileges.chown;
    if (!ownerOk || !groupOk) return u"a new file could not be given the file's owner and group"_s;
  }
  if (facts.fileSystem.attributes && facts.attributesError != 0)
    return u"its extended attributes cannot be listed (%1): a new file could lose them"_s.arg(
        SystemError(Step::CopyAttributes, facts.attributesError).reason);
  for (const QByteArray& name : facts.attributes) {
    if (!OrdinaryAttribute(name) && !facts.privileges.sysAdmin)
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

QString CharacterNotHeld(const QString& name, NameRules rules) {
  if (rules == NameRules::Posix) return QString();
  static constexpr char16_t kFatRefuses[] = u"\"*/:<>?\\|";
  for (qsizetype at = 0; at < name.size(); ++at) {
    const char16_t c = name.at(at).unicode();
    const bool surrogate = QChar::isHighSurrogate(c) && at + 1 < name.size();
    if (c < 0x20 || c == 0x7F ||
        std::u16string_view(kFatRefuses).find(c) != std::u16string_view::npos ||
        (rules == NameRules::FatAscii && c > 0x7E))
      return name.mid(at, surrogate ? 2 : 1);
    if (surrogate) ++at;
  }
  return QString();
}

namespace {

// What a save learns of the folder and of itself; the same for every file of a batch
// that goes into one folder.
struct FolderFacts {
  int statError = 0;
  FileSystemTraits fileSystem;
  int writeError = 0;
  bool readable = true;
  bool appendOnly = false;
  bool procFd = true;
  unsigned uid = 0;
  unsigned gid = 0;
};

FolderFacts GatherFolderFacts(const QByteArray& folder) {
  FolderFacts facts;
  struct statx info {};
  if (::statx(AT_FDCWD, folder.constData(), 0, STATX_BASIC_STATS, &info) != 0) {
    facts.statError = errno;
    return facts;
  }
  facts.fileSystem = FileSystemOf(folder);
  facts.appendOnly = AppendOnly(folder, info, true);
  // One question where all is allowed, as it usually is; each on its own where not.
  if (AccessError(folder, R_OK | W_OK | X_OK) != 0) {
    facts.writeError = AccessError(folder, W_OK | X_OK);
    facts.readable = AccessError(folder, R_OK) == 0;
  }
  facts.procFd = ::access("/proc/self/fd", X_OK) == 0;
  facts.uid = ::geteuid();
  facts.gid = ::getegid();
  return facts;
}

// The folders' facts of one batch, asked once for each folder, from any thread.
class FolderFactsCache {
 public:
  FolderFacts Of(const QByteArray& folder) {
    const std::lock_guard lock(mutex_);
    auto known = folders_.constFind(folder);
    if (known == folders_.cend()) known = folders_.insert(folder, GatherFolderFacts(folder));
    return known.value();
  }

 private:
  std::mutex mutex_;
  QHash<QByteArray, FolderFacts> folders_;
};

// The facts of path; a batch gives its folders' facts where they are known.
WriteFacts GatherWriteFacts(const QString& path, FolderFactsCache* folders) {
  // Every save gathers, so only what the decision can use is asked: the file's status from
  // following its links is not asked again, and what matters only for an existing regular
  // file (access, flags, attributes, capabilities) is asked only for one.
  WriteFacts facts;
  std::variant<QByteArray, FileError> encoded = EncodePath(path);
  if (const auto* error = std::get_if<FileError>(&encoded)) {
    facts.pathError = *error;
    facts.pathErrorReason = u"the name cannot be given to the system"_s;
    return facts;
  }
  std::variant<FollowedPath, FileError> followed = FollowLinks(std::get<QByteArray>(encoded));
  if (const auto* error = std::get_if<FileError>(&followed)) {
    facts.pathError = *error;
    facts.pathErrorReason = u"the symbolic links lead nowhere"_s;
    return facts;
  }
  const FollowedPath& found = std::get<FollowedPath>(followed);
  facts.named = found.named;
  facts.target = found.path;
  const qsizetype slash = facts.target.lastIndexOf('/');
  facts.folder = slash < 0    ? QByteArray(".")
                 : slash == 0 ? QByteArray("/")
                              : facts.target.left(slash);
  facts.name = QFile::decodeName(facts.target.mid(slash + 1));

  const FolderFacts folder = folders ? folders->Of(facts.folder) : GatherFolderFacts(facts.folder);
  if (folder.statError != 0) {
    facts.folderStatError = folder.statError;
    return facts;
  }
  facts.fileSystem = folder.fileSystem;
  facts.folderWriteError = folder.writeError;
  facts.folderReadable = folder.readable;
  facts.procFd = folder.procFd;
  facts.uid = folder.uid;
  facts.gid = folder.gid;
  facts.statError = found.statError;
  if (found.statError != 0) {
    if (found.statError == ENOENT) facts.folderAppendOnly = folder.appendOnly;
    return facts;
  }
  const struct statx& info = found.info;
  facts.type = info.stx_mode & S_IFMT;
  facts.mode = info.stx_mode & 07777;
  facts.owner = info.stx_uid;
  facts.group = info.stx_gid;
  facts.links = info.stx_nlink;
  facts.size = static_cast<qint64>(info.stx_size);
  facts.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  facts.inode = info.stx_ino;
  if (!S_ISREG(info.stx_mode)) return facts;
  if (AccessError(facts.target, R_OK | W_OK) != 0) {
    facts.writeError = AccessError(facts.target, W_OK);
    facts.readable = AccessError(facts.target, R_OK) == 0;
  }
  facts.appendOnly = AppendOnly(facts.target, info, false);
  facts.folderAppendOnly = folder.appendOnly;
  if (facts.fileSystem.attributes)
    facts.attributesError = AttributeNames(facts.target, facts.attributes);
  facts.inFileGroup = facts.group == facts.gid || InOwnGroups(facts.group);
  // The capabilities decide only for a file of another owner or group, or an attribute
  // an ordinary process cannot set.
  const bool othersFile =
      facts.fileSystem.keepsOwnership && (facts.owner != facts.uid || !facts.inFileGroup);
  if (othersFile ||
      !std::all_of(facts.attributes.begin(), facts.attributes.end(), OrdinaryAttribute))
    facts.privileges = OwnPrivileges();
  return facts;
}

}  // namespace

WriteFacts GatherWriteFacts(const QString& path) { return GatherWriteFacts(path, nullptr); }

WritePlan DecideWrite(const WriteFacts& facts, WriteKind kind, qint64 newSize) {
  WritePlan plan;
  if (facts.pathError) return Refused(plan, *facts.pathError, facts.pathErrorReason);
  plan.target = facts.target;
  plan.folder = facts.folder;
  if (facts.folderStatError != 0)
    return Refused(plan, SystemError(Step::Check, facts.folderStatError),
                   u"the folder cannot be reached"_s);
  const FileSystemTraits& fs = facts.fileSystem;
  plan.fileSystem = fs.name;
  plan.syncFolder = facts.folderReadable;
  plan.namedTemp = !fs.unnamedFiles || !facts.procFd;

  if (facts.statError != 0) {
    if (facts.statError != ENOENT)
      return Refused(plan, SystemError(Step::Check, facts.statError), u"stat failed"_s);
    if (fs.readOnly)
      return Refused(plan, SystemError(Step::Open, EROFS), u"the file system is read-only"_s);
    if (const QString character = CharacterNotHeld(facts.name, fs.names); !character.isEmpty()) {
      FileError error{Step::Name, 0,
                      u"%1 cannot hold the character \"%2\" in a name"_s.arg(fs.name, character)};
      error.character = character;
      return Refused(plan, error, u"the name holds a character the file system cannot hold"_s);
    }
    if (facts.folderWriteError != 0)
      return Refused(plan, SystemError(Step::Open, facts.folderWriteError),
                     u"no new file can be made in the folder"_s);
    if (plan.namedTemp && facts.folderAppendOnly)
      return Refused(plan,
                     FileError{Step::CreateTemp, EPERM,
                               u"the folder is append-only and /proc cannot be reached: a "
                               "temporary file could never be removed again"_s},
                     u"an append-only folder without /proc"_s);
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

  if (facts.type == S_IFDIR)
    return Refused(plan, SystemError(Step::Check, EISDIR), u"the path is a folder"_s);
  if (facts.type == S_IFIFO || facts.type == S_IFSOCK)
    return Refused(
        plan,
        FileError{Step::Check, 0, u"a named pipe or socket: opening it could wait for ever"_s},
        u"a named pipe or socket"_s);
  if (facts.type != S_IFREG) {
    plan.strategy = Strategy::WriteDevice;
    plan.reason = u"a device is written as it is"_s;
    return plan;
  }
  plan.oldOwner = facts.owner;
  plan.oldGroup = facts.group;
  plan.oldMode = facts.mode;
  plan.oldSize = facts.size;
  if (fs.readOnly)
    return Refused(plan, SystemError(Step::Open, EROFS), u"the file system is read-only"_s);
  // The file's own permission decides, as for a plain write; a rename would ignore it.
  // An immutable file (chattr +i) fails here with EPERM.
  if (facts.writeError != 0)
    return Refused(plan, SystemError(Step::Open, facts.writeError),
                   u"the file may not be written"_s);
  if (facts.appendOnly)
    return Refused(plan,
                   FileError{Step::Open, EPERM,
                             u"the file is append-only: it can only grow, never be rewritten"_s},
                   u"an append-only file"_s);

  QString inPlace = WhyNotRename(facts);
  if (inPlace.isEmpty() && kind == WriteKind::Head && plan.oldSize > newSize && !facts.readable)
    inPlace = u"the file cannot be read, so its kept part cannot be copied"_s;
  if (!inPlace.isEmpty()) {
    if (plan.oldSize > 0 && !facts.readable)
      return Refused(plan, SystemError(Step::Read, EACCES),
                     inPlace +
                         u"; written in place, the bytes it overwrites could not be "
                         "kept, since it cannot be read"_s);
    plan.strategy = Strategy::WriteInPlace;
    plan.namedTemp = false;  // none is made
    plan.reason = inPlace;
    return plan;
  }
  plan.strategy = Strategy::ReplaceByRename;
  if (fs.attributes) plan.attributes = facts.attributes;
  if (fs.keepsOwnership) {
    plan.keepOwner = facts.owner != facts.uid || facts.group != facts.gid;
    plan.keepMode = true;
    plan.reason = plan.namedTemp ? u"a named temporary file is renamed over the file"_s
                                 : u"an unnamed temporary file is renamed over the file"_s;
  } else {
    plan.namedTemp = true;
    plan.reason =
        u"%1 keeps no modes or owners: a named temporary file is renamed over the file"_s.arg(
            fs.name);
  }
  if (!plan.attributes.isEmpty()) plan.reason += u"; its extended attributes are copied"_s;
  return plan;
}

WritePlan PlanWrite(const QString& path, WriteKind kind, qint64 newSize) {
  return DecideWrite(GatherWriteFacts(path), kind, newSize);
}

namespace {

QString& JournalFolderOverride() {
  static QString folder;
  return folder;
}

// The journal of an in-place write: where it is kept, and its contents.
constexpr char kJournalMagic[] = "VarekLib unfinished write 1\n";

// Asked each time: a test or a child process may change HOME.
QString JournalFolderPath() {
  if (!JournalFolderOverride().isEmpty()) return JournalFolderOverride();
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty()) state = QDir::homePath() + u"/.local/state"_s;
  return state + u"/VarekLib/unfinished"_s;
}

QByteArray JournalPath(dev_t device, ino_t inode) {
  return QFile::encodeName(JournalFolderPath()) + '/' + QByteArray::number(quint64(device), 16) +
         '-' + QByteArray::number(quint64(inode), 16);
}

// Where the journal goes when the state folder cannot be written (a user without a
// writable home): hidden beside the file, ".NAME.vareklib-old".
QByteArray JournalBeside(const QByteArray& target) {
  const qsizetype slash = target.lastIndexOf('/');
  return target.left(slash + 1) + '.' + target.mid(slash + 1) + ".vareklib-old";
}

struct Journal {
  QByteArray target;
  qint64 oldSize = 0;
  QByteArray oldBytes;  // at offset 0
  QByteArray newBytes;  // at offset 0
  qint64 newSize = 0;
};

QByteArray EncodeJournal(const Journal& journal) {
  QByteArray body;
  QDataStream out(&body, QIODevice::WriteOnly);
  out << journal.target << journal.oldSize << journal.oldBytes << journal.newBytes
      << journal.newSize;
  return kJournalMagic + body + QCryptographicHash::hash(body, QCryptographicHash::Sha256);
}

std::optional<Journal> DecodeJournal(const QByteArray& bytes) {
  const qsizetype magic = qsizetype(sizeof kJournalMagic) - 1;
  if (bytes.size() < magic + 32 || !bytes.startsWith(kJournalMagic)) return std::nullopt;
  const QByteArray body = bytes.mid(magic, bytes.size() - magic - 32);
  if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(32))
    return std::nullopt;
  Journal journal;
  QDataStream in(body);
  in >> journal.target >> journal.oldSize >> journal.oldBytes >> journal.newBytes >>
      journal.newSize;
  if (in.status() != QDataStream::Ok) return std::nullopt;
  return journal;
}

// Puts the journal at path on the disk whole: written under a temporary name, synced,
// renamed, and the folder synced. 0, or the errno of the step that failed (nothing is
// left then).
int WriteJournal(const QByteArray& path, const QByteArray& bytes) {
  const QByteArray temp = path + ".new";
  const QByteArray folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
  {
    Descriptor file(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid()) return errno;
    int error = WriteAt(file.get(), bytes.constData(), bytes.size(), 0);
    if (!error && ::fsync(file.get()) != 0) error = errno;
    // Synced: a close that fails after it does not take the journal off the disk.
    if (error) {
      ::unlink(temp.constData());
      return error;
    }
  }
  int error = ::rename(temp.constData(), path.constData()) != 0 ? errno : 0;
  if (!error) {
    if (const std::optional<FileError> synced = SyncFolder(folder)) error = synced->code;
  }
  if (error) {
    ::unlink(temp.constData());
    ::unlink(path.constData());
  }
  return error;
}

// Puts the journal on the disk whole before the file is touched: in the state folder, or
// where that cannot be written, hidden beside the file. Its path, or the refusal when
// neither can be written (the write is then not made: cut off, it could not be undone).
std::variant<QByteArray, FileError> KeepJournal(dev_t device, ino_t inode,
                                                const Journal& journal) {
  const QByteArray bytes = EncodeJournal(journal);
  const QString stateFolder = JournalFolderPath();
  if (QDir().mkpath(stateFolder)) {
    const QByteArray path = JournalPath(device, inode);
    if (WriteJournal(path, bytes) == 0) return path;
  }
  const QByteArray beside = JournalBeside(journal.target);
  const int error = WriteJournal(beside, bytes);
  if (error == 0) return beside;
  return FileError{Step::CreateTemp, error,
                   u"the bytes a write over the file itself would change cannot be kept: "
                   "neither the folder %1 nor the file's folder can be written (%2), so a "
                   "write cut off could not be undone"_s.arg(
                       stateFolder, SystemError(Step::CreateTemp, error).reason)};
}

// Over the file itself. The bytes about to be overwritten or cut are read first and kept
// in a journal on the disk, with the new ones, until the new content is synced: a write
// that is killed half-way can be finished or undone by the next Open or Save
// (FindUnfinishedWrite). On any failure the old bytes and the old length are put back.
std::optional<FileError> WriteInPlace(const WritePlan& plan, QByteArrayView bytes, bool keepTail) {
  // An empty file needs no reading: one that may be written but not read is written.
  Descriptor file(
      ::open(plan.target.constData(), (plan.oldSize == 0 ? O_WRONLY : O_RDWR) | O_CLOEXEC));
  if (!file.valid()) return SystemError(Step::Open, errno);
  // Readers that lock (this program's Open) wait for the whole write: the system makes no
  // write whole to a reader that does not. A lock held longer is not waited for.
  LockWithin(file.get(), LOCK_EX, 1000);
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
  std::variant<QByteArray, FileError> journaled =
      KeepJournal(info.st_dev, info.st_ino,
                  Journal{plan.target, oldSize, kept, bytes.toByteArray(),
                          keepTail ? std::max(oldSize, newSize) : newSize});
  // An empty file has nothing to lose: written without a journal where none can be kept.
  const auto* refusal = std::get_if<FileError>(&journaled);
  if (refusal && oldSize > 0) return *refusal;
  const QByteArray journal = refusal ? QByteArray() : std::get<QByteArray>(journaled);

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
      // The journal stays: the next Open of the file offers the old content again.
      error.damaged = true;
      error.restoreReason =
          QString::fromLatin1(step) + u": "_s + SystemError(Step::Write, failed).reason;
    } else if (!journal.isEmpty()) {
      ::unlink(journal.constData());
    }
    return error;
  };

  // Space past the old end is reserved first where the file system can (not FUSE), so
  // that a full disk fails before a byte changes.
  if (newSize > oldSize &&
      ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, oldSize, newSize - oldSize) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return restore(SystemError(Step::Write, errno));
  // One write of the whole new content at offset 0, and a longer file cut only after it:
  // a reader that does not lock then sees the old record or the new one whole, as far as
  // the system makes one write whole (a cut first would show it an empty file, the part
  // past the old end first a record half old, half new).
  if (const int error = WriteAt(file.get(), bytes.data(), newSize, 0))
    return restore(SystemError(Step::Write, error));
  if (!keepTail && oldSize > newSize && ::ftruncate(file.get(), newSize) != 0)
    return restore(SystemError(Step::Write, errno));
  if (::fsync(file.get()) != 0) return restore(SystemError(Step::Sync, errno));
  // Durable: the journal has served. Should its removal be lost, the next Open finds the
  // file holding the new content whole and removes it then.
  if (!journal.isEmpty()) ::unlink(journal.constData());
  if (const int error = file.Close()) return InPlace(SystemError(Step::Close, error));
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
  if (const int error = temp.Create(plan.folder, TempTag(plan.target), plan.namedTemp, 0666))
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
  // A folder's default ACL gives the new file an ACL the old one did not have: the new file
  // would be open to more users than the old. It goes, so the mode alone decides again.
  constexpr char kAccessAcl[] = "system.posix_acl_access";
  if (plan.keepMode && !plan.attributes.contains(kAccessAcl) &&
      ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
    return SystemError(Step::CopyAttributes, errno);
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
  if (const int error = temp.Create(plan.folder, TempTag(plan.target), plan.namedTemp, 0600))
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

std::optional<FileError> WriteAs(const WritePlan& plan, QByteArrayView bytes, WriteKind kind) {
  const bool keepTail = kind == WriteKind::Head;
  if (plan.strategy == Strategy::Refuse) return plan.refusal;
  if (plan.strategy == Strategy::WriteDevice) return WriteDevice(plan.target, bytes);
  // A folder that cannot be read cannot be searched for leftovers.
  if (plan.syncFolder) RemoveLeftovers(plan.folder, {TempTag(plan.target)});
  switch (plan.strategy) {
    case Strategy::Refuse:
    case Strategy::WriteDevice:
      break;
    case Strategy::CreateByLink:
    case Strategy::CreateByRename:
      return Create(plan, bytes);
    case Strategy::ReplaceByRename:
      return Replace(plan, bytes, keepTail);
    case Strategy::WriteInPlace:
      return WriteInPlace(plan, bytes, keepTail);
  }
  return SystemError(Step::Check, EINVAL);
}

}  // namespace

void SetJournalFolder(const QString& folder) { JournalFolderOverride() = folder; }

namespace {

// The unfinished write of path, which leads to target (links followed), a regular file
// of size bytes whose identity is device and inode.
std::optional<UnfinishedWrite> UnfinishedWriteOf(const QString& path, const QByteArray& target,
                                                 dev_t device, ino_t inode, qint64 size) {
  // In the state folder, or beside the file when that could not be written.
  QByteArray journalPath = JournalPath(device, inode);
  Descriptor journalFile(::open(journalPath.constData(), O_RDONLY | O_CLOEXEC));
  if (!journalFile.valid()) {
    journalPath = JournalBeside(target);
    journalFile = Descriptor(::open(journalPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!journalFile.valid()) return std::nullopt;
  struct stat journalInfo {};
  if (::fstat(journalFile.get(), &journalInfo) != 0 || journalInfo.st_size > (64 << 20))
    return std::nullopt;
  QByteArray bytes(journalInfo.st_size, '\0');
  if (ReadAt(journalFile.get(), bytes.data(), bytes.size(), 0) != 0) return std::nullopt;
  const std::optional<Journal> journal = DecodeJournal(bytes);
  // A journal that is not whole never served (it is renamed in whole before the file is
  // touched); one of another file whose number the system gave this one again is stale.
  const bool same = journal && target == journal->target;
  if (!same) {
    if (!journal) ::unlink(journalPath.constData());
    return std::nullopt;
  }
  UnfinishedWrite write;
  write.journal = QFile::decodeName(journalPath);
  write.path = path;
  write.oldSize = journal->oldSize;
  write.newSize = journal->newSize;
  const qsizetype head = std::max(journal->oldBytes.size(), journal->newBytes.size());
  Descriptor file(::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  QByteArray now(std::min<qint64>(head, size), '\0');
  if (!file.valid() || ReadAt(file.get(), now.data(), now.size(), 0) != 0) return std::nullopt;
  const bool holdsOld = size == journal->oldSize && now.startsWith(journal->oldBytes);
  const bool holdsNew = size == journal->newSize && now.startsWith(journal->newBytes);
  if (holdsOld || holdsNew) {
    // Whole: the write was killed before it began, or after it ended. Nothing to ask.
    ::unlink(journalPath.constData());
    return std::nullopt;
  }
  write.oldBytes = journal->oldBytes;
  write.newBytes = journal->newBytes;
  return write;
}

// The same from the facts a write gathered: the file is not looked at again.
std::optional<UnfinishedWrite> UnfinishedWriteOf(const QString& path, const WriteFacts& facts) {
  if (facts.pathError || facts.folderStatError != 0 || facts.statError != 0 ||
      facts.type != S_IFREG)
    return std::nullopt;
  return UnfinishedWriteOf(path, facts.target, dev_t(facts.device), ino_t(facts.inode), facts.size);
}

}  // namespace

std::optional<UnfinishedWrite> FindUnfinishedWrite(const QString& path) {
  std::variant<QByteArray, FileError> encoded = EncodePath(path);
  if (std::holds_alternative<FileError>(encoded)) return std::nullopt;
  const QByteArray name = std::get<QByteArray>(encoded);
  struct stat info {};
  if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::variant<FollowedPath, FileError> followed = FollowLinks(name);
  if (!std::holds_alternative<FollowedPath>(followed)) return std::nullopt;
  return UnfinishedWriteOf(path, std::get<FollowedPath>(followed).path, info.st_dev, info.st_ino,
                           info.st_size);
}

std::optional<FileError> FinishUnfinishedWrite(const UnfinishedWrite& write, bool keepNew) {
  const QByteArray name = QFile::encodeName(write.path);
  Descriptor file(::open(name.constData(), O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return SystemError(Step::Open, errno);
  const QByteArray& bytes = keepNew ? write.newBytes : write.oldBytes;
  if (const int error = WriteAt(file.get(), bytes.constData(), bytes.size(), 0))
    return SystemError(Step::Write, error);
  if (::ftruncate(file.get(), keepNew ? write.newSize : write.oldSize) != 0)
    return SystemError(Step::Write, errno);
  if (::fsync(file.get()) != 0) return SystemError(Step::Sync, errno);
  if (const int error = file.Close()) return SystemError(Step::Close, error);
  ::unlink(QFile::encodeName(write.journal).constData());
  return std::nullopt;
}

std::optional<FileError> Write(const QString& path, QByteArrayView bytes, WriteKind kind) {
  // An earlier in-place write of this file that did not finish: this one makes the file
  // whole again, so its journal goes once this one succeeds.
  const WriteFacts facts = GatherWriteFacts(path);
  const std::optional<UnfinishedWrite> unfinished = UnfinishedWriteOf(path, facts);
  std::optional<FileError> error = WriteAs(DecideWrite(facts, kind, bytes.size()), bytes, kind);
  if (unfinished && (!error || error->ContentInPlace()))
    ::unlink(QFile::encodeName(unfinished->journal).constData());
  return error;
}

std::optional<FileError> ReplaceFileContents(const QString& path, QByteArrayView bytes) {
  return Write(path, bytes, WriteKind::WholeFile);
}

std::optional<FileError> ReplaceFileHead(const QString& path, QByteArrayView head) {
  return Write(path, head, WriteKind::Head);
}

namespace {

// Files a batch holds open at once: each prepared file keeps two descriptors until it is
// put in place, well inside the usual limit of 1024.
constexpr size_t kBatchPiece = 128;

// One file of a batch: its plan, then its temporary file, prepared and waiting for the sync.
struct Prepared {
  size_t index = 0;
  WritePlan plan;
  std::unique_ptr<TempFile> temp;
  std::optional<UnfinishedWrite> unfinished;
};

bool Creates(const WritePlan& plan) {
  return plan.strategy == Strategy::CreateByLink || plan.strategy == Strategy::CreateByRename;
}

// The prepared files' content on the disk: one syncfs for the folder's file system where
// the kernel carries it out itself; through FUSE (whose daemons are not all told of a
// syncfs), or when it reports an error, each file on its own, so a failure is the file's.
void SyncPrepared(std::span<Prepared> prepared, std::vector<std::optional<FileError>>& results) {
  QList<QByteArray> folders;
  for (const Prepared& p : prepared)
    if (!folders.contains(p.plan.folder)) folders.append(p.plan.folder);
  for (const QByteArray& folder : folders) {
    bool whole = false;
    const auto first = std::find_if(prepared.begin(), prepared.end(),
                                    [&](const Prepared& p) { return p.plan.folder == folder; });
    if (!first->plan.fileSystem.startsWith(u"fuse"_s)) {
      Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      whole = dir.valid() && ::syncfs(dir.get()) == 0;
    }
    for (Prepared& p : prepared) {
      if (p.plan.folder != folder || !p.temp) continue;
      if (!whole && ::fsync(p.temp->fd()) != 0) {
        results[p.index] = SystemError(Step::Sync, errno);
        p.temp.reset();  // removes it
        continue;
      }
      p.temp->MarkSynced();
    }
  }
}

// Prepares one planned file of a batch: its temporary file made and written. A file
// written in place or a device is written at once, the single file's way, synced on its
// own.
void StageFile(const BatchFile& file, Prepared& p, std::optional<FileError>& result) {
  const bool creates = Creates(p.plan);
  if (!creates && p.plan.strategy != Strategy::ReplaceByRename) {
    result = Write(file.path, file.bytes, WriteKind::WholeFile);
    return;
  }
  auto temp = std::make_unique<TempFile>();
  if (const int error = temp->Create(p.plan.folder, TempTag(p.plan.target), p.plan.namedTemp,
                                     creates ? 0666 : 0600)) {
    result = SystemError(Step::CreateTemp, error);
    return;
  }
  if (const int error = WriteAt(temp->fd(), file.bytes.data(), file.bytes.size(), 0)) {
    result = SystemError(Step::Write, error);
    return;
  }
  if (!creates) {
    if (auto error = KeepMetadata(p.plan, temp->fd())) {
      result = error;
      return;
    }
  }
  p.temp = std::move(temp);
}

// Puts the prepared files of one piece of a batch in place: syncs them together, then
// gives each its name and syncs each folder once.
void CommitPiece(std::span<Prepared> piece, std::vector<std::optional<FileError>>& results) {
  SyncPrepared(piece, results);

  QList<QByteArray> folders;  // those that got a new name and are synced
  std::vector<const Prepared*> put;
  for (Prepared& p : piece) {
    if (!p.temp) continue;
    const Publish how = p.plan.strategy == Strategy::ReplaceByRename ? Publish::Replace
                        : p.plan.strategy == Strategy::CreateByRename ? Publish::RenameFree
                                                                      : Publish::Link;
    std::optional<FileError> error = p.temp->Put(p.plan.target, p.plan.folder, how);
    p.temp.reset();
    if (p.unfinished && (!error || error->ContentInPlace()))
      ::unlink(QFile::encodeName(p.unfinished->journal).constData());
    results[p.index] = error;
    put.push_back(&p);
    if ((!error || error->ContentInPlace()) && p.plan.syncFolder &&
        !folders.contains(p.plan.folder))
      folders.append(p.plan.folder);
  }
  for (const QByteArray& folder : folders) {
    const std::optional<FileError> error = SyncFolder(folder);
    if (!error) continue;
    for (const Prepared* p : put)
      if (p->plan.folder == folder && !results[p->index]) results[p->index] = InPlace(*error);
  }
}

}  // namespace

struct FileBatch::Slot {
  enum class State { Empty, Added, Dropped };
  State state = State::Empty;
  BatchFile file;
  std::optional<Prepared> prepared;  // planned, and waiting as a temporary file or to be written
  std::optional<FileError> result;
};

struct FileBatch::Shared {
  FolderFactsCache folders;
  std::mutex mutex;
  size_t waiting = 0;  // temporary files made by Add and not yet put in place or dropped
};

FileBatch::FileBatch(size_t count) : slots_(count), shared_(std::make_unique<Shared>()) {}

// Temporary files still held are removed with their slots.
FileBatch::~FileBatch() = default;

bool FileBatch::Add(size_t index, BatchFile file) {
  Slot& slot = slots_.at(index);
  slot.state = Slot::State::Added;
  slot.file = std::move(file);
  const WriteFacts facts = GatherWriteFacts(slot.file.path, &shared_->folders);
  WritePlan plan = DecideWrite(facts, WriteKind::WholeFile, slot.file.bytes.size());
  if (plan.strategy == Strategy::Refuse) {
    slot.result = plan.refusal;
    return facts.named;
  }
  if (!Creates(plan) && !slot.file.mayReplace) {
    slot.result = SystemError(Step::Replace, EEXIST);
    return facts.named;
  }
  Prepared& p = slot.prepared.emplace(Prepared{index, std::move(plan), nullptr, {}});
  // One written in place finds its journal when it is written.
  if (p.plan.strategy == Strategy::ReplaceByRename)
    p.unfinished = UnfinishedWriteOf(slot.file.path, facts);
  if (!Creates(p.plan) && p.plan.strategy != Strategy::ReplaceByRename)
    return facts.named;  // written at Finish
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->waiting >= kBatchPiece) return facts.named;  // written at Finish
    ++shared_->waiting;
  }
  StageFile(slot.file, p, slot.result);
  if (!p.temp) {
    slot.prepared.reset();
    const std::lock_guard lock(shared_->mutex);
    --shared_->waiting;
  }
  return facts.named;
}

void FileBatch::Drop(size_t index) {
  Slot& slot = slots_.at(index);
  if (slot.prepared && slot.prepared->temp) {
    const std::lock_guard lock(shared_->mutex);
    --shared_->waiting;
  }
  slot.state = Slot::State::Dropped;
  slot.prepared.reset();  // removes its temporary file
  slot.result.reset();
}

std::vector<std::optional<FileError>> FileBatch::Finish() {
  std::vector<std::optional<FileError>> results(slots_.size());
  std::vector<Prepared> waiting, later;
  QHash<QByteArray, QSet<QByteArray>> sweeps;  // folder: the tags of its targets
  for (size_t index = 0; index < slots_.size(); ++index) {
    Slot& slot = slots_[index];
    if (slot.state != Slot::State::Added) continue;
    results[index] = std::move(slot.result);
    if (!slot.prepared) continue;
    Prepared& p = *slot.prepared;
    // A folder that cannot be read cannot be searched for leftovers.
    if (p.plan.syncFolder && p.plan.strategy != Strategy::WriteDevice)
      sweeps[p.plan.folder].insert(TempTag(p.plan.target));
    (p.temp ? waiting : later).push_back(std::move(p));
    slot.prepared.reset();
  }
  // Each folder read once for the whole batch. The batch's own named temporary files are
  // held locked, so the sweep leaves them alone.
  for (auto sweep = sweeps.cbegin(); sweep != sweeps.cend(); ++sweep)
    RemoveLeftovers(sweep.key(), sweep.value());
  CommitPiece(waiting, results);
  for (size_t offset = 0; offset < later.size(); offset += kBatchPiece) {
    const std::span<Prepared> piece =
        std::span(later).subspan(offset, std::min(kBatchPiece, later.size() - offset));
    for (Prepared& p : piece) StageFile(slots_[p.index].file, p, results[p.index]);
    CommitPiece(piece, results);
  }
  return results;
}

std::vector<std::optional<FileError>> WriteFiles(std::span<const BatchFile> files) {
  FileBatch batch(files.size());
  for (size_t index = 0; index < files.size(); ++index) (void)batch.Add(index, files[index]);
  return batch.Finish();
}
