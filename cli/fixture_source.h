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

// A definition file is the editor's own; every other kind is read through the import
// service's registry of formats (fixture files, library files).
enum class SourceKind { Definition, Imported, Unknown };

// By the name's suffix, case ignored.
SourceKind SourceKindOf(const QString& path);

// "不认识的文件类型（可用 .set、.qxf、.gdtf、.r20）": the kinds named from the registry.
QString UnknownSourceText();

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

// The editor state of a mapped mode, as Apply shows it.
EditorSnapshot ImportedSnapshot(const MappedFixture& mapped);
