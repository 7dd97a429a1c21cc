#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>

#include "editor_snapshot.h"

// Why a file could not be read or written: the step that failed and the system's text
// for the error. The window shows its own message; the reason is for tests and for
// whoever reads the value.
struct FileError {
  enum class Step {
    Check,       // what the path names: a folder, a pipe, nothing, a short file
    Open,        // the file itself could not be opened
    Read,        // reading the file (or the part of it that is kept)
    CreateTemp,  // the temporary file beside the target
    Write,       // writing or sizing the new content
    SetMode,     // giving the new file the old one's permissions
    Sync,        // flushing the new content to the disk
    Replace,     // putting the new file in the old one's place
    SyncFolder,  // flushing the folder after the replacement (the new content is in place)
    Close,
  };
  Step step;
  int code = 0;        // errno; 0 when the refusal is the program's own
  QString reason;      // strerror(code), or the program's own reason when code is 0

  // "write: No space left on device"
  QString Describe() const;
  bool operator==(const FileError&) const = default;
};

// Why a file command did not complete: a field the file cannot hold, or the file.
using CommandError = std::variant<FieldError, FileError>;

// Replaces the whole content of the file at path with bytes, or leaves it as it was.
//
// A regular file (or a new one) is prepared beside it as a temporary file, every write
// checked and synced, and then put in its place by rename; the folder is synced after.
// A power cut leaves the old or the new content. The replacement keeps the old file's
// mode, owner and group. Where a rename could not keep what the file is (its owner or
// group cannot be set by this process, the folder is not writable, the file has other
// hard links or extended attributes), the content is written over the file in place:
// space is reserved first, so a full disk or a file-size limit fails before any old byte
// changes, but a crash in the middle can leave a mixture.
// A device is written directly, as it is. A named pipe or a socket is refused at once:
// opening one to write could wait for ever.
// Temporary files have no name while they are written (a crash leaves nothing); they
// are named ".vareklib-XXXXXX" beside the target only for the moment of the rename, or
// throughout on a file system without unnamed files, and are removed on every failure.
std::optional<FileError> ReplaceFileContents(const QString& path, QByteArrayView bytes);

// The same for the first bytes of the file only: whatever an existing regular file
// holds after them stays as it was. The kept part is copied in pieces of 64 KiB (holes
// stay holes), or left where it is when writing in place, so memory does not grow with
// the file.
std::optional<FileError> ReplaceFileHead(const QString& path, QByteArrayView head);
