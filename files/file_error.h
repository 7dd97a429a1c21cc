#pragma once

#include <QString>

// Why a file could not be read or written: the step that failed and the system's text
// for the error. The window shows its own two lines and this as the detailed text.
struct FileError {
  enum class Step {
    Check,       // what the path names: a folder, a pipe, nothing, a short file, its name
    Open,        // the file itself could not be opened
    Read,        // reading the file (or the part of it that is kept)
    CreateTemp,  // the temporary file beside the target
    Write,       // writing or sizing the new content
    SetMode,     // giving the new file the old one's owner, group and permissions
    Sync,        // flushing the new content to the disk
    Replace,     // putting the new file in the old one's place
    SyncFolder,  // flushing the folder after the replacement (the new content is in place)
    Close,
    CopyAttributes,  // giving the new file the old one's extended attributes and ACL
    Name,            // the file system cannot hold the name (a character FAT refuses)
    RemoveTemp,      // removing the temporary name after the new file was linked in
  };
  Step step;
  int code = 0;    // errno; 0 when the refusal is the program's own
  QString reason;  // strerror(code), or the program's own reason when code is 0
  // A write over the file itself failed and putting the old bytes back failed too: the
  // file may hold a mixture. restoreReason says what the restoring step met.
  bool damaged = false;
  QString restoreReason = {};
  // The new content is already in the file when this step failed (a close after the
  // content was synced, a temporary name left after the link): the save happened.
  bool newContentInPlace = false;
  // For Name: the character the file system cannot hold. For Check: U+FFFD when the name
  // is refused because it is not valid UTF-8 (or could stand for such a name).
  QString character = {};

  // "write: No space left on device", with what it means for the file where that is not
  // "nothing changed".
  QString Describe() const;
  // The new content is in place and synced; what failed came after it (the folder's
  // entry may not have reached the disk, a close, a temporary name left behind).
  bool ContentInPlace() const { return step == Step::SyncFolder || newContentInPlace; }
  bool operator==(const FileError&) const = default;
};

// The error of a failed system call: step, errno and the system's text for it.
FileError SystemError(FileError::Step step, int code);
