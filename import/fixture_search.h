#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "foreign_fixture.h"

// The installed fixture files as the import window and the command line's --list find
// them: the folders walked, each file's maker, model and type, and the one search rule
// both use.

// One installed fixture file as the list shows and searches it.
struct InstalledFixture {
  QString path;
  QString maker;
  QString model;
  QString type;    // the file's fixture type ("Smoke"), empty until the file is read
  // Maker, model and type as one run of lower-case letters and digits, blanks and
  // punctuation left out ("claypakysharpymovinghead"); bit i of wordStarts is set where a
  // word begins at i (i < 64); the type's words begin at typeAt.
  QString folded;
  quint64 wordStarts = 0;
  int16_t typeAt = 0;
  bool users = false;      // found in one of the user's folders
  bool usersCopy = false;  // the user's copy of an installed fixture, shown in its place
};

// Every definition file below the folders, maker and model taken from the file names (the
// maker's folder, the file name without the maker), sorted, a user's copy of an installed
// fixture in its place. No file is opened. Every folder after the first counts as the
// user's. stop, checked per file, ends the walk early.
std::vector<InstalledFixture> ListInstalledFixtures(const QStringList& folders,
                                                    const std::atomic_bool* stop = nullptr);

// The same, a folder at a time: appends what folder holds to out, unsorted; progress() is
// called every few hundred files.
void ListFolder(const QString& folder, bool users, std::vector<InstalledFixture>& out,
                const std::atomic_bool* stop, const std::function<void()>& progress);

// Sorted by maker and model, a user's copy of an installed fixture in the installed one's
// place (marked usersCopy).
void ArrangeInstalled(std::vector<InstalledFixture>& list);

// Maker, model and type from the head of fixture's file, where it gives them; the search
// text folded again.
void ReadOwnNames(InstalledFixture& fixture, ImportStop stop = nullptr);

// Folds fixture's maker, model and type into its search text (InstalledFixture::folded).
void FoldForSearch(InstalledFixture& fixture);

// Lower-case letters and digits, every other run of characters one blank: what a query
// is searched as ("MAC-700, Profile" is "mac 700 profile").
QString FoldSearchText(QStringView text);

// The rows of installed that match query, best first: every word of the query is found
// ignoring case, blanks and punctuation ("MAC700" finds "MAC 700"); a word of four letters
// or more that is found nowhere may be one typo off a word ("martn"); words that start a
// maker's or model's word rank above those inside one; the type's words count too, with
// what people call them ("fog" finds smoke machines and hazers).
struct FixtureSearch {
  std::vector<int> rows;  // indexes into installed, best first
  QStringList nearWords;  // query words found only one typo off
};
// within, when given, holds the rows to look through (those of a query this one extends).
FixtureSearch SearchFixtures(const std::vector<InstalledFixture>& installed, const QString& query,
                             const std::vector<int>* within = nullptr);
