#pragma once

#include <QStringView>

#include "fixture_record.h"

// The composed and fixed lines of a library file that both the writer and the reader
// know: templates of the right length, and the 1-based columns values go into.

constexpr QStringView kMirrorHead = u"MIRROR  2   540  290";    // MOVE
constexpr QStringView kMirrorMirror = u"MIRROR  1   170  110";  // LED, or neither

constexpr QStringView kDeviceTemplate =
    u"DEVICE  USER_                                          DMX channels";
constexpr QStringView kNameTemplate = u"NAME \"User\" \"          \"";
constexpr QStringView kTypeTemplate = u"TYPE  1      M";
constexpr QStringView kMaxDmxTemplate = u"MAXDMX=   ";

// Macro lines: header per macro, then value, delay, value template and MEND.
constexpr QStringView kMacroHeaders[kEditorMacros] = {
    u"MACRO \"LAMP ON\"   1   0 ",
    u"MACRO \"LAMP OFF\"  2   0 ",
    u"MACRO \"RESET\"     3   0 ",
};
constexpr QStringView kMacroValueTemplate = u"\"data\"            0   0 ";
constexpr QStringView kMacroDelayLine = u"\"delay\"           1   90";
constexpr QStringView kMacroEnd = u"MEND";

constexpr int kHighestDmxAddress = 512;
constexpr int kFixtureNameLength = 8;

constexpr int kDeviceNameColumn = 14;
constexpr int kDeviceCountColumn = 53;
constexpr int kNameNameColumn = 14;
constexpr int kTypeCountColumn = 10;
constexpr int kMaxDmxColumn = 8;
constexpr int kChannelTypeColumn = 10;
constexpr int kChannelOffsetColumn = 14;
constexpr int kChannelOnColumn = 54;
constexpr int kMacroFieldColumn = 23;
