#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <variant>

#include "editor_snapshot.h"
#include "file_error.h"

// Why a file command did not complete: a field the file cannot hold, or the file.
using CommandError = std::variant<FieldError, FileError>;

// Writes text over line from the 1-based column on, replacing at most width characters
// (width < 0 means no width limit) and never past the line's end. The line never grows
// or shrinks; characters not covered keep their value. A column outside the line
// changes nothing.
QString OverlayAt(QString line, int column, int width, QStringView text);

// The whole file as text: every line followed by "\r\n" (the last line is the final
// empty line). Fails on a negative channel count, on a name holding a line break (CR or
// LF: it would cut the DEVICE and NAME lines in two), and on the first channel row or
// enabled macro, in writing order, whose text has no byte form or whose attribute is not
// a catalogue row. A count above 42 is treated as 42.
std::variant<QString, FieldError> ComposeLibraryText(const EditorSnapshot& snapshot);

// The text in the system code page, no byte-order mark.
QByteArray EncodeLibraryText(const QString& text);

// Composes, encodes, then replaces the file at path as a whole (ReplaceFileContents).
// Nothing is created or changed on any error: a FieldError names the editor field whose
// text has no byte form, a FileError the step of the write that failed.
std::optional<CommandError> WriteLibraryFile(const QString& path, const EditorSnapshot& snapshot);
