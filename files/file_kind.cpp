#include "file_kind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "descriptor.h"

using namespace Qt::StringLiterals;

namespace {

using Step = FileError::Step;

enum class LookAlike { None, Found, Unlisted };

// Whether another entry of folder reads as name once decoded but has other bytes; Unlisted
// when the folder cannot be read (write and search only, 0333), so nobody can tell.
LookAlike FolderHoldsLookAlike(const QByteArray& folder, const QString& name,
                               const QByteArray& encoded) {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return LookAlike::Unlisted;
  LookAlike found = LookAlike::None;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray bytes(entry->d_name);
    if (bytes != encoded && QFile::decodeName(bytes) == name) {
      found = LookAlike::Found;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::variant<QByteArray, FileError> EncodePath(const QString& path) {
  if (path.isEmpty()) return SystemError(Step::Check, ENOENT);
  const QByteArray encoded = QFile::encodeName(path);
  if (!path.contains(QChar::ReplacementCharacter)) return encoded;
  // Check each part that holds the stand-in character, from the root down.
  qsizetype from = 0;
  while (from < path.size()) {
    qsizetype end = path.indexOf(u'/', from);
    if (end < 0) end = path.size();
    const QString part = path.mid(from, end - from);
    if (part.contains(QChar::ReplacementCharacter)) {
      QByteArray folder = from == 0 ? QByteArray(".") : QFile::encodeName(path.left(from - 1));
      if (folder.isEmpty()) folder = "/";
      const QByteArray here = QFile::encodeName(path.left(end));
      struct stat info {};
      if (::lstat(here.constData(), &info) != 0) {
        FileError error{Step::Check, 0, QString()};
        error.character = QChar(QChar::ReplacementCharacter);
        switch (FolderHoldsLookAlike(folder, part, QFile::encodeName(part))) {
          case LookAlike::None:
            break;
          case LookAlike::Found:
            error.reason = u"the name \"%1\" is not valid UTF-8: the program cannot name "
                           "this file; rename it or choose another name"_s.arg(part);
            return error;
          case LookAlike::Unlisted:
            // A new file under these bytes could stand beside the one the user meant.
            error.reason = u"the folder cannot be listed, so it cannot be told whether \"%1\" "
                           "names a file whose name is not valid UTF-8; choose a name without "
                           "the character \uFFFD"_s.arg(part);
            return error;
        }
      }
    }
    from = end + 1;
  }
  return encoded;
}

std::variant<FollowedPath, FileError> FollowLinks(const QByteArray& path) {
  if (path.isEmpty()) return SystemError(Step::Check, ENOENT);
  FollowedPath followed{path};
  // As the system does: at most 40 links in a row.
  for (int hop = 0; hop < 40; ++hop) {
    struct statx& info = followed.info;
    if (::statx(AT_FDCWD, followed.path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS,
                &info) != 0) {
      followed.statError = errno;
      return followed;
    }
    if (hop == 0) followed.named = true;
    if (!S_ISLNK(info.stx_mode)) return followed;
    QByteArray link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(followed.path.constData(), link.data(), link.size());
    if (n < 0) return SystemError(Step::Check, errno);
    link.truncate(n);
    if (link.startsWith('/')) {
      followed.path = link;
    } else {
      const qsizetype slash = followed.path.lastIndexOf('/');
      followed.path = (slash < 0 ? QByteArray() : followed.path.left(slash + 1)) + link;
    }
  }
  return SystemError(Step::Check, ELOOP);
}

std::variant<QByteArray, FileError> ReadFileHead(const QString& path, qsizetype count) {
  std::variant<QByteArray, FileError> name = EncodePath(path);
  if (const auto* error = std::get_if<FileError>(&name)) return *error;
  // O_NONBLOCK: opening a pipe does not wait for a writer, and a read that would wait
  // fails with EAGAIN instead. O_NOCTTY: a terminal never becomes ours.
  Descriptor file(
      ::open(std::get<QByteArray>(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    // A missing file or folder is what the path names, not a failure to open a file.
    const int error = errno;
    return SystemError(error == ENOENT || error == ENOTDIR ? Step::Check : Step::Open, error);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return SystemError(Step::Check, errno);
  if (S_ISDIR(info.st_mode)) return SystemError(Step::Check, EISDIR);
  if (!S_ISREG(info.st_mode))
    return FileError{Step::Check, 0, u"not a regular file: reading it could wait for ever"_s};
  // A write of this program over the file in place holds it locked: the read waits for
  // it (briefly) and sees the old content or the new one whole.
  LockWithin(file.get(), LOCK_SH, 1000);

  QByteArray bytes(count, '\0');
  qsizetype got = 0;
  while (got < count) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, static_cast<size_t>(count - got));
    if (n < 0 && errno == EINTR) continue;
    // A regular file whose read waits for something to happen (/proc/kmsg).
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return FileError{Step::Read, EAGAIN,
                       u"reading this file would wait for ever: it is no stored file"_s};
    if (n < 0) return SystemError(Step::Read, errno);
    if (n == 0) break;
    got += n;
  }
  bytes.truncate(got);
  return bytes;
}

std::optional<FileStamp> StampOf(const QString& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS, &info) != 0)
    return std::nullopt;
  const auto ns = [](const struct statx_timestamp& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return FileStamp{(quint64(info.stx_dev_major) << 32) | info.stx_dev_minor, info.stx_ino,
                   qint64(info.stx_size), ns(info.stx_mtime), ns(info.stx_ctime)};
}
