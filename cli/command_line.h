#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <vector>

#include "fixture_search.h"

// The program's command line. Everything but opening the window runs on a core
// application without a display.

// Exit statuses of the commands that make files.
inline constexpr int kExitDone = 0;     // every file written (or the listing shown)
inline constexpr int kExitRefused = 1;  // a source or target refused; nothing written for it
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

struct CommandLineRequest {
  enum class Action { Window, Make, MakeAll, List, Help, Version, Usage };
  Action action = Action::Window;
  QString file;          // Window: the file to open, may be empty
  QString output;        // Make: the library file to write
  QString folder;        // MakeAll: where the library files go
  QStringList sources;   // Make (one), MakeAll (one or more)
  QString mode;          // Make: the fixture file's mode, may be empty
  bool replace = false;  // MakeAll: files of the same name already in the folder are replaced
  QStringList words;     // List: the search words, may be empty
  QString usageError;    // Usage: what is wrong, in Chinese
};

// arguments as main receives them, the program's name first.
CommandLineRequest ParseCommandLine(const QStringList& arguments);

struct CommandStreams {
  QTextStream& out;
  QTextStream& err;
  bool terminal = false;  // err is a terminal: progress is shown on it
};

// Sets up the memory allocator for a command that runs and ends: memory freed between
// one source and the next is kept for the next instead of being handed back to the
// system and asked for again, page by page. Called once, before RunCommand, by a process
// that runs a command and exits; never for the window, which lives long.
void KeepFreedMemoryForCommands();

// Runs every action but Window; returns the exit status. installed is what List searches.
int RunCommand(const CommandLineRequest& request, const std::vector<InstalledFixture>& installed,
               CommandStreams streams);

// The name --make-all gives a source's library file: the fixture name (as Make proposes
// it) with ".r20", each character that a FAT stick cannot hold in a name ('/', '\\', ':',
// '*', '?', '"', '<', '>', '|', control characters) as '_', blanks and dots at the end
// dropped; "User" when nothing is left.
QString LibraryFileNameFor(const QString& nameBoxText);
