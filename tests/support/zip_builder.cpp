/*
 * Builds a zip archive in memory, writing each entry's local header, data and any descriptor into
 * the output while its central-directory record collects in a second buffer. After the last entry
 * that directory is appended, then with Zip64 the Zip64 end record and its locator, and last the
 * classic end record and the comment. Crc32 always covers the uncompressed data, and RawDeflate
 * strips qCompress's framing so that the entry holds the deflate stream alone. BuildGdtf is one
 * fixed call of BuildZip.
 */
#include "zip_builder.h"

namespace testsupport {

namespace {

void Put16(QByteArray& out, quint32 value) {
  out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}
void Put32(QByteArray& out, quint32 value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}
void Put64(QByteArray& out, quint64 value) {
  Put32(out, quint32(value & 0xffffffffu));
  Put32(out, quint32(value >> 32));
}

// Raw deflate data: qCompress gives a 4-byte length, a 2-byte zlib header, the deflate
// stream and a 4-byte Adler-32; a zip entry holds the stream alone.
QByteArray RawDeflate(const QByteArray& data) {
  const QByteArray z = qCompress(data, 9);
  // For a 100-byte qCompress result, the stream is bytes 6 to 95, 90 bytes.
  return z.mid(6, z.size() - 10);
}

}  // namespace

quint32 Crc32(const QByteArray& data) {
  quint32 crc = 0xffffffffu;
  for (char c : data) {
    crc ^= quint8(c);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant is
    // XORed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

QByteArray BuildZip(const std::vector<ZipEntrySpec>& entries, const ZipLayout& layout) {
  const bool z64 = layout.zip64;
  const quint32 version = z64 ? 45 : 20;
  constexpr quint32 kFull = 0xffffffffu;
  QByteArray out;
  QByteArray central;
  for (const ZipEntrySpec& e : entries) {
    const QByteArray name = e.name.toUtf8();
    const QByteArray body = e.deflate ? RawDeflate(e.data) : e.data;
    const quint32 crc = Crc32(e.data);
    // Only InHeader leaves bit 3 (0x0008) clear; FlagOnly sets it like Descriptor but keeps its
    // sizes in the header and writes no descriptor.
    const quint32 flags = 0x0800 | (e.sizes == ZipEntrySpec::Sizes::InHeader ? 0 : 0x0008);
    const quint32 method = e.deflate ? 8 : 0;
    const bool zeroInHeader = e.sizes == ZipEntrySpec::Sizes::Descriptor;
    // The output size before the header is this entry's local-header offset, which the central
    // record must point back to.
    const quint64 offset = quint64(out.size());

    // Zip64 extra fields: in the local header both sizes (zero before a descriptor), in
    // the directory both sizes and the local header's offset.
    QByteArray localExtra;
    QByteArray centralExtra;
    if (z64) {
      Put16(localExtra, 0x0001);
      Put16(localExtra, 16);
      // The extra field lists the uncompressed size first and then the compressed size, the
      // reverse of the classic header fields below.
      Put64(localExtra, zeroInHeader ? 0 : quint64(e.data.size()));
      Put64(localExtra, zeroInHeader ? 0 : quint64(body.size()));
      Put16(centralExtra, 0x0001);
      Put16(centralExtra, 24);
      Put64(centralExtra, quint64(e.data.size()));
      Put64(centralExtra, quint64(body.size()));
      Put64(centralExtra, offset);
    }

    Put32(out, 0x04034b50);
    Put16(out, version);
    Put16(out, flags);
    Put16(out, method);
    Put16(out, 0);       // time
    Put16(out, 0x5921);  // date 2024-09-01
    Put32(out, zeroInHeader ? 0 : crc);
    // With Zip64 both classic sizes are 0xFFFFFFFF even before a descriptor; the real values, or
    // zeros, are in localExtra.
    Put32(out, z64 ? kFull : zeroInHeader ? 0 : quint32(body.size()));
    Put32(out, z64 ? kFull : zeroInHeader ? 0 : quint32(e.data.size()));
    Put16(out, quint32(name.size()));
    Put16(out, quint32(localExtra.size()));
    out.append(name).append(localExtra).append(body);
    // Only Descriptor writes one; with Zip64 its sizes take 8 bytes each instead of 4.
    if (e.sizes == ZipEntrySpec::Sizes::Descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, crc);
      if (z64) {
        Put64(out, quint64(body.size()));
        Put64(out, quint64(e.data.size()));
      } else {
        Put32(out, quint32(body.size()));
        Put32(out, quint32(e.data.size()));
      }
    }

    Put32(central, 0x02014b50);
    Put16(central, version);
    Put16(central, version);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, 0);
    Put16(central, 0x5921);
    Put32(central, crc);
    // The central record always carries the real CRC and sizes, even when the local header held
    // zeros.
    Put32(central, z64 ? kFull : quint32(body.size()));
    Put32(central, z64 ? kFull : quint32(e.data.size()));
    Put16(central, quint32(name.size()));
    Put16(central, quint32(centralExtra.size()));
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, z64 ? kFull : quint32(offset));
    central.append(name).append(centralExtra);
  }
  // Taken before the directory is appended, so it is the directory's first byte.
  const quint64 centralOffset = quint64(out.size());
  out.append(central);
  if (z64) {
    // Where the Zip64 end record begins; the locator written after it stores this offset.
    const quint64 recordOffset = quint64(out.size());
    Put32(out, 0x06064b50);
    // 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44 bytes of fields that follow.
    Put64(out, 44);  // the record's size after this field
    Put16(out, version);
    Put16(out, version);
    Put32(out, 0);  // this disk
    Put32(out, 0);  // the directory's disk
    Put64(out, entries.size());
    Put64(out, entries.size());
    Put64(out, quint64(central.size()));
    Put64(out, centralOffset);
    Put32(out, 0x07064b50);
    Put32(out, 0);  // the Zip64 end record's disk
    Put64(out, recordOffset);
    Put32(out, 1);  // disks in all
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // With Zip64 the classic counts are 0xFFFF and the size and offset 0xFFFFFFFF, so a reader has
  // to follow the locator.
  Put16(out, z64 ? 0xffff : quint32(entries.size()));
  Put16(out, z64 ? 0xffff : quint32(entries.size()));
  Put32(out, z64 ? kFull : quint32(central.size()));
  Put32(out, z64 ? kFull : quint32(centralOffset));
  // The comment length is a 16-bit field and the comment is the archive's last bytes.
  Put16(out, quint32(layout.comment.size()));
  out.append(layout.comment);
  return out;
}

QByteArray BuildGdtf(const QByteArray& descriptionXml) {
  // The XML is deflated with a data descriptor; the second entry is eight bytes stored
  // uncompressed with sizes in its header.
  return BuildZip(
      {{QStringLiteral("description.xml"), descriptionXml, true, ZipEntrySpec::Sizes::Descriptor},
       {QStringLiteral("thumbnail.png"), QByteArray("\x89PNG\r\n\x1a\n", 8), false,
        ZipEntrySpec::Sizes::InHeader}});
}

}  // namespace testsupport
