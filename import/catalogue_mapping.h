#pragma once

#include <QString>
#include <span>
#include <string_view>
#include <vector>

#include "fixture_record.h"
#include "foreign_fixture.h"

// How one channel of a foreign fixture lands on the catalogue. The rules are data: one
// table (kMappingRules in catalogue_mapping.cpp), tried top to bottom, each with the
// reason it holds. A reader for another format adds its own keys to the same table.

// What a rule looks at.
enum class RuleKey {
  Preset,     // the channel's preset key starts with the pattern
  GroupName,  // the group equals the pattern's part before '|', the name holds a word after it
  Group,      // the group equals the pattern
  Colour,     // the colour the file names for an intensity channel
  Function,   // the reader's neutral function (pattern ignored; see function)
  Attribute,  // the channel's preset key equals the pattern; "X*" starts with X, "*X" ends with X
};

// A rule's first row that sends the channel to "(Null)": it does nothing the console drives.
inline constexpr int16_t kNullRow = -1;

struct MappingRule {
  std::string_view format;  // "QLC+", "GDTF", or empty for every format
  RuleKey key;
  std::string_view pattern;  // compared case-insensitively
  ForeignFunction function;  // for RuleKey::Function
  // Catalogue rows taken in turn: a first wheel lands on the first, a second wheel on the
  // second; when all are taken the channel goes to the next free neutral row. Empty
  // (all zero) means a neutral row at once; kNullRow first means "(Null)".
  std::array<int16_t, 2> rows;
  std::string_view why;
};

// The table itself, for the window's and the tests' eyes.
std::span<const MappingRule> MappingRules();

// The 21 catalogue rows without a fixed meaning, in the order they are handed out.
std::span<const int16_t> NeutralRows();

// One channel of the chosen mode as it will stand in the editor.
struct MappedChannel {
  int dmx = 0;            // 1-based DMX number within the mode
  QString name;           // the file's channel name
  int16_t attribute = 0;  // catalogue row
  int16_t type = 0;       // type index
  uint8_t onValue = 0;
  bool typeEnabled = false;
  QString note;  // where a person should look; empty when nothing to say
  enum class Placement { Named, Neutral, Null, Unplaced };
  Placement placement = Placement::Named;
};

struct MappedMacro {
  bool found = false;
  int channel = 0;  // DMX number in the mode
  int value = 0;    // middle of the capability's range
  QString source;   // the capability text it came from
};

struct MappedFixture {
  QString proposedName;  // 8 characters at most
  bool move = false;     // MOVE fixture (moving heads and scanners), else LED
  std::vector<MappedChannel> channels;
  std::array<MappedMacro, kEditorMacros> macros{};  // lamp on, lamp off, reset
  bool fits = true;                                 // at most 42 channels: the editor can show it
  // Channels of the mode left on "(Null)" because no row was free: the console will not
  // control them. The window says so before Apply.
  int unplacedChannels = 0;
  bool placesEvery = true;  // fits, and every channel has a row
  QString resetNote;        // said when RESET had to take a partial reset
};

// Maps mode modeIndex of fixture. Never fails: what cannot be placed is noted per channel.
MappedFixture MapMode(const ForeignFixture& fixture, int modeIndex);

// The editor's record for a mapped fixture: name, count, MOVE/LED, channel rows 0..41
// and the three macros, every other field as ClearRecord leaves it. Rows past 42 are
// dropped (the window does not offer such modes).
void FillRecord(const MappedFixture& mapped, FixtureDefinition& record);

// Up to 8 upper-case letters and digits from the model name: "MAC 250 Wash" gives
// "MAC250WA". A model without any gives the maker's; neither gives "FIXTURE".
QString ProposedName(const QString& maker, const QString& model);

// The name proposed for a fixture: the file's own short name cut to 8 characters where it
// has one (GDTF's ShortName is what its maker calls it on a console), else ProposedName.
QString ProposedNameFor(const ForeignFixture& fixture);
