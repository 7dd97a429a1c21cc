#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

#include "file_error.h"

// How one save is carried out, decided once from what the target, its folder and its file
// system are, before anything is written.
struct WritePlan {
  enum class Strategy {
    Refuse,           // nothing is written; refusal says why
    WriteDevice,      // a character or block device, written as it is
    CreateByLink,     // a new file: prepared as a temporary file, then linked in (never
                      // replacing a file that appeared meanwhile)
    CreateByRename,   // a new file where there are no hard links (FAT, exFAT): a named
                      // temporary file renamed to the name, which is checked to be free
    ReplaceByRename,  // an existing file: the new one prepared beside it, renamed over it
    WriteInPlace,     // over the file itself; the overwritten bytes and the length are kept
                      // and put back on any failure
  };
  Strategy strategy = Strategy::Refuse;
  QString reason;                    // why this strategy, in words
  std::optional<FileError> refusal;  // for Refuse
  QByteArray target;                 // the file written, symbolic links followed
  QByteArray folder;                 // its folder
  QString fileSystem;                // the folder's file system, as FileSystemOf names it
  bool namedTemp = false;            // the temporary file has a name throughout
  // What the new file is given from the old one (rename strategies only).
  bool keepOwner = false;        // owner and group (only where they differ from ours)
  bool keepMode = false;         // permission bits
  QList<QByteArray> attributes;  // extended attributes copied, ACLs among them
  bool syncFolder = false;       // the folder is synced after the rename or link
  // The existing file as the plan found it (rename and in-place strategies): the new file
  // is given its owner, group and mode, and a Save copies what lies after the head.
  unsigned oldOwner = 0;
  unsigned oldGroup = 0;
  unsigned oldMode = 0;  // permission bits
  qint64 oldSize = 0;
};

QString StrategyName(WritePlan::Strategy strategy);  // "rename", "in place", ...

// Whether the write replaces the whole file or only its first bytes (the rest is kept).
enum class WriteKind { WholeFile, Head };

// The plan for writing newSize bytes to path. Reads only; changes nothing.
WritePlan PlanWrite(const QString& path, WriteKind kind, qint64 newSize);

// Replaces the whole content of the file at path with bytes, as PlanWrite decides:
//
// - A regular file (or a new one) is prepared beside it as a temporary file, every write
//   checked and synced, then put in its place by rename (by a link for a new file); the
//   folder is synced after. A power cut leaves the old or the new content. The new file
//   gets the old one's owner, group, mode and extended attributes (ACLs among them).
//   A new file is created with 0666: the umask and the folder's default ACL apply.
// - On FAT and exFAT, which keep no modes, owners, hard links or unnamed files, the
//   temporary file has a name throughout and nothing but the content is kept.
// - Where a rename could not keep what the file is (other hard links, an owner or group
//   this process cannot give, attributes it cannot set, a folder it may not change: not
//   writable, sticky, append-only or immutable), the content is written over the file in
//   place. The bytes it overwrites are kept first; on any failure they and the old length
//   are put back, and only when that fails too is the error marked damaged.
// - A device is written directly. A named pipe or socket, an append-only or immutable
//   file, a folder as the path and a name that is not valid UTF-8 are refused at once.
// Temporary files are named ".vareklib-XXXXXX" beside the target (only for the moment of
// the rename where the file system has unnamed files) and are removed on every failure.
std::optional<FileError> ReplaceFileContents(const QString& path, QByteArrayView bytes);

// The same for the first bytes of the file only: whatever an existing regular file holds
// after them stays as it was. The kept part is copied in pieces of 64 KiB (holes stay
// holes), or left where it is when writing in place, so memory does not grow with the
// file.
std::optional<FileError> ReplaceFileHead(const QString& path, QByteArrayView head);
