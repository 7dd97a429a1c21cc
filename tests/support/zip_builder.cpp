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

// Raw deflate data: qCompress gives a 4-byte length, a 2-byte zlib header, the deflate
// stream and a 4-byte Adler-32; a zip entry holds the stream alone.
QByteArray RawDeflate(const QByteArray& data) {
  const QByteArray z = qCompress(data, 9);
  return z.mid(6, z.size() - 10);
}

}  // namespace

quint32 Crc32(const QByteArray& data) {
  quint32 crc = 0xffffffffu;
  for (char c : data) {
    crc ^= quint8(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

QByteArray BuildZip(const std::vector<ZipEntrySpec>& entries) {
  QByteArray out;
  QByteArray central;
  for (const ZipEntrySpec& e : entries) {
    const QByteArray name = e.name.toUtf8();
    const QByteArray body = e.deflate ? RawDeflate(e.data) : e.data;
    const quint32 crc = Crc32(e.data);
    const quint32 flags = 0x0800 | (e.sizes == ZipEntrySpec::Sizes::InHeader ? 0 : 0x0008);
    const quint32 method = e.deflate ? 8 : 0;
    const bool zeroInHeader = e.sizes == ZipEntrySpec::Sizes::Descriptor;
    const quint32 offset = quint32(out.size());

    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put16(out, 0);       // time
    Put16(out, 0x5921);  // date 2024-09-01
    Put32(out, zeroInHeader ? 0 : crc);
    Put32(out, zeroInHeader ? 0 : quint32(body.size()));
    Put32(out, zeroInHeader ? 0 : quint32(e.data.size()));
    Put16(out, quint32(name.size()));
    Put16(out, 0);
    out.append(name).append(body);
    if (e.sizes == ZipEntrySpec::Sizes::Descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, crc);
      Put32(out, quint32(body.size()));
      Put32(out, quint32(e.data.size()));
    }

    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, 0);
    Put16(central, 0x5921);
    Put32(central, crc);
    Put32(central, quint32(body.size()));
    Put32(central, quint32(e.data.size()));
    Put16(central, quint32(name.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central.append(name);
  }
  const quint32 centralOffset = quint32(out.size());
  out.append(central);
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, quint32(entries.size()));
  Put16(out, quint32(entries.size()));
  Put32(out, quint32(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

QByteArray BuildGdtf(const QByteArray& descriptionXml) {
  return BuildZip(
      {{QStringLiteral("description.xml"), descriptionXml, true, ZipEntrySpec::Sizes::Descriptor},
       {QStringLiteral("thumbnail.png"), QByteArray("\x89PNG\r\n\x1a\n", 8), false,
        ZipEntrySpec::Sizes::InHeader}});
}

}  // namespace testsupport
