/*
 * Builds every catalogue column at compile time from one row table, in attribute-index order.
 * BuildCatalogue copies each row into CatalogueTables and turns its booleans into kTrue or kFalse.
 * Each row also gets a 64-character channel-line template: Fields gives the row's bank, fader
 * group, letters and library name, and BuildTemplate places them at fixed 1-based columns. Rows
 * 0..22 are listed by hand, and rows 23..42 are derived from a bank and A/B pattern. TypeNames and
 * TypeLetter map a type index to its display name and its library-file letter.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The fixed catalogue of the 43 attributes a DMX channel can carry, plus the three
// channel type names. Every table has 44 slots; rows 0..42 are filled and slot 43
// keeps the empty value of its column (empty text, 0, false). Built at compile time,
// so it is complete before any window exists and can never be written.

inline constexpr int kAttributeSlots = 44;
// The build loops stop here, so slot 43 of every column keeps the value-initialized empty value.
inline constexpr int kAttributeRows = 43;  // indexes 0..42 appear in the lists
inline constexpr int kTypeSlots = 4;
inline constexpr int kTypeRows = 3;
// BuildTemplate writes up to column 64 (its last '0'), so each template uses the whole length.
inline constexpr int kTemplateLength = 64;

// Attribute indexes the library writer treats specially.
inline constexpr int16_t kAttrNull = 0;
// These match the row order of kRows and Fields: row 1 is "Dimmer", rows 5..8 are Pan, Pan-fine,
// Tilt and Tilt-fine.
inline constexpr int16_t kAttrDimmer = 1;
inline constexpr int16_t kAttrPan = 5;
inline constexpr int16_t kAttrPanFine = 6;
inline constexpr int16_t kAttrTilt = 7;
inline constexpr int16_t kAttrTiltFine = 8;

// 16-bit booleans as the record and the catalogue hold them.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

// Each column is indexed by attribute index, so AttributeNames[i], MoveOnValue[i] and
// ChannelTemplates[i] all describe the same row i.
struct CatalogueTables {
  std::array<std::string_view, kAttributeSlots> AttributeNames;    // 19 characters each
  std::array<std::string_view, kAttributeSlots> AttributeHelp;     // shown in Label1
  std::array<int16_t, kAttributeSlots> MoveDefaultType;            // type index
  std::array<int16_t, kAttributeSlots> LedDefaultType;             // type index
  std::array<int16_t, kAttributeSlots> TypeSelectable;             // -1 true, 0 false
  // A byte per row, taken from the row table's moveOn entry; for example Dimmer 255 and Pan 128.
  std::array<uint8_t, kAttributeSlots> MoveOnValue;
  // Differs from MoveOnValue only where the row table says so: Shutter 255 against 0, and Yellow,
  // Cyan and Magenta 0 against 255.
  std::array<uint8_t, kAttributeSlots> LedOnValue;
  std::array<int16_t, kAttributeSlots> OnValueEditable;            // -1 true, 0 false
  std::array<std::string_view, kAttributeSlots> ChannelTemplates;  // 64 characters each
};

namespace catalogue_detail {
// One row's worth of template fields; the template is built from these to the column
// layout of the library file's channel lines.
struct TemplateFields {
  // Printed left-aligned from column 1; 0 prints "0".
  int bank;
  // Printed right-aligned so that its last digit is in column 6; 61 fills columns 5 and 6.
  int faderGroup;
  // Goes to column 10.
  char typeLetter;
  // Goes to column 30.
  char attributeLetter;
  // Written between double quotes starting at column 38.
  std::string_view libraryName;
};

// Writes value in decimal with no leading zeros; value must be 0..9999 to fit digits[4]. The
// do-while makes 0 write "0". Left-aligned puts the first digit at lastColumn; otherwise the last
// digit lands there. Example: 61 right-aligned at 6 gives count 2 and first 5, so '6' goes in
// column 5 and '1' in column 6.
constexpr void PutNumber(std::array<char, kTemplateLength>& line, int lastColumn, int value,
                         bool leftAligned) {
  char digits[4] = {};
  int count = 0;
  do {
    // Digits are gathered least significant first.
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  // Columns are 1-based.
  int first = leftAligned ? lastColumn : lastColumn - count + 1;
  // The digits are read back from the end, so they come out most significant first.
  for (int k = 0; k < count; ++k) line[first - 1 + k] = digits[count - 1 - k];
}

constexpr std::array<char, kTemplateLength> BuildTemplate(const TemplateFields& f) {
  // Value-initialized and then filled with spaces, so every column not written below is a blank.
  std::array<char, kTemplateLength> line{};
  for (char& c : line) c = ' ';
  PutNumber(line, 1, f.bank, true);         // bank from column 1
  PutNumber(line, 6, f.faderGroup, false);  // fader group ends in column 6
  line[10 - 1] = f.typeLetter;
  line[19 - 1] = '1';
  line[20 - 1] = '0';
  line[21 - 1] = '0';
  line[25 - 1] = '1';
  line[26 - 1] = 'N';
  line[30 - 1] = f.attributeLetter;
  line[34 - 1] = '1';
  // The opening quote goes at 38 and the closing quote right after the name. "Dimmer" puts quotes
  // at 38 and 45; a 9-character name such as "Tilt Fine" ends at 48. A name must stay at most 14
  // characters so that its quote falls before the '0' at column 54.
  int column = 38;
  line[column++ - 1] = '"';
  for (char c : f.libraryName) line[column++ - 1] = c;
  line[column - 1] = '"';
  line[54 - 1] = '0';
  line[59 - 1] = '0';
  line[64 - 1] = '0';
  return line;
}

// Library names for rows 23..42, two per bank 11..20.
constexpr std::string_view kSlotNames[20] = {
    "11-A", "11-B", "12-A", "12-B", "13-A", "13-B", "14-A", "14-B", "15-A", "15-B",
    "16-A", "16-B", "17-A", "17-B", "18-A", "18-B", "19-A", "19-B", "20-A", "20-B"};

// Valid for index 0..42 only; a larger index would run past kSlotNames.
constexpr TemplateFields Fields(int index) {
  // Rows 0..22 in attribute-index order. Rows with bank 0 and group 0 (Null, Pan Fine, Tilt Fine)
  // print "0" in column 1 and column 6.
  constexpr TemplateFields kNamed[23] = {
      {0, 0, 'I', '0', "Null"},      {1, 1, 'H', 'H', "Dimmer"},    {1, 61, 'I', '0', "01-B"},
      {2, 1, 'L', 'G', "Iris"},      {2, 61, 'L', 'O', "Shutter"},  {3, 61, 's', 'E', "Pan"},
      {0, 0, 'L', 'E', "Pan Fine"},  {3, 1, 's', 'F', "Tilt"},      {0, 0, 'L', 'F', "Tilt Fine"},
      {4, 1, 'I', 'A', "Color1"},    {4, 61, 'I', 'N', "Color2"},   {5, 1, 'I', 'Q', "Zoom"},
      {5, 61, 'I', 'L', "Focus"},    {6, 1, 'I', 'I', "Gobo1"},     {6, 61, 'I', 'J', "Gobo2"},
      {7, 1, 'L', 'K', "Gobo1 Rot"}, {7, 61, 'L', 'M', "Gobo2 Rot"}, {8, 1, 'I', '0', "P/T Speed"},
      {8, 61, 'I', '0', "FX Speed"}, {9, 1, 'I', 'P', "Prism"},     {9, 61, 'L', 'D', "Yellow"},
      {10, 1, 'L', 'B', "Cyan"},     {10, 61, 'L', 'C', "Magenta"}};
  if (index < 23) return kNamed[index];
  // Each bank k holds two rows: the even offset (A) takes fader group 1 and the odd one (B) takes
  // 61. Index 24 gives k 0 and lower true, so bank 11, group 61, "11-B". Index 42 gives bank 20,
  // group 61, "20-B".
  const int k = (index - 23) / 2;
  const bool lower = (index - 23) % 2 == 1;
  return {11 + k, lower ? 61 : 1, 'I', '0', kSlotNames[index - 23]};
}

// The templates are plain character arrays with no terminating NUL.
constexpr std::array<std::array<char, kTemplateLength>, kAttributeRows> BuildTemplates() {
  std::array<std::array<char, kTemplateLength>, kAttributeRows> all{};
  for (int i = 0; i < kAttributeRows; ++i) all[i] = BuildTemplate(Fields(i));
  return all;
}

// The views stored in ChannelTemplates point into this array, so it needs static storage for them
// to stay valid.
inline constexpr auto kTemplateText = BuildTemplates();

constexpr CatalogueTables BuildCatalogue() {
  // name, help, MOVE type, LED type, type selectable, MOVE ON, LED ON, ON editable
  struct Row {
    std::string_view name, help;
    int16_t moveType, ledType;
    bool typeSelectable;
    uint8_t moveOn, ledOn;
    bool onEditable;
  };
  // Row i is attribute index i; names are padded with spaces to 19 characters.
  constexpr Row kRows[kAttributeRows] = {
      {"(Null)             ", "  Make Library File (*.R20)", 0, 0, false, 0, 0, false},
      {"Dimmer             ", "  Dimmer   : Control by [ A-Wheel ] of [ Attribute Key1 ]", 2, 2, false, 255, 255, true},
      {"01-B               ", "  01-B     : Control by [ B-Wheel ] of [ Attribute Key1 ]", 0, 0, true, 0, 0, true},
      {"Iris               ", "  Iris     : Control by [ A-Wheel ] of [ Attribute Key2 ]", 1, 1, true, 0, 0, true},
      {"Shutter            ", "  Shutter  : Control by [ B-Wheel ] of [ Attribute Key2 ]", 0, 2, true, 255, 0, true},
      {"Pan                ", "  Pan      : Control by [ A-Wheel ] of [ Attribute Key3 ]", 1, 1, false, 128, 128, false},
      {"Pan-fine           ", "  Pan-fine", 1, 1, false, 128, 128, false},
      {"Tilt               ", "  Tilt     : Control by [ B-Wheel ] of [ Attribute Key3 ]", 1, 1, false, 128, 128, false},
      {"Tilt-fine          ", "  Tilt-fine", 1, 1, false, 128, 128, false},
      {"Color-A            ", "  Color-A ; Control by [ A-Wheel ] of [ Attribute Key4 ]", 0, 0, true, 0, 0, true},
      {"Color-B            ", "  Color-B : Control by [ B-Wheel ] of [ Attribute Key4 ]", 0, 0, true, 0, 0, true},
      {"Zoom               ", "  Zoom    : Control by [ A-Wheel ] of [ Attribute Key5 ]", 0, 0, true, 128, 128, true},
      {"Focus              ", "  Focus   : Control by [ B-Wheel ] of [ Attribute Key5 ]", 0, 0, true, 128, 128, true},
      {"Gobo-A             ", "  Gobo-A  : Control by [ A-Wheel ] of [ Attribute Key6 ]", 0, 0, true, 0, 0, true},
      {"Gobo-B             ", "  Gobo-B  : Control by [ B-Wheel ] of [ Attribute Key6 ]", 0, 0, true, 0, 0, true},
      {"Rota-A             ", "  Rota-A  : Control by [ A-Wheel ] of [ Attribute Key7 ]", 1, 1, true, 0, 0, true},
      {"Rota-B             ", "  Rota-B  : Control by [ B-Wheel ] of [ Attribute Key7 ]", 1, 1, true, 0, 0, true},
      {"P/T Speed          ", "  P/T Speed : Control by [ A-Wheel ] of [ Attribute Key8 ]", 0, 0, true, 0, 0, true},
      {"FX  Speed          ", "  FX  Speed : Control by [ B-Wheel ] of [ Attribute Key8 ]", 0, 0, true, 0, 0, true},
      {"Effect  / Prism    ", "  Effect / Prism : Control by [ A-Wheel ] of [ Attribute Key9 ]", 0, 0, true, 0, 0, true},
      {"Yellow  / Green    ", "  Yellow  : Control by [ B-Wheel ] of [ Attribute Key9 ]", 1, 1, true, 0, 255, true},
      {"Cyan    / Blue     ", "  Cyan    : Control by [ A-Wheel ] of [ Attribute Key10 ]", 1, 1, true, 0, 255, true},
      {"Magenta / Red      ", "  Magenta : Control by [ B-Wheel ] of [ Attribute Key10 ]", 1, 1, true, 0, 255, true},
      {"11-A               ", "  11-A    : Control by [ A-Wheel ] of [ Attribute Key11 ]", 0, 0, true, 0, 0, true},
      {"11-B               ", "  11-B    : Control by [ B-Wheel ] of [ Attribute Key11 ]", 0, 0, true, 0, 0, true},
      {"12-A               ", "  12-A    : Control by [ A-Wheel ] of [ Attribute Key12 ]", 0, 0, true, 0, 0, true},
      {"12-B               ", "  12-B    : Control by [ B-Wheel ] of [ Attribute Key12 ]", 0, 0, true, 0, 0, true},
      {"13-A               ", "  13-A    : Control by [ A-Wheel ] of [ Attribute Key13 ]", 0, 0, true, 0, 0, true},
      {"13-B               ", "  13-B    : Control by [ B-Wheel ] of [ Attribute Key13 ]", 0, 0, true, 0, 0, true},
      {"14-A               ", "  14-A    : Control by [ A-Wheel ] of [ Attribute Key14 ]", 0, 0, true, 0, 0, true},
      {"14-B               ", "  14-B    : Control by [ B-Wheel ] of [ Attribute Key14 ]", 0, 0, true, 0, 0, true},
      {"15-A               ", "  15-A    : Control by [ A-Wheel ] of [ Attribute Key15 ]", 0, 0, true, 0, 0, true},
      {"15-B               ", "  15-B    : Control by [ B-Wheel ] of [ Attribute Key15 ]", 0, 0, true, 0, 0, true},
      {"16-A               ", "  16-A    : Control by [ A-Wheel ] of [ Attribute Key16 ]", 0, 0, true, 0, 0, true},
      {"16-B               ", "  16-B    : Control by [ B-Wheel ] of [ Attribute Key16 ]", 0, 0, true, 0, 0, true},
      {"17-A               ", "  17-A    : Control by [ A-Wheel ] of [ Attribute Key17 ]", 0, 0, true, 0, 0, true},
      {"17-B               ", "  17-B    : Control by [ B-Wheel ] of [ Attribute Key17 ]", 0, 0, true, 0, 0, true},
      {"18-A               ", "  18-A    : Control by [ A-Wheel ] of [ Attribute Key18 ]", 0, 0, true, 0, 0, true},
      {"18-B               ", "  18-B    : Control by [ B-Wheel ] of [ Attribute Key18 ]", 0, 0, true, 0, 0, true},
      {"19-A               ", "  19-A    : Control by [ A-Wheel ] of [ Attribute Key19 ]", 0, 0, true, 0, 0, true},
      {"19-B               ", "  19-B    : Control by [ B-Wheel ] of [ Attribute Key19 ]", 0, 0, true, 0, 0, true},
      {"20-A               ", "  20-A    : Control by [ A-Wheel ] of [ Attribute Key20 ]", 0, 0, true, 0, 0, true},
      {"20-B               ", "  20-B    : Control by [ B-Wheel ] of [ Attribute Key20 ]", 0, 0, true, 0, 0, true},
  };
  // Value-initialization leaves slot 43 with empty views, zeros and kFalse.
  CatalogueTables t{};
  for (int i = 0; i < kAttributeRows; ++i) {
    const Row& r = kRows[i];
    t.AttributeNames[i] = r.name;
    t.AttributeHelp[i] = r.help;
    t.MoveDefaultType[i] = r.moveType;
    t.LedDefaultType[i] = r.ledType;
    // kTrue is -1, not 1; readers compare against these two values.
    t.TypeSelectable[i] = r.typeSelectable ? kTrue : kFalse;
    t.MoveOnValue[i] = r.moveOn;
    t.LedOnValue[i] = r.ledOn;
    t.OnValueEditable[i] = r.onEditable ? kTrue : kFalse;
    // The length is given explicitly because the template arrays have no NUL end.
    t.ChannelTemplates[i] = std::string_view(kTemplateText[i].data(), kTemplateLength);
  }
  return t;
}
}  // namespace catalogue_detail

// The program-wide catalogue; read-only for the whole run.
inline constexpr CatalogueTables AttributeCatalogue = catalogue_detail::BuildCatalogue();

// TypeNames slots 0..2; slot 3 stays empty. "HTP" is padded to eight characters.
inline constexpr std::array<std::string_view, kTypeSlots> TypeNames = {"LTP-inst", "LTP-fade",
                                                                       "HTP     ", ""};

// Library-file letter of a type index: anything but LTP-fade or HTP counts as instant.
constexpr char TypeLetter(int typeIndex) {
  // Index 1 ("LTP-fade") gives 'L' and index 2 ("HTP     ") gives 'H'. Index 0, the -1 a record
  // may hold, and any other value all give 'I'.
  return typeIndex == 1 ? 'L' : typeIndex == 2 ? 'H' : 'I';
}
