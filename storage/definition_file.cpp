#include "definition_file.h"

#include <QFile>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "safe_write.h"

using namespace Qt::StringLiterals;

namespace {

// Byte offsets of the fields in record 1, in file order.
constexpr int kNameOffset = 0;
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
constexpr int kRecordEnd = kReservedOffset + kReservedBytes;

static_assert(kChannelsOffset == 30 && kAttributeOffset == 36 && kChannelTypeOffset == 124 &&
              kTypeEnabledOffset == 212 && kOnValueOffset == 300 &&
              kMacroChannelOffset == 344 && kMacroValueOffset == 350 &&
              kMacroEnabledOffset == 356 && kReservedOffset == 368);
static_assert(kRecordEnd == kRecordSize);

// 16-bit values are little-endian two's complement.
void PutInt16(char* out, int offset, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  out[offset] = static_cast<char>(bits & 0xFFu);
  out[offset + 1] = static_cast<char>(bits >> 8);
}

int16_t GetInt16(const char* in, int offset) {
  const auto low = static_cast<uint8_t>(in[offset]);
  const auto high = static_cast<uint8_t>(in[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

template <std::size_t N>
void PutInt16Array(char* out, int offset, const std::array<int16_t, N>& values) {
  for (std::size_t k = 0; k < N; ++k) PutInt16(out, offset + 2 * static_cast<int>(k), values[k]);
}

template <std::size_t N>
void GetInt16Array(const char* in, int offset, std::array<int16_t, N>& values) {
  for (std::size_t k = 0; k < N; ++k) values[k] = GetInt16(in, offset + 2 * static_cast<int>(k));
}

template <typename Byte, std::size_t N>
void PutBytes(char* out, int offset, const std::array<Byte, N>& values) {
  for (std::size_t k = 0; k < N; ++k) out[offset + k] = static_cast<char>(values[k]);
}

template <typename Byte, std::size_t N>
void GetBytes(const char* in, int offset, std::array<Byte, N>& values) {
  for (std::size_t k = 0; k < N; ++k) values[k] = static_cast<Byte>(in[offset + k]);
}

// Reads until count bytes are in or the file ends: the bytes, or the errno of a failure.
std::variant<QByteArray, int> ReadAtMost(int fd, qsizetype count) {
  QByteArray bytes(count, '\0');
  qsizetype got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(count - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += n;
  }
  bytes.truncate(got);
  return bytes;
}

}  // namespace

QByteArray EncodeRecord(const FixtureDefinition& record) {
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
  Q_ASSERT(bytes.size() >= kRecordSize);
  // Outside debug builds a short view reads as if zero-filled rather than past its end.
  QByteArray padded;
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

std::variant<FixtureDefinition, FieldError, FileError> ReadDefinitionFile(const QString& path) {
  using Step = FileError::Step;
  auto systemError = [](Step step, int code) {
    return FileError{step, code, QString::fromLocal8Bit(std::strerror(code))};
  };
  // Regular files only: a missing name must not be created by opening it, a directory
  // holds no record, and a pipe or device could block the window or never end.
  if (path.isEmpty()) return systemError(Step::Check, ENOENT);
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return systemError(Step::Check, errno);
  if (S_ISDIR(info.st_mode)) return systemError(Step::Check, EISDIR);
  if (!S_ISREG(info.st_mode))
    return FileError{Step::Check, 0, u"not a regular file: reading it could wait for ever"_s};

  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemError(Step::Open, errno);
  std::variant<QByteArray, int> read = ReadAtMost(fd, kRecordSize);
  ::close(fd);
  if (const int* error = std::get_if<int>(&read)) return systemError(Step::Read, *error);
  const QByteArray& bytes = std::get<QByteArray>(read);
  // A short file has no whole record; reading it would invent the missing fields.
  if (bytes.size() < kRecordSize)
    return FileError{Step::Check, 0,
                     u"%1 bytes, shorter than one record of %2"_s.arg(bytes.size()).arg(kRecordSize)};

  FixtureDefinition record = DecodeRecord(bytes);
  if (std::optional<FieldError> error = ValidateRecord(record)) return *error;
  return record;
}

std::optional<FileError> WriteDefinitionFile(const QString& path, const FixtureDefinition& record) {
  // Only record 1 is ours: whatever a regular file holds after it stays as it was.
  return ReplaceFileHead(path, EncodeRecord(record));
}
