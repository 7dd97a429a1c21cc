#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fixture_record.h"

// The value of the number an edit box's text starts with, rounded half to even, as a
// byte. Surrounding spaces are ignored; blanks inside the number are passed over; "&H"
// and "&O" prefixes read hexadecimal and octal; no number at all gives 0. Empty when
// the rounded value lies outside 0..255.
std::optional<uint8_t> TextToByte(QStringView text);

// The program's fixed tables (catalogue, type names, home page) are ASCII text.
QString FixedText(std::string_view text);

// Decimal digits, no blank, no leading zeros: "5", "42", "513", "-3".
QString NumberText(int value);

// The same with the blank that stands where a minus sign would: " 5", "-3".
// Only the channel count display keeps it.
QString SignedNumberText(int value);

// Upper-case hexadecimal without prefix or leading zeros: "0", "A", "FF".
QString HexText(int value);

// The fixture name the file commands use: the first 8 characters of the name box as
// typed (no trimming), or "User" when that is empty.
QString FixtureName(QStringView nameBoxText);

// The name box text as the record's 30-byte field: encoded in the system code page,
// cut at a character boundary so that no multi-byte character is split, then filled
// with spaces.
std::array<char, kNameBytes> NameToField(QStringView text);

// The same, except that a text equal to NameBoxText(previous) (a name the user did not
// change) gives previous's bytes exactly, only without leading spaces (the name box
// never shows them), space-filled at the end.
std::array<char, kNameBytes> NameToField(QStringView text,
                                         const std::array<char, kNameBytes>& previous);

// The record's 30-byte name as text, untrimmed: bytes that are valid UTF-8 as UTF-8,
// any others as GB18030, the code page of files made on legacy Chinese systems.
QString FieldToName(const std::array<char, kNameBytes>& field);

// The name as the name box shows it: without leading spaces and without the spaces and
// NUL bytes that fill the field at its end, decoded as FieldToName does.
QString NameBoxText(const std::array<char, kNameBytes>& field);
