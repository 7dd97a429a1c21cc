#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <variant>

#include "editor_snapshot.h"
#include "file_error.h"

// Reading a library file (*.r20) back into what the editor shows. The file is read by
// its column layout, section by section: DEVICE, NAME, TYPE and MIRROR, the optional
// patching block and DMX limits, the channel lines between "DMX" and "END", the optional
// text and attribute sections, then the macros. Blank lines, comment lines (";" first)
// and blanks at a line's end may stand anywhere; the free text of the patching, text and
// attribute sections is passed over. Whatever the editor could not make again exactly
// (another mirror line, output level, curve, limit, a line the writer never writes) is
// refused, so a file read back and made again says what it said.

// Past this a file is no library file: one with 42 channels and every macro is 12 KB.
inline constexpr qint64 kLibraryMaxBytes = 1024 * 1024;

// Why a library file was refused: the line, what it should hold, what it holds.
struct LibraryReadError {
  qint64 line = 0;   // 1-based; 0 when the fault is not one line's (size, encoding)
  QString expected;  // in Chinese: what the line should hold
  QString found;     // the line as read, or empty

  // "第 12 行：应为 DMX，读到 “DMZ”"
  QString Describe() const;
  bool operator==(const LibraryReadError&) const = default;
};

// The editor state a library file gives: the name as the NAME and DEVICE lines hold it
// (a blank name as one space, which makes the same lines), the channel count, MOVE for
// the moving-head mirror line and LED for the other, each channel row's attribute from
// its bank, fader group and name, its type from the type letter where the attribute has
// a type to choose (else the attribute's default), its ON value (the attribute's default
// for the fine channels, whose lines carry none), and the macros the file holds, ticked.
// Rows without a line are "(Null)", as after Reset. Composing the result gives the
// file's lines again, apart from blanks, comments and the free text of the sections.
std::variant<EditorSnapshot, LibraryReadError> ReadLibraryText(QStringView text);

// The file's bytes as text: UTF-8 (a leading byte-order mark dropped) where they are
// valid UTF-8, else GB18030, the code page of files made on legacy Chinese systems.
QString DecodeLibraryBytes(QByteArrayView bytes);

std::variant<EditorSnapshot, LibraryReadError> ReadLibraryBytes(QByteArrayView bytes);

// A file, read without waiting on a pipe or device (ReadFileHead); larger than
// kLibraryMaxBytes is refused before anything is parsed.
std::variant<EditorSnapshot, LibraryReadError, FileError> ReadLibraryFile(const QString& path);

// The record the editor would store for a library file, for the Open and import paths:
// StoreSnapshotToRecord over a cleared record.
FixtureDefinition LibraryRecord(const EditorSnapshot& snapshot);
