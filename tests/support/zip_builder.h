#pragma once

// Zip archives built byte by byte for the import tests, in the ways real exporters write
// them, so that each test can hold the one layout it is about (a data descriptor, a
// flag without one, a stored entry) without depending on the reader's own library.

#include <QByteArray>
#include <QString>
#include <vector>

namespace testsupport {

struct ZipEntrySpec {
  QString name;
  QByteArray data;
  bool deflate = true;
  // How the sizes and CRC are given: in the local header (None); zero there, with a data
  // descriptor after the data and general-purpose bit 3 set (Descriptor, as streaming
  // writers do); or bit 3 set although the local header has the sizes and no
  // descriptor follows (FlagOnly, which some real files do and Info-ZIP's unzip refuses).
  enum class Sizes { InHeader, Descriptor, FlagOnly };
  Sizes sizes = Sizes::InHeader;
};

// How the archive as a whole is written: with Zip64 records (as `zip -fz` and streaming
// writers do: every size and offset 0xFFFFFFFF in the classic fields, the real values in
// each entry's Zip64 extra field and in the Zip64 end record, found through its locator),
// and with a comment after the end record.
struct ZipLayout {
  bool zip64 = false;
  QByteArray comment;
};

QByteArray BuildZip(const std::vector<ZipEntrySpec>& entries, const ZipLayout& layout = {});

// A GDTF archive: description.xml (deflated, with a data descriptor) and a small
// thumbnail beside it.
QByteArray BuildGdtf(const QByteArray& descriptionXml);

quint32 Crc32(const QByteArray& data);

}  // namespace testsupport
