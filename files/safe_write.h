#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "file_error.h"
#include "file_system.h"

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

// What the system says of a target, its folder, its file system and the saving process:
// every value the plan depends on, gathered in one go (GatherWriteFacts), so that the
// decision (DecideWrite) is a pure function of them and can be tested as a table.
struct WriteFacts {
  // The path: a refusal when the name cannot be given to the system or its symbolic links
  // lead nowhere; otherwise the file written, links followed, its folder and last name.
  std::optional<FileError> pathError;
  QString pathErrorReason;
  QByteArray target;
  QByteArray folder;
  QString name;  // the last part of target, as the user reads it
  bool named = false;  // something stands under the path given (a link to nothing too)

  // The folder and its file system.
  int folderStatError = 0;  // 0, or the errno of statx on the folder
  FileSystemTraits fileSystem;
  int folderWriteError = 0;  // faccessat(W_OK | X_OK): 0 or the errno
  bool folderReadable = true;
  bool folderAppendOnly = false;  // chattr +a
  bool procFd = true;             // /proc/self/fd can be reached (to link an unnamed file)

  // The file itself (without following a link: it is the end of the links).
  int statError = 0;  // 0, or the errno of statx (ENOENT: no such file yet)
  unsigned type = 0;  // S_IFMT bits
  unsigned mode = 0;  // permission bits
  unsigned owner = 0;
  unsigned group = 0;
  unsigned links = 1;  // hard links
  qint64 size = 0;
  quint64 device = 0;  // with inode, names the journal of an unfinished write in place
  quint64 inode = 0;
  int writeError = 0;  // faccessat(W_OK): 0 or the errno (EPERM: immutable)
  bool readable = true;
  bool appendOnly = false;
  int attributesError = 0;       // 0, or the errno of listing the extended attributes
  QList<QByteArray> attributes;  // their names, ACLs among them

  // Who saves.
  unsigned uid = 0;
  unsigned gid = 0;
  bool inFileGroup = true;  // the file's group is the saver's or one of its groups
  Privileges privileges;    // asked only where they decide: another's file, or an attribute
                            // an ordinary process cannot set
};

// Gathers the facts of path. Reads only; changes nothing.
WriteFacts GatherWriteFacts(const QString& path);

// The plan for writing newSize bytes from the facts alone.
WritePlan DecideWrite(const WriteFacts& facts, WriteKind kind, qint64 newSize);

// The plan for writing newSize bytes to path: DecideWrite(GatherWriteFacts(path)).
WritePlan PlanWrite(const QString& path, WriteKind kind, qint64 newSize);

// The first character of name that a file system with these rules cannot hold, or an
// empty string when it holds the whole name.
QString CharacterNotHeld(const QString& name, NameRules rules);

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
// Temporary files are named ".vareklib-NAME-N" beside the target NAME (a hash of the name
// where it is long or not plain ASCII; N the first of 0 to 7 not taken, six random letters
// where all are), and have a name only for the moment of the rename where the file system
// has unnamed files. They are removed on every failure; one left by a save that was killed
// is removed by the next save of the same target, unless a living save holds it. That save
// looks the numbered names up, from 0 until one is free; the first save of a target in a
// run reads the whole folder for them instead, and so also finds those behind a free
// number or with random letters.
std::optional<FileError> ReplaceFileContents(const QString& path, QByteArrayView bytes);

// One file of a batch (WriteFiles).
struct BatchFile {
  QString path;
  QByteArray bytes;
  bool mayReplace = false;  // an existing file there is replaced; else it is refused
};

// Writes several whole files as ReplaceFileContents writes each, with the durability made
// once for all: every new content is prepared as a temporary file beside its target, all
// of them are synced together (one syncfs of the file system; through FUSE, or when that
// fails, each file on its own), then each is put in place by rename or link, and each
// folder is synced once after. A target is still replaced at once, never seen half
// written, and a power cut leaves it old or new. A file that already exists is refused
// with EEXIST unless mayReplace; one that must be written in place (see above), or a
// device, is written on its own. One result a file, in order: nothing, or why that file
// was not written (its temporary file removed). Each folder is read for the targets'
// leftovers once for the whole batch.
std::vector<std::optional<FileError>> WriteFiles(std::span<const BatchFile> files);

// The same batch in two steps, so that writing the new contents can go along with making
// them: Add prepares one file from any thread, as soon as its content is known (planned,
// and its temporary file written where it is put in place by rename or link); Drop
// forgets one added file, its temporary file removed; Finish syncs the rest together and
// puts them in place as WriteFiles does. At most 128 files wait as temporary files at
// once (each holds a descriptor); the others are written when Finish comes. A batch not
// finished leaves nothing behind.
class FileBatch {
 public:
  explicit FileBatch(size_t count);  // files are numbered 0 to count - 1
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Each number once, from any thread. Whether something stood under the file's path
  // when it was looked at: a file, a folder, or a link, even one to nothing.
  bool Add(size_t index, BatchFile file);
  // Before Finish, on the thread that calls it.
  void Drop(size_t index);
  // One result a number, as WriteFiles gives them; nothing for one not added or dropped.
  std::vector<std::optional<FileError>> Finish();

 private:
  struct Slot;
  struct Shared;
  std::vector<Slot> slots_;
  std::unique_ptr<Shared> shared_;
};

// The same for the first bytes of the file only: whatever an existing regular file holds
// after them stays as it was. The kept part is copied in pieces of 64 KiB (holes stay
// holes), or left where it is when writing in place, so memory does not grow with the
// file.
std::optional<FileError> ReplaceFileHead(const QString& path, QByteArrayView head);

// An in-place write that did not finish (the program was killed, the machine stopped) and
// left the file holding neither its old content nor the new one whole. The old bytes and
// the new ones were kept in a journal until the write was on the disk.
struct UnfinishedWrite {
  QString path;
  QString journal;
  qint64 oldSize = 0;
  qint64 newSize = 0;
  QByteArray oldBytes;  // the first bytes of the old content, up to the old length or
                        // what the write changed
  QByteArray newBytes;  // the bytes the write was putting at the start of the file
};

// The unfinished in-place write of the file at path, if there is one. A journal whose
// file holds the old or the new content whole is removed here: nothing is left to ask.
std::optional<UnfinishedWrite> FindUnfinishedWrite(const QString& path);

// Puts the old content back, or finishes the new one, and removes the journal.
std::optional<FileError> FinishUnfinishedWrite(const UnfinishedWrite& write, bool keepNew);

// Where the journals of in-place writes are kept: by default
// $XDG_STATE_HOME/VarekLib/unfinished (~/.local/state/...). Tests point it elsewhere.
// Where that folder cannot be written, the journal is kept hidden beside the file
// (".NAME.vareklib-old"); where neither can be, a write in place over a file that is not
// empty is refused (Step::CreateTemp) rather than made without a way back.
void SetJournalFolder(const QString& folder);
