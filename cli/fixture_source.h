#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

#include "catalogue_mapping.h"
#include "editor_snapshot.h"
#include "foreign_fixture.h"

// Any file a library file can be made from, read into what the editor would show: a
// definition file (.set) as Open shows it, a library file (.r20) read back, a QLC+ (.qxf)
// or GDTF (.gdtf) fixture file in one of its modes as the import window's Apply shows it.

enum class SourceKind { Definition, Library, Qxf, Gdtf, Unknown };

// By the name's suffix, case ignored.
SourceKind SourceKindOf(const QString& path);

// Why a source gave no editor state: what is wrong, in Chinese, naming the line or field
// where there is one.
struct SourceError {
  QString text;
};

// A mode places every channel when it fits the editor and no channel is left unplaced.
bool PlacesEveryChannel(const MappedFixture& mapped);
int UnplacedChannels(const MappedFixture& mapped);

// The editor state for path. modeName chooses a fixture file's mode by its name (exact,
// else ignoring case); without one the first mode that places every channel is taken.
std::variant<EditorSnapshot, SourceError> ReadSource(const QString& path,
                                                     const QString& modeName = {});

// The editor state of mode modeIndex of a read fixture file, as Apply shows it.
EditorSnapshot ImportedSnapshot(const MappedFixture& mapped);

// A library file as the import window shows a fixture: one mode, "Library file", whose
// channels are named by their attributes, already mapped (every channel where the file
// puts it). The window's Apply then fills the editor as for any import.
ForeignFixture LibraryAsForeign(const EditorSnapshot& snapshot, const QString& path);
MappedFixture LibraryAsMapped(const EditorSnapshot& snapshot);
