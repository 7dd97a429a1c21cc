#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "fixture_record.h"

// What the editor shows at one moment, read from its controls. The library writer and
// the record transfer work on this value, so neither touches a widget.
struct ChannelRowState {
  int16_t attribute = 0;     // selected position of Combo_att, -1 when none
  int16_t type = 0;          // selected position of Combo_type, -1 when none
  bool typeEnabled = false;  // Combo_type enabled
  QString onText;            // Text1
};

struct MacroState {
  int16_t checkValue = 0;  // Check2: 0 clear, 1 ticked, 2 grey
  QString channelText;     // Text3
  QString valueText;       // Text4
};

struct EditorSnapshot {
  QString name;              // Text2, as typed
  int16_t channelCount = 0;  // ChannelCount
  bool moveFixture = true;   // Option1, the record's MoveFixture
  bool ledFixture = false;   // Option2, the record's LedFixture
  std::array<ChannelRowState, kEditorChannels> rows{};
  std::array<MacroState, kEditorMacros> macros{};
};

// Which field of the editor or record could not be converted or shown, and the text
// or value at fault. The window turns it into a message.
struct FieldError {
  enum class Field {
    OnValue,       // Text1(index): ON value text outside 0..255
    Attribute,     // Combo_att(index): no attribute selected, or a stored value outside -1..42
    ChannelType,   // stored type outside -1..2
    MacroChannel,  // Text3(index)
    MacroValue,    // Text4(index)
    MacroEnabled,  // stored check box value outside 0..2
    Channels,      // stored channel count below 0
    Name,          // Text2: a line break in the name would split a library file line
  };
  Field field;
  int index = 0;  // channel row 0..41 or macro 0..2; 0 for Channels
  QString text;   // the offending text, or the stored value in decimal

  bool operator==(const FieldError&) const = default;
};

// Fills record from the editor state: name, count (lowered to 42), options, all 42
// rows and the three macros; the spare slots and Reserved are left alone. A name box
// that still shows what record's name field holds keeps that field's bytes. On the first
// text that has no byte form it returns the error and leaves record untouched.
std::optional<FieldError> StoreSnapshotToRecord(const EditorSnapshot& snapshot,
                                                FixtureDefinition& record);

// What the editor shows after loading record: the name without its leading and trailing
// spaces, the count limited to 42, MOVE only when LED is clear, every row's attribute,
// type, type drop-down state and ON value, the three macros, the numbers in decimal.
// Fields are taken in the order the editor shows them; at the first one the editor cannot
// show (a count below 0, an attribute outside -1..42, a type outside -1..2, a check box
// value outside 0..2) the error is returned and snapshot keeps what it held from there on.
std::optional<FieldError> RecordToSnapshot(const FixtureDefinition& record,
                                           EditorSnapshot& snapshot);

// The same into a fresh snapshot: the error, or the whole snapshot.
std::variant<EditorSnapshot, FieldError> RecordToSnapshot(const FixtureDefinition& record);

// Checks that the editor can show record: Channels not below 0, Attribute within -1..42,
// ChannelType within -1..2 and MacroEnabled within 0..2 for the editor's rows and macros.
std::optional<FieldError> ValidateRecord(const FixtureDefinition& record);

// The line naming a field error in the words of the program's messages (Chinese), for the
// window's message boxes and the command line alike. Only an attribute differs between a
// file and the editor: in a file a number out of range, in the editor nothing selected.
QString FieldErrorLine(const FieldError& error, bool fromFile);
