#include "gdtf_archive.h"

#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

using namespace Qt::StringLiterals;

// A zip reader of its own, for the one thing the program takes from an archive: one entry
// read into memory. The format is PKWARE's APPNOTE; the sizes, CRC and offset of the entry
// come from the central directory only, so entries with a data descriptor, and entries
// that set its flag without one, read alike. Every length read from the archive is checked
// against the file or the directory before it is used.

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kEndSize = 22;
constexpr qint64 kZip64LocatorSize = 20;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;
constexpr qint64 kMaxCommentSize = 65535;
constexpr qint64 kChunk = 64 * 1024;

// The format's numbers are little-endian.
quint16 Get16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 Get32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint64 Get64(const char* p) { return qFromLittleEndian<quint64>(p); }

GdtfArchiveResult Refused(const QString& why) { return {{}, why}; }
GdtfArchiveResult NotAZip() { return Refused(u"不是 GDTF 文件 (不是 zip 压缩包)"_s); }
GdtfArchiveResult BadDirectory() { return Refused(u"压缩包已损坏 (目录无法读取)"_s); }
GdtfArchiveResult TooBig() {
  return Refused(u"description.xml 过大 (解压后超过 %1 MiB)"_s.arg(kGdtfMaxDescriptionBytes >> 20));
}
GdtfArchiveResult CannotInflate() { return Refused(u"description.xml 无法解压"_s); }
GdtfArchiveResult Abandoned() {
  GdtfArchiveResult r = Refused(u"已取消"_s);
  r.stopped = true;
  return r;
}

// The methods a reader meets in the wild besides stored (0) and deflate (8), by name, so
// that the message says what the archive holds.
QString MethodName(quint16 method) {
  switch (method) {
    case 9: return u"Deflate64"_s;
    case 12: return u"bzip2"_s;
    case 14: return u"LZMA"_s;
    case 93: return u"Zstandard"_s;
    case 95: return u"XZ"_s;
    case 98: return u"PPMd"_s;
    default: return u"未知"_s;
  }
}
GdtfArchiveResult CorruptData() { return Refused(u"description.xml 无法解压 (数据已损坏)"_s); }

// Exactly size bytes from where the device stands.
bool ReadExactly(QIODevice& device, char* out, qint64 size) {
  while (size > 0) {
    const qint64 got = device.read(out, size);
    if (got <= 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

// Exactly size bytes at pos, which the caller has checked lie inside the device.
bool ReadAt(QIODevice& device, qint64 pos, char* out, qint64 size) {
  return device.seek(pos) && ReadExactly(device, out, size);
}

struct Directory {
  quint64 offset = 0;
  quint64 size = 0;
  quint64 entries = 0;
};

// The end record, the last one in the tail of the file whose comment fits before the end,
// and the Zip64 end record when a locator stands before it. False when there is none or
// it is inconsistent (a directory outside the file, a second disk).
bool FindDirectory(QIODevice& device, qint64 fileSize, Directory& dir) {
  if (fileSize < kEndSize) return false;
  // Nearly every archive has no comment: its end record is the file's last bytes, and the
  // entries' data before it (pictures, models) is not read at all. Else the tail a comment
  // may fill is searched, where the last record found is the same one.
  QByteArray tail(kEndSize, Qt::Uninitialized);
  qint64 tailSize = kEndSize;
  qint64 tailStart = fileSize - kEndSize;
  if (!ReadAt(device, tailStart, tail.data(), tailSize)) return false;
  if (Get32(tail.constData()) != kEndSignature || Get16(tail.constData() + 20) != 0) {
    tailSize = std::min(fileSize, kMaxCommentSize + kEndSize);
    tailStart = fileSize - tailSize;
    tail.resize(tailSize);
    if (!ReadAt(device, tailStart, tail.data(), tailSize)) return false;
  }
  qint64 at = -1;
  for (qint64 i = tailSize - kEndSize; i >= 0; --i) {
    const char* p = tail.constData() + i;
    if (Get32(p) == kEndSignature && i + kEndSize + Get16(p + 20) <= tailSize) {
      at = i;
      break;
    }
  }
  if (at < 0) return false;
  const char* end = tail.constData() + at;
  const qint64 endPos = tailStart + at;
  dir.entries = Get16(end + 10);
  dir.size = Get32(end + 12);
  dir.offset = Get32(end + 16);
  quint64 directoryEnd = quint64(endPos);  // nothing of the directory lies past this

  char locator[kZip64LocatorSize];
  const bool zip64 = endPos >= kZip64LocatorSize &&
                     ReadAt(device, endPos - kZip64LocatorSize, locator, kZip64LocatorSize) &&
                     Get32(locator) == kZip64LocatorSignature;
  if (!zip64) {
    // One disk. With Zip64 the old record's fields may all read -1, the disk numbers too;
    // the Zip64 record's are checked instead.
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != Get16(end + 10))
      return false;
  } else {
    const quint64 recordPos = Get64(locator + 8);
    // One disk; some writers count it as zero disks.
    if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) return false;
    if (recordPos > quint64(endPos - kZip64LocatorSize) ||
        quint64(endPos - kZip64LocatorSize) - recordPos < quint64(kZip64EndSize))
      return false;
    char record[kZip64EndSize];
    if (!ReadAt(device, qint64(recordPos), record, kZip64EndSize)) return false;
    if (Get32(record) != kZip64EndSignature || Get64(record + 4) < quint64(kZip64EndSize - 12) ||
        Get32(record + 16) != 0 || Get32(record + 20) != 0 ||
        Get64(record + 24) != Get64(record + 32))
      return false;
    dir.entries = Get64(record + 32);
    dir.size = Get64(record + 40);
    dir.offset = Get64(record + 48);
    directoryEnd = recordPos;
  }
  return dir.offset <= directoryEnd && dir.size <= directoryEnd - dir.offset;
}

struct Entry {
  quint16 flags = 0;
  quint16 method = 0;
  quint32 crc = 0;
  quint64 compressedSize = 0;
  quint64 size = 0;
  quint64 localOffset = 0;
};

// The sizes and offset that read 0xFFFFFFFF, from the Zip64 extra field, in the order the
// format gives them. False when a needed one is missing.
bool ReadZip64Extra(const char* extra, qint64 extraSize, Entry& entry) {
  const bool needSize = entry.size == 0xffffffffu;
  const bool needCompressed = entry.compressedSize == 0xffffffffu;
  const bool needOffset = entry.localOffset == 0xffffffffu;
  if (!needSize && !needCompressed && !needOffset) return true;
  for (qint64 i = 0; i + 4 <= extraSize;) {
    const quint16 id = Get16(extra + i);
    const qint64 blockSize = Get16(extra + i + 2);
    if (i + 4 + blockSize > extraSize) break;
    if (id == 0x0001) {
      const char* p = extra + i + 4;
      qint64 left = blockSize;
      for (quint64* field :
           {needSize ? &entry.size : nullptr, needCompressed ? &entry.compressedSize : nullptr,
            needOffset ? &entry.localOffset : nullptr}) {
        if (field == nullptr) continue;
        if (left < 8) return false;
        *field = Get64(p);
        p += 8;
        left -= 8;
      }
      return true;
    }
    i += 4 + blockSize;
  }
  return false;
}

}  // namespace

GdtfArchiveResult ReadGdtfDescription(QIODevice& archive, ImportStop stop) {
  if (!archive.isOpen() && !archive.open(QIODevice::ReadOnly)) return NotAZip();
  if (!archive.isReadable() || archive.isSequential()) return NotAZip();
  const qint64 fileSize = archive.size();
  Directory dir;
  if (!FindDirectory(archive, fileSize, dir)) return NotAZip();
  // The count comes from the end record; the walk below never goes past it, so checking
  // it first bounds the walk.
  if (dir.entries > quint64(kGdtfMaxEntries))
    return Refused(u"压缩包条目过多 (超过 %1 个)"_s.arg(kGdtfMaxEntries));
  if (dir.size > quint64(kMaxDirectoryBytes))
    return Refused(u"压缩包目录过大 (超过 %1 MiB)"_s.arg(kMaxDirectoryBytes >> 20));

  QByteArray central(qsizetype(dir.size), Qt::Uninitialized);
  if (!ReadAt(archive, qint64(dir.offset), central.data(), central.size())) return BadDirectory();
  const QByteArray wanted = kGdtfDescriptionName.toUtf8();
  const char* const base = central.constData();
  const qint64 centralSize = central.size();
  qint64 pos = 0;
  Entry entry;
  bool found = false;
  // Every record is walked: a second description.xml makes the archive ambiguous, since
  // readers differ on which one counts.
  for (quint64 i = 0; i < dir.entries; ++i) {
    if (Stopped(stop)) return Abandoned();
    if (centralSize - pos < kCentralSize) return BadDirectory();
    const char* h = base + pos;
    if (Get32(h) != kCentralSignature) return BadDirectory();
    const qint64 nameSize = Get16(h + 28);
    const qint64 extraSize = Get16(h + 30);
    const qint64 commentSize = Get16(h + 32);
    if (centralSize - pos - kCentralSize < nameSize + extraSize + commentSize)
      return BadDirectory();
    if (QByteArrayView(h + kCentralSize, nameSize) == wanted) {
      if (found) return Refused(u"压缩包中有两个 description.xml, 无法确定读取哪一个"_s);
      entry.flags = Get16(h + 8);
      entry.method = Get16(h + 10);
      entry.crc = Get32(h + 16);
      entry.compressedSize = Get32(h + 20);
      entry.size = Get32(h + 24);
      entry.localOffset = Get32(h + 42);
      if (!ReadZip64Extra(h + kCentralSize + nameSize, extraSize, entry)) return BadDirectory();
      found = true;
    }
    pos += kCentralSize + nameSize + extraSize + commentSize;
  }
  if (!found) return Refused(u"压缩包中没有 description.xml"_s);

  if (entry.size > quint64(kGdtfMaxDescriptionBytes)) return TooBig();
  // Bit 0: encrypted; bit 6: strong encryption; method 99: AES, which also sets bit 0.
  if ((entry.flags & 0x0041) != 0 || entry.method == 99)
    return Refused(u"description.xml 无法解压 (已加密: encrypted)"_s);
  if (entry.method != 0 && entry.method != 8) {
    return Refused(u"description.xml 无法解压 (不支持的压缩方法: compression method %1, %2)"_s
                       .arg(entry.method)
                       .arg(MethodName(entry.method)));
  }

  // The local header only says how far the data lies behind it. Header and data stand
  // before the directory, as every writer puts them: data that would run into the
  // directory (or past the file) is damaged, not read.
  const quint64 dataEnd = std::min<quint64>(dir.offset, quint64(fileSize));
  if (entry.localOffset > dataEnd || dataEnd - entry.localOffset < quint64(kLocalSize))
    return CorruptData();
  char local[kLocalSize];
  if (!ReadAt(archive, qint64(entry.localOffset), local, kLocalSize) ||
      Get32(local) != kLocalSignature)
    return CorruptData();
  const quint64 dataPos = entry.localOffset + kLocalSize + Get16(local + 26) + Get16(local + 28);
  if (dataPos > dataEnd || dataEnd - dataPos < entry.compressedSize) return CorruptData();

  // Inflated straight into the result, one byte past the declared size being enough to
  // tell that the directory understates it; fewer bytes than declared is as corrupt.
  const qsizetype declared = qsizetype(entry.size);
  QByteArray text(declared + 1, Qt::Uninitialized);
  qsizetype used = 0;
  if (entry.method == 0) {
    if (entry.compressedSize != entry.size) return CorruptData();
    if (!ReadAt(archive, qint64(dataPos), text.data(), declared)) return CorruptData();
    used = declared;
  } else {
    if (!archive.seek(qint64(dataPos))) return CorruptData();
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return CannotInflate();
    struct Ender {
      z_stream* s;
      ~Ender() { inflateEnd(s); }
    } ender{&stream};
    QByteArray input(qsizetype(std::min<quint64>(entry.compressedSize, kChunk)), Qt::Uninitialized);
    quint64 unread = entry.compressedSize;
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = uInt(text.size());
    for (;;) {
      if (Stopped(stop)) return Abandoned();
      if (stream.avail_in == 0 && unread > 0) {
        const qint64 want = qint64(std::min<quint64>(unread, quint64(input.size())));
        if (!ReadExactly(archive, input.data(), want)) return CorruptData();
        unread -= quint64(want);
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(want);
      }
      const int rc = inflate(&stream, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) break;
      if (stream.avail_out == 0) break;  // one byte more than declared
      if (rc == Z_OK) continue;
      // Z_BUF_ERROR with all input given: the stream ends early. Anything else: bad data.
      return CorruptData();
    }
    used = text.size() - qsizetype(stream.avail_out);
  }
  if (used > declared) return used > kGdtfMaxDescriptionBytes ? TooBig() : CorruptData();
  if (used < declared) return CorruptData();
  text.truncate(used);
  if (crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size())) != entry.crc)
    return Refused(u"description.xml 已损坏 (校验和不符)"_s);
  return {text, {}};
}

GdtfArchiveResult ReadGdtfDescriptionFile(const QString& path, ImportStop stop) {
  const QFileInfo info(path);
  if (!info.exists()) return Refused(u"文件不存在"_s);
  if (!info.isFile()) return Refused(u"不是普通文件"_s);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Refused(u"无法打开文件"_s);
  return ReadGdtfDescription(file, stop);
}

GdtfArchiveResult ReadGdtfDescriptionBytes(const QByteArray& archive, ImportStop stop) {
  QBuffer buffer;
  buffer.setData(archive);
  buffer.open(QIODevice::ReadOnly);
  return ReadGdtfDescription(buffer, stop);
}
