#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

#include "file_error.h"

// What a path names, checked before a file is read or written.

// The path as the bytes the system knows. A name that is not UTF-8 (caf\xe9.set from an
// older system) reaches the program with U+FFFD in its place and cannot be named again;
// such a path is refused rather than turned into another file's name. A path holding
// U+FFFD is accepted only where those exact bytes name the file, or where no file of
// the folder reads the same; a folder that cannot be listed cannot tell, and the name is
// refused. A refusal is a Check error whose character is U+FFFD.
std::variant<QByteArray, FileError> EncodePath(const QString& path);

// The file a path leads to once its symbolic links are followed, with what the last look
// at it found, so that a caller need not ask the system again.
struct FollowedPath {
  QByteArray path;
  int statError = 0;     // 0, or the errno of looking at path (ENOENT: no such file yet)
  struct statx info {};  // without following: never a link; basic stats and attributes
  bool named = false;    // something stands under the path given: a file, a folder, a link
};

// Follows symbolic links to the file they name, as a text editor does: the link stays a
// link and its target is written, created where it does not exist yet. Links within the
// folders are left to the system. An empty path or a loop is a Check error.
std::variant<FollowedPath, FileError> FollowLinks(const QByteArray& path);

// The first count bytes of a regular file (fewer when it is shorter). Nothing that could
// block the window is waited for: the file is opened and read without blocking, a pipe,
// device or folder is refused after opening, and a file whose read would wait (as root,
// /proc/kmsg) is refused. A missing name is not created. A write of this program over the
// file in place is waited for (a second at most), so the bytes are old or new, whole.
std::variant<QByteArray, FileError> ReadFileHead(const QString& path, qsizetype count);

// What says that a file was changed: its identity, size and times. Two stamps of one file
// differ once anyone has written it (or replaced it by another).
struct FileStamp {
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modified = 0;  // ns
  qint64 changed = 0;   // ns (status change: also a rename over it, a new mode)
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file path leads to (links followed); nothing when there is none.
std::optional<FileStamp> StampOf(const QString& path);
