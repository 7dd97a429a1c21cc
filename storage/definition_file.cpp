/*
 * Converts one FixtureDefinition to and from the fixed byte layout of record 1 of a *.set file,
 * and reads or writes that record. EncodeRecord puts each field at its fixed offset, with 16-bit
 * values little-endian, and DecodeRecord takes them back. ReadDefinitionFile reads the file's
 * head, refuses a file shorter than one record, decodes it and passes it through ValidateRecord.
 * WriteDefinitionFile encodes the record and replaces only the file's first kRecordSize bytes.
 */
#include "definition_file.h"

#include <cstdint>

#include "file_kind.h"
#include "safe_write.h"

using namespace Qt::StringLiterals;

namespace {

// Byte offsets of the fields in record 1, in file order.
constexpr int kNameOffset = 0;
// Each offset is the previous one plus that field's width: 2 bytes per int16 and 1 per uint8.
// ChannelType at 36 + 2 * kAttributeSlots = 124 means kAttributeSlots is 44.
constexpr int kChannelsOffset = kNameOffset + kNameBytes;                  // 30
constexpr int kMoveFixtureOffset = kChannelsOffset + 2;                    // 32
constexpr int kLedFixtureOffset = kMoveFixtureOffset + 2;                  // 34
constexpr int kAttributeOffset = kLedFixtureOffset + 2;                    // 36
constexpr int kChannelTypeOffset = kAttributeOffset + 2 * kAttributeSlots;      // 124
constexpr int kTypeEnabledOffset = kChannelTypeOffset + 2 * kAttributeSlots;    // 212
constexpr int kOnValueOffset = kTypeEnabledOffset + 2 * kAttributeSlots;        // 300
constexpr int kMacroChannelOffset = kOnValueOffset + kAttributeSlots;           // 344
constexpr int kMacroValueOffset = kMacroChannelOffset + kMacroSlots;            // 350
constexpr int kMacroEnabledOffset = kMacroValueOffset + kMacroSlots;            // 356
constexpr int kReservedOffset = kMacroEnabledOffset + 2 * kMacroSlots;          // 368
// The end of Reserved: 368 + 1990 = 2358.
constexpr int kRecordEnd = kReservedOffset + kReservedBytes;

// Fails the build if a slot count or field width changes, because the file layout is fixed.
static_assert(kChannelsOffset == 30 && kAttributeOffset == 36 && kChannelTypeOffset == 124 &&
              kTypeEnabledOffset == 212 && kOnValueOffset == 300 &&
              kMacroChannelOffset == 344 && kMacroValueOffset == 350 &&
              kMacroEnabledOffset == 356 && kReservedOffset == 368);
// The fields tile the record exactly, so encoding fills every byte and decoding reads none past
// the end.
static_assert(kRecordEnd == kRecordSize);

// 16-bit values are little-endian two's complement.
void PutInt16(char* out, int offset, int16_t value) {
  // Converting to unsigned first makes the shift well defined for negative values. For example, -1
  // becomes 0xFFFF and is written as FF FF, and 300 (0x012C) is written as 2C 01.
  const auto bits = static_cast<uint16_t>(value);
  out[offset] = static_cast<char>(bits & 0xFFu);
  out[offset + 1] = static_cast<char>(bits >> 8);
}

int16_t GetInt16(const char* in, int offset) {
  // Reading as uint8 keeps a byte of 0x80 or more from sign-extending into the high byte. FF FF
  // gives 0xFFFF, which comes back as -1.
  const auto low = static_cast<uint8_t>(in[offset]);
  const auto high = static_cast<uint8_t>(in[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

template <std::size_t N>
void PutInt16Array(char* out, int offset, const std::array<int16_t, N>& values) {
  // Element k goes at offset + 2k, so Attribute[1] lands at 38.
  for (std::size_t k = 0; k < N; ++k) PutInt16(out, offset + 2 * static_cast<int>(k), values[k]);
}

template <std::size_t N>
void GetInt16Array(const char* in, int offset, std::array<int16_t, N>& values) {
  for (std::size_t k = 0; k < N; ++k) values[k] = GetInt16(in, offset + 2 * static_cast<int>(k));
}

template <typename Byte, std::size_t N>
void PutBytes(char* out, int offset, const std::array<Byte, N>& values) {
  // One byte per element, for uint8 and char arrays alike.
  for (std::size_t k = 0; k < N; ++k) out[offset + k] = static_cast<char>(values[k]);
}

template <typename Byte, std::size_t N>
void GetBytes(const char* in, int offset, std::array<Byte, N>& values) {
  // The byte is cast back unchanged, so a uint8 array reads 0xFF as 255, and Name keeps the file's
  // bytes without conversion.
  for (std::size_t k = 0; k < N; ++k) values[k] = static_cast<Byte>(in[offset + k]);
}

}  // namespace

QByteArray EncodeRecord(const FixtureDefinition& record) {
  // Starts as zeros, although every byte is overwritten below because the fields cover the whole
  // record.
  QByteArray bytes(kRecordSize, '\0');
  char* out = bytes.data();
  PutBytes(out, kNameOffset, record.Name);
  PutInt16(out, kChannelsOffset, record.Channels);
  PutInt16(out, kMoveFixtureOffset, record.MoveFixture);
  PutInt16(out, kLedFixtureOffset, record.LedFixture);
  PutInt16Array(out, kAttributeOffset, record.Attribute);
  PutInt16Array(out, kChannelTypeOffset, record.ChannelType);
  PutInt16Array(out, kTypeEnabledOffset, record.TypeEnabled);
  PutBytes(out, kOnValueOffset, record.OnValue);
  PutBytes(out, kMacroChannelOffset, record.MacroChannel);
  PutBytes(out, kMacroValueOffset, record.MacroValue);
  PutInt16Array(out, kMacroEnabledOffset, record.MacroEnabled);
  PutBytes(out, kReservedOffset, record.Reserved);
  return bytes;
}

FixtureDefinition DecodeRecord(QByteArrayView bytes) {
  QByteArray padded;
  // Short input is padded with zero bytes so every read stays in bounds and the missing fields
  // decode as 0. The view then points into padded, which lives until return.
  if (bytes.size() < kRecordSize) {
    padded = bytes.toByteArray();
    padded.append(kRecordSize - padded.size(), '\0');
    bytes = padded;
  }
  const char* in = bytes.data();
  FixtureDefinition record;
  GetBytes(in, kNameOffset, record.Name);
  record.Channels = GetInt16(in, kChannelsOffset);
  record.MoveFixture = GetInt16(in, kMoveFixtureOffset);
  record.LedFixture = GetInt16(in, kLedFixtureOffset);
  GetInt16Array(in, kAttributeOffset, record.Attribute);
  GetInt16Array(in, kChannelTypeOffset, record.ChannelType);
  GetInt16Array(in, kTypeEnabledOffset, record.TypeEnabled);
  GetBytes(in, kOnValueOffset, record.OnValue);
  GetBytes(in, kMacroChannelOffset, record.MacroChannel);
  GetBytes(in, kMacroValueOffset, record.MacroValue);
  GetInt16Array(in, kMacroEnabledOffset, record.MacroEnabled);
  GetBytes(in, kReservedOffset, record.Reserved);
  return record;
}

// Returns the record, a FieldError naming the first value the editor cannot show, or the FileError
// from reading.
std::variant<FixtureDefinition, FieldError, FileError> ReadDefinitionFile(const QString& path) {
  // Regular files only, read without waiting: a missing name is not created, a folder
  // holds no record, and a pipe or device could block the window or never end.
  std::variant<QByteArray, FileError> read = ReadFileHead(path, kRecordSize);
  // A read failure is passed on unchanged.
  if (const auto* error = std::get_if<FileError>(&read)) return *error;
  const QByteArray& bytes = std::get<QByteArray>(read);
  // A short file has no whole record; reading it would invent the missing fields.
  if (bytes.size() < kRecordSize)
    return FileError{FileError::Step::Check, 0,
                     u"%1 bytes, shorter than one record of %2"_s.arg(bytes.size()).arg(kRecordSize)};

  // Runs only after the size check, so the padding in DecodeRecord is never needed here.
  FixtureDefinition record = DecodeRecord(bytes);
  // A record the editor cannot show is discarded, and only its first error is returned.
  if (std::optional<FieldError> error = ValidateRecord(record)) return *error;
  return record;
}

// A new file receives just the record, and any failure comes back as the FileError from
// ReplaceFileHead.
std::optional<FileError> WriteDefinitionFile(const QString& path, const FixtureDefinition& record) {
  // Only record 1 is ours: whatever a regular file holds after it stays as it was.
  return ReplaceFileHead(path, EncodeRecord(record));
}
