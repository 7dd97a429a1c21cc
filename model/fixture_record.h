#pragma once

#include <array>
#include <cstdint>

#include "catalogue.h"

inline constexpr int kEditorChannels = 42;  // channel rows 0..41 in the editor
inline constexpr int kEditorMacros = 3;     // lamp on, lamp off, reset
inline constexpr int kMacroSlots = 6;
inline constexpr int kNameBytes = 30;
inline constexpr int kReservedBytes = 1990;

// One fixture definition in the fixed layout of a *.set file. The name is kept as the
// 30 bytes of the file (system code page, space-filled) so that whatever an opened file
// held goes back to it unchanged; NameToField/FieldToName convert at the editor's edge.
struct FixtureDefinition {
  std::array<char, kNameBytes> Name{};
  int16_t Channels = 0;
  int16_t MoveFixture = 0;  // -1 set, 0 clear
  int16_t LedFixture = 0;   // -1 set, 0 clear
  std::array<int16_t, kAttributeSlots> Attribute{};    // 0..42, -1 none selected
  std::array<int16_t, kAttributeSlots> ChannelType{};  // 0..2, -1 none selected
  std::array<int16_t, kAttributeSlots> TypeEnabled{};  // -1 true, 0 false
  std::array<uint8_t, kAttributeSlots> OnValue{};
  std::array<uint8_t, kMacroSlots> MacroChannel{};
  std::array<uint8_t, kMacroSlots> MacroValue{};
  std::array<int16_t, kMacroSlots> MacroEnabled{};  // check box value 0, 1 or 2
  std::array<uint8_t, kReservedBytes> Reserved{};

  bool operator==(const FixtureDefinition&) const = default;
};

// Clears what the editor shows (channels 0..41, macros 0..2, name, count, MOVE
// selected). Slots 42 and 43, macro slots 3..5 and Reserved keep what they held.
void ClearRecord(FixtureDefinition& record);

// The program-wide staging record for Save, Open and Reset; zero-filled at start.
extern FixtureDefinition FixtureRecord;

// The number of channel rows in use, 0..42; 0 at start.
extern int16_t ChannelCount;
