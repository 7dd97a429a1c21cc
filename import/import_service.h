#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <variant>

#include "catalogue_mapping.h"
#include "foreign_fixture.h"

// The one way into fixture files from elsewhere. Every format the program imports is a
// row of ForeignFormats(): which file names it takes, how the file dialog names it, how a
// list of installed fixtures gets maker and model cheaply, and the reader. A window asks
// these functions and never looks at a suffix itself, so a new format is a reader and a
// row. The console's own library files (*.r20) are a row too: read back, they are one
// mode whose channels already stand where the file puts them.

// Maker and model as a list of installed fixtures shows them, and the fixture type the
// list also searches; empty texts when unknown.
struct ForeignHeader {
  QString maker;
  QString model;
  QString type;  // the file's own type text ("Smoke", "Moving Head"), where it gives one
};

// A file read, and how its modes land in the editor.
struct ImportedFile {
  ForeignFixture fixture;
  // One a mode, where the file itself says where every channel goes (a library file);
  // empty where the catalogue mapping decides (MapImportedMode).
  std::vector<MappedFixture> placed;
};

struct ForeignFormat {
  QString name;          // the format's name as ForeignFixture::format gives it ("QLC+")
  QStringList suffixes;  // lower case, without the dot ("qxf"); compared ignoring case
  QString filterText;    // what the file dialog calls these files
  // Installed fixture folders hold files of this format: the import window lists them.
  bool listed = true;
  // Maker and model from the path alone, no file opened: the list is shown at once.
  // root is the folder being listed (a file straight inside it has no maker folder).
  ForeignHeader (*headerFromPath)(const QString& path, const QString& root);
  // Maker and model from the file itself, reading as little of it as it can.
  ForeignHeader (*readHeader)(const QString& path, ImportStop stop);
  // The whole file, every budget checked. stop may be nullptr.
  std::variant<ImportedFile, ForeignReadError> (*read)(const QString& path, ImportStop stop);
};

// Every importable format, in the order the dialog lists them.
std::span<const ForeignFormat> ForeignFormats();

// The format that reads path, by its suffix; nullptr when none does.
const ForeignFormat* FormatForPath(const QString& path);

// True when a format reads files of this name (a dropped file, a listed one).
bool IsImportable(const QString& path);

// Patterns for listing installed fixture folders ("*.qxf", "*.gdtf"), as QDir and
// QDirIterator take them: the listed formats only.
QStringList ImportNamePatterns();

// The file dialog's filter in the program's "text|pattern;pattern" form: one line for
// every importable file, then one a format.
QString ImportDialogFilter();

// Maker and model for the list before any file is opened (see headerFromPath).
ForeignHeader ForeignHeaderFromPath(const QString& path, const QString& root);

// Maker and model read from the file; empty texts when it cannot tell or was stopped.
ForeignHeader ReadForeignHeader(const QString& path, ImportStop stop = nullptr);

// The budgets of foreign_fixture.h every format shares, counted over what the modes list;
// the reason in Chinese when the fixture passes one. ReadForeignFile applies them; a
// caller that reads from memory applies them itself before mapping.
std::optional<ForeignReadError> ImportBudgetExceeded(const ForeignFixture& fixture);

// Reads a fixture file of any importable format. A file no format takes, a file over a
// limit or a budget, or a read abandoned through stop (error.stopped) is refused with a
// message in Chinese saying why.
std::variant<ImportedFile, ForeignReadError> ReadImportFile(const QString& path,
                                                            ImportStop stop = nullptr);

// Mode modeIndex of a read file as it lands in the editor: where the file placed it, else
// through the catalogue mapping (MapMode).
MappedFixture MapImportedMode(const ImportedFile& file, int modeIndex);

// ReadImportFile's fixture alone.
std::variant<ForeignFixture, ForeignReadError> ReadForeignFile(const QString& path,
                                                               ImportStop stop = nullptr);
