#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "gdtf_archive.h"
#include "test_support.h"
#include "zip_builder.h"

using namespace Qt::StringLiterals;
using testsupport::BuildZip;
using Sizes = testsupport::ZipEntrySpec::Sizes;

namespace {

const QByteArray kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">"
    "<FixtureType Name=\"Spot\" ShortName=\"SPOT\"/></GDTF>\n"_ba.repeated(30);

void Put32At(QByteArray& bytes, qsizetype at, quint64 value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = char((value >> (8 * k)) & 0xff);
}
void Put64At(QByteArray& bytes, qsizetype at, quint64 value) {
  Put32At(bytes, at, value & 0xffffffffu);
  Put32At(bytes, at + 4, value >> 32);
}

// A one-entry archive of description.xml, changed by edit at the offsets of its local
// header (0), its directory record and its end record.
template <typename Edit>
QByteArray Edited(const std::vector<testsupport::ZipEntrySpec>& entries, Edit&& edit,
                  const testsupport::ZipLayout& layout = {}) {
  QByteArray archive = BuildZip(entries, layout);
  const qsizetype central = archive.indexOf("PK\x01\x02");
  const qsizetype end = archive.lastIndexOf("PK\x05\x06");
  edit(archive, central, end);
  return archive;
}

// A buffer that counts the bytes read from it.
class CountingBuffer : public QBuffer {
 public:
  qint64 bytesRead = 0;

 protected:
  qint64 readData(char* data, qint64 size) override {
    const qint64 got = QBuffer::readData(data, size);
    if (got > 0) bytesRead += got;
    return got;
  }
};

}  // namespace

class TestGdtfArchive : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readsAsExportersWrite_data();
  void readsAsExportersWrite();
  void refusesBadArchives_data();
  void refusesBadArchives();
  void boundsByOneByte_data();
  void boundsByOneByte();
  void refusesTooManyEntries();
  void directoryLimit_data();
  void directoryLimit();
  void inflatesNoMoreThanTheLimit();
  void refusesWhatIsNotAFile();
  void readsWhatRealWritersWrite_data();
  void readsWhatRealWritersWrite();
  void readsZip64WhoseOldEndRecordIsUnset();
  void readsNoPictureBytes_data();
  void readsNoPictureBytes();
};

void TestGdtfArchive::readsAsExportersWrite_data() {
  QTest::addColumn<bool>("deflate");
  QTest::addColumn<int>("sizes");
  QTest::addColumn<bool>("descriptionFirst");
  QTest::addColumn<bool>("zip64");
  QTest::addColumn<QByteArray>("comment");
  const QByteArray none;
  QTest::newRow("deflated, sizes in the header")
      << true << int(Sizes::InHeader) << true << false << none;
  QTest::newRow("deflated, data descriptor")
      << true << int(Sizes::Descriptor) << true << false << none;
  QTest::newRow("deflated, flag set without a descriptor")
      << true << int(Sizes::FlagOnly) << true << false << none;
  QTest::newRow("stored, sizes in the header")
      << false << int(Sizes::InHeader) << true << false << none;
  QTest::newRow("stored, flag set without a descriptor")
      << false << int(Sizes::FlagOnly) << true << false << none;
  QTest::newRow("description after the models")
      << true << int(Sizes::Descriptor) << false << false << none;
  QTest::newRow("Zip64, deflated, data descriptor")
      << true << int(Sizes::Descriptor) << false << true << none;
  QTest::newRow("Zip64, stored, sizes in the header")
      << false << int(Sizes::InHeader) << false << true << none;
  QTest::newRow("Zip64, flag set without a descriptor")
      << true << int(Sizes::FlagOnly) << true << true << none;
  QTest::newRow("archive comment after the end record")
      << true << int(Sizes::Descriptor) << false << false << "Exported by a console"_ba;
  // A signature in the comment whose record would run past the file is not the end record.
  QTest::newRow("comment holding an end record's signature")
      << true << int(Sizes::InHeader) << true << false << "see PK\x05\x06"_ba + QByteArray(30, 'x');
  QTest::newRow("Zip64 with a comment")
      << true << int(Sizes::InHeader) << false << true << QByteArray(65535, 'c');
}

void TestGdtfArchive::readsAsExportersWrite() {
  QFETCH(bool, deflate);
  QFETCH(int, sizes);
  QFETCH(bool, descriptionFirst);
  QFETCH(bool, zip64);
  QFETCH(QByteArray, comment);
  std::vector<testsupport::ZipEntrySpec> entries;
  const testsupport::ZipEntrySpec model{u"models/3ds/Base.3ds"_s, QByteArray(500, 'm'), deflate,
                                        Sizes(sizes)};
  if (!descriptionFirst) entries.push_back(model);
  entries.push_back({u"description.xml"_s, kXml, deflate, Sizes(sizes)});
  if (descriptionFirst) entries.push_back(model);
  const QByteArray archive = BuildZip(entries, {zip64, comment});

  const GdtfArchiveResult fromBytes = ReadGdtfDescriptionBytes(archive);
  QVERIFY2(!fromBytes.Failed(), qPrintable(fromBytes.error));
  COMPARE_BYTES(fromBytes.description, kXml);

  QTemporaryDir dir;
  const QString path = dir.filePath(u"Spot.gdtf"_s);
  QVERIFY(testsupport::WriteAll(path, archive));
  const GdtfArchiveResult fromFile = ReadGdtfDescriptionFile(path);
  QVERIFY2(!fromFile.Failed(), qPrintable(fromFile.error));
  COMPARE_BYTES(fromFile.description, kXml);
}

// Writers that need Zip64 may set every field of the old end record to -1, the disk
// numbers included: the Zip64 end record is the one that counts then.
void TestGdtfArchive::readsZip64WhoseOldEndRecordIsUnset() {
  QByteArray archive = BuildZip({{u"description.xml"_s, kXml}}, {true, {}});
  const qsizetype end = archive.lastIndexOf("PK\x05\x06");
  QVERIFY(end > 0);
  for (qsizetype i = end + 4; i < end + 20; ++i) archive[i] = char(0xff);
  const GdtfArchiveResult result = ReadGdtfDescriptionBytes(archive);
  QVERIFY2(!result.Failed(), qPrintable(result.error));
  COMPARE_BYTES(result.description, kXml);
}

void TestGdtfArchive::refusesBadArchives_data() {
  QTest::addColumn<QByteArray>("archive");
  QTest::addColumn<QString>("why");

  QTest::newRow("XML text, not a zip") << kXml << u"不是 zip 压缩包"_s;
  QTest::newRow("empty file") << QByteArray() << u"不是 zip 压缩包"_s;
  const QByteArray whole = testsupport::BuildGdtf(kXml);
  QTest::newRow("cut in the middle") << whole.left(whole.size() / 2) << u"不是 zip 压缩包"_s;
  QTest::newRow("no description.xml")
      << BuildZip({{u"Description.XML"_s, kXml}, {u"gdtf/description.xml"_s, kXml}})
      << u"没有 description.xml"_s;

  QByteArray badCrc = BuildZip({{u"description.xml"_s, kXml}});
  // The CRC of the only entry, in its local header (offset 14) and directory record.
  const qsizetype central = badCrc.indexOf("PK\x01\x02");
  badCrc[14] = char(badCrc[14] ^ 0x55);
  badCrc[central + 16] = char(badCrc[central + 16] ^ 0x55);
  QTest::newRow("CRC does not match") << badCrc << u"校验和不符"_s;

  // One byte over the limit, of spaces: the archive itself is small.
  const QByteArray big = QByteArray(kGdtfMaxDescriptionBytes + 1, ' ');
  QTest::newRow("description one byte over the limit")
      << BuildZip({{u"description.xml"_s, big, true, Sizes::Descriptor}}) << u"过大"_s;

  // The directory claims 100 bytes; the data inflates to more. The reader must not believe
  // the directory past the limit, and the CRC of what it read does not match.
  QByteArray lying = BuildZip({{u"description.xml"_s, big, true, Sizes::InHeader}});
  const qsizetype lyingCentral = lying.indexOf("PK\x01\x02");
  testsupport::Put16(lying, 22, 100);
  testsupport::Put16(lying, 24, 0);
  testsupport::Put16(lying, int(lyingCentral) + 24, 100);
  testsupport::Put16(lying, int(lyingCentral) + 26, 0);
  QTest::newRow("directory understates the size") << lying << u"description.xml"_s;

  // Damage a hand-written reader must catch: each row changes one field of a sound archive.
  const std::vector<testsupport::ZipEntrySpec> one{{u"description.xml"_s, kXml}};
  const std::vector<testsupport::ZipEntrySpec> stored{{u"description.xml"_s, kXml, false}};
  const std::vector<testsupport::ZipEntrySpec> others{{u"a.png"_s, "a"}, {u"b.png"_s, "b"}};
  const testsupport::ZipLayout zip64{true, {}};
  QTest::newRow("end record of a second disk")
      << Edited(one,
                [](QByteArray& a, qsizetype, qsizetype e) { testsupport::Put16(a, int(e) + 4, 1); })
      << u"不是 zip 压缩包"_s;
  QTest::newRow("directory offset outside the file")
      << Edited(one, [](QByteArray& a, qsizetype, qsizetype e) { Put32At(a, e + 16, 0x7fffffff); })
      << u"不是 zip 压缩包"_s;
  QTest::newRow("directory size past the end record")
      << Edited(one, [](QByteArray& a, qsizetype, qsizetype e) { Put32At(a, e + 12, a.size()); })
      << u"不是 zip 压缩包"_s;
  QTest::newRow("more entries than the directory holds")
      << Edited(others,
                [](QByteArray& a, qsizetype, qsizetype e) {
                  testsupport::Put16(a, int(e) + 8, 3);
                  testsupport::Put16(a, int(e) + 10, 3);
                })
      << u"目录无法读取"_s;
  QTest::newRow("name length running past the directory")
      << Edited(others, [](QByteArray& a, qsizetype c,
                           qsizetype) { testsupport::Put16(a, int(c) + 28, 0xffff); })
      << u"目录无法读取"_s;
  QTest::newRow("local header offset outside the file")
      << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) { Put32At(a, c + 42, 0x7fffffff); })
      << u"description.xml 无法解压"_s;
  QTest::newRow("local header offset at the directory")
      << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) { Put32At(a, c + 42, c); })
      << u"description.xml 无法解压"_s;
  QTest::newRow("compressed size past the end of the file")
      << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) { Put32At(a, c + 20, 0x7fffffff); })
      << u"description.xml 无法解压"_s;
  // Methods and encryption a reader meets in real archives, each named in the message.
  QTest::newRow("LZMA (method 14)") << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) {
    testsupport::Put16(a, 8, 14);
    testsupport::Put16(a, int(c) + 10, 14);
  }) << u"description.xml 无法解压 (不支持的压缩方法: compression method 14, LZMA)"_s;
  QTest::newRow("bzip2 (method 12)") << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) {
    testsupport::Put16(a, 8, 12);
    testsupport::Put16(a, int(c) + 10, 12);
  }) << u"description.xml 无法解压 (不支持的压缩方法: compression method 12, bzip2)"_s;
  QTest::newRow("encrypted") << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) {
    a[6] = char(a[6] | 1);
    a[c + 8] = char(a[c + 8] | 1);
  }) << u"description.xml 无法解压 (已加密: encrypted)"_s;
  QTest::newRow("AES encrypted (method 99)") << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) {
    testsupport::Put16(a, 8, 99);
    testsupport::Put16(a, int(c) + 10, 99);
  }) << u"encrypted"_s;
  // Readers differ on which of two entries of one name counts: neither is taken.
  QTest::newRow("two entries named description.xml")
      << BuildZip({{u"description.xml"_s, kXml}, {u"wheels/a.png"_s, "a"},
                   {u"description.xml"_s, "<GDTF/>"}})
      << u"两个 description.xml"_s;
  // The directory's compressed size cut in half: the deflate stream has no end.
  QTest::newRow("deflate stream that ends early") << Edited(one, [](QByteArray& a, qsizetype c,
                                                                    qsizetype) {
    const quint32 half = quint32(quint8(a[c + 20]) | quint8(a[c + 21]) << 8) / 2;
    Put32At(a, 18, half);
    Put32At(a, c + 20, half);
  }) << u"数据已损坏"_s;
  QTest::newRow("deflate data that is not deflate") << Edited(one, [](QByteArray& a, qsizetype,
                                                                      qsizetype) {
    for (int i = 30 + 15; i < 30 + 15 + 8; ++i) a[i] = char(0xff);
  }) << u"description.xml"_s;
  QTest::newRow("more bytes than declared")
      << Edited(one, [](QByteArray& a, qsizetype c, qsizetype) { Put32At(a, c + 24, 100); })
      << u"数据已损坏"_s;
  QTest::newRow("fewer bytes than declared")
      << Edited(one,
                [](QByteArray& a, qsizetype c, qsizetype) { Put32At(a, c + 24, kXml.size() + 1); })
      << u"数据已损坏"_s;
  QTest::newRow("stored, fewer bytes than declared")
      << Edited(stored,
                [](QByteArray& a, qsizetype c, qsizetype) { Put32At(a, c + 24, kXml.size() + 1); })
      << u"数据已损坏"_s;
  QTest::newRow("Zip64 locator pointing outside the file")
      << Edited(
             one,
             [](QByteArray& a, qsizetype, qsizetype) {
               Put64At(a, a.indexOf("PK\x06\x07") + 8, 0x7fffffffffffULL);
             },
             zip64)
      << u"不是 zip 压缩包"_s;
  QTest::newRow("Zip64 directory offset outside the file")
      << Edited(
             one,
             [](QByteArray& a, qsizetype, qsizetype) {
               Put64At(a, a.indexOf("PK\x06\x06") + 48, 0xffffffffffffffffULL);
             },
             zip64)
      << u"不是 zip 压缩包"_s;
  QTest::newRow("Zip64 entry count over the limit")
      << Edited(
             one,
             [](QByteArray& a, qsizetype, qsizetype) {
               const qsizetype record = a.indexOf("PK\x06\x06");
               Put64At(a, record + 24, 1ULL << 40);
               Put64At(a, record + 32, 1ULL << 40);
             },
             zip64)
      << u"条目过多"_s;
  // The extra field's block gives both sizes but not the offset, which reads 0xFFFFFFFF.
  QTest::newRow("Zip64 extra field without the offset")
      << Edited(
             one,
             [](QByteArray& a, qsizetype c, qsizetype) {
               testsupport::Put16(a, int(c) + 46 + 15 + 2, 16);
             },
             zip64)
      << u"目录无法读取"_s;
  QTest::newRow("Zip64 size of 4 GiB")
      << Edited(
             one,
             [](QByteArray& a, qsizetype c, qsizetype) { Put64At(a, c + 46 + 15 + 4, 1ULL << 32); },
             zip64)
      << u"过大"_s;
}

void TestGdtfArchive::refusesBadArchives() {
  QFETCH(QByteArray, archive);
  QFETCH(QString, why);
  const GdtfArchiveResult result = ReadGdtfDescriptionBytes(archive);
  QVERIFY(result.Failed());
  QVERIFY2(result.error.contains(why), qPrintable(result.error));
  QVERIFY(result.description.isEmpty());
}

// The two bounds the reader checks lengths against, each met exactly and crossed by one
// byte. The directory record of the last entry (description.xml) gets a longer name,
// extra field or comment; "exactly" inserts the byte that makes it fit before the end
// record and counts it in the directory's size. The data of the entry must end where the
// directory starts.
void TestGdtfArchive::boundsByOneByte_data() {
  QTest::addColumn<QByteArray>("archive");
  QTest::addColumn<QString>("why");  // empty: read

  const std::vector<testsupport::ZipEntrySpec> entries{
      {u"wheels/a.png"_s, "a", false}, {u"description.xml"_s, kXml, true, Sizes::InHeader}};
  // Grows the last directory record's field at `field` (28 name, 30 extra, 32 comment) by
  // one; with fit, also puts one byte more into the directory.
  auto grown = [&](int field, bool fit) {
    QByteArray a = BuildZip(entries);
    const qsizetype last = a.lastIndexOf("PK\x01\x02");
    const qsizetype end = a.lastIndexOf("PK\x05\x06");
    testsupport::Put16(a, int(last) + field, quint8(a[last + field]) + 1);
    if (fit) {
      a.insert(end, 'x');
      Put32At(a, end + 1 + 12, qFromLittleEndian<quint32>(a.constData() + end + 1 + 12) + 1);
    }
    return a;
  };
  QTest::newRow("extra field ending where the directory ends") << grown(30, true) << QString();
  QTest::newRow("extra field one byte past the directory") << grown(30, false) << u"目录无法读取"_s;
  QTest::newRow("comment ending where the directory ends") << grown(32, true) << QString();
  QTest::newRow("comment one byte past the directory") << grown(32, false) << u"目录无法读取"_s;
  // A longer name is no longer "description.xml": within the directory it is simply not
  // found; one byte past it, the directory is broken.
  QTest::newRow("name ending where the directory ends")
      << grown(28, true) << u"没有 description.xml"_s;
  QTest::newRow("name one byte past the directory") << grown(28, false) << u"目录无法读取"_s;

  // The description's data runs up to the directory (sizes in the local header, no
  // descriptor); its compressed size one more reaches into the directory.
  const QByteArray sound = BuildZip(entries);
  QTest::newRow("data ending where the directory starts") << sound << QString();
  QByteArray longer = sound;
  const qsizetype last = longer.lastIndexOf("PK\x01\x02");
  const quint32 size = qFromLittleEndian<quint32>(longer.constData() + last + 20);
  const qsizetype local = longer.lastIndexOf("PK\x03\x04", last);
  Put32At(longer, last + 20, size + 1);
  Put32At(longer, local + 18, size + 1);
  QTest::newRow("data one byte into the directory") << longer << u"数据已损坏"_s;
}

void TestGdtfArchive::boundsByOneByte() {
  QFETCH(QByteArray, archive);
  QFETCH(QString, why);
  const GdtfArchiveResult result = ReadGdtfDescriptionBytes(archive);
  if (why.isEmpty()) {
    QVERIFY2(!result.Failed(), qPrintable(result.error));
    COMPARE_BYTES(result.description, kXml);
  } else {
    QVERIFY(result.Failed());
    QVERIFY2(result.error.contains(why), qPrintable(result.error));
  }
}

// The directory's size from the end record, met exactly and passed by one: bytes after
// the last record are counted in it and never walked.
void TestGdtfArchive::directoryLimit_data() {
  QTest::addColumn<qint64>("directorySize");
  QTest::addColumn<bool>("read");
  QTest::newRow("kMaxDirectoryBytes") << kMaxDirectoryBytes << true;
  QTest::newRow("kMaxDirectoryBytes + 1") << kMaxDirectoryBytes + 1 << false;
}

void TestGdtfArchive::directoryLimit() {
  QFETCH(qint64, directorySize);
  QFETCH(bool, read);
  QByteArray archive = BuildZip({{u"description.xml"_s, kXml}});
  const qsizetype end = archive.lastIndexOf("PK\x05\x06");
  const qint64 size = qFromLittleEndian<quint32>(archive.constData() + end + 12);
  archive.insert(end, QByteArray(directorySize - size, '\0'));
  Put32At(archive, end + (directorySize - size) + 12, quint64(directorySize));
  const GdtfArchiveResult result = ReadGdtfDescriptionBytes(archive);
  if (read) {
    QVERIFY2(!result.Failed(), qPrintable(result.error));
    COMPARE_BYTES(result.description, kXml);
  } else {
    QCOMPARE(result.error, u"压缩包目录过大 (超过 16 MiB)"_s);
  }
}

void TestGdtfArchive::refusesTooManyEntries() {
  std::vector<testsupport::ZipEntrySpec> entries;
  for (int i = 0; i < kGdtfMaxEntries; ++i)
    entries.push_back({u"wheels/%1.png"_s.arg(i), QByteArray("x"), false});
  entries.push_back({u"description.xml"_s, kXml});
  const GdtfArchiveResult over = ReadGdtfDescriptionBytes(BuildZip(entries));
  QVERIFY(over.Failed());
  QVERIFY2(over.error.contains(u"条目过多"_s), qPrintable(over.error));

  // At the limit the description, the last entry, is still found.
  entries.erase(entries.begin());
  const GdtfArchiveResult at = ReadGdtfDescriptionBytes(BuildZip(entries));
  QVERIFY2(!at.Failed(), qPrintable(at.error));
  COMPARE_BYTES(at.description, kXml);
}

void TestGdtfArchive::inflatesNoMoreThanTheLimit() {
  // Exactly at the limit still reads.
  const QByteArray atLimit(kGdtfMaxDescriptionBytes, ' ');
  const GdtfArchiveResult result = ReadGdtfDescriptionBytes(
      BuildZip({{u"description.xml"_s, atLimit, true, Sizes::Descriptor}}));
  QVERIFY2(!result.Failed(), qPrintable(result.error));
  QCOMPARE(result.description.size(), kGdtfMaxDescriptionBytes);
}

void TestGdtfArchive::refusesWhatIsNotAFile() {
  QTemporaryDir dir;
  const GdtfArchiveResult folder = ReadGdtfDescriptionFile(dir.path());
  QVERIFY2(folder.error.contains(u"不是普通文件"_s), qPrintable(folder.error));
  const GdtfArchiveResult missing = ReadGdtfDescriptionFile(dir.filePath(u"no/such.gdtf"_s));
  QVERIFY2(missing.error.contains(u"不存在"_s), qPrintable(missing.error));
  const QString fifo = dir.filePath(u"pipe.gdtf"_s);
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const GdtfArchiveResult pipe = ReadGdtfDescriptionFile(fifo);
  QVERIFY2(pipe.error.contains(u"不是普通文件"_s), qPrintable(pipe.error));
}

// Archives written by the real tools, when they are installed: Info-ZIP's zip (to a file,
// forced to Zip64, and streamed through a pipe, which writes data descriptors) and Python's
// zipfile (deflated, stored, forced to Zip64).
void TestGdtfArchive::readsWhatRealWritersWrite_data() {
  QTest::addColumn<QString>("program");
  QTest::addColumn<QString>("script");
  QTest::newRow("Info-ZIP zip") << u"zip"_s
                                << u"zip -q -X Spot.gdtf description.xml thumbnail.png"_s;
  QTest::newRow("Info-ZIP zip -fz (Zip64)")
      << u"zip"_s << u"zip -q -X -fz Spot.gdtf description.xml thumbnail.png"_s;
  QTest::newRow("Info-ZIP zip streamed")
      << u"zip"_s << u"zip -q -X - description.xml thumbnail.png | cat > Spot.gdtf"_s;
  const QString python =
      u"python3 -c 'import zipfile, sys\n"
      "with zipfile.ZipFile(\"Spot.gdtf\", \"w\", zipfile.%1) as z:\n"
      "    z.write(\"thumbnail.png\")\n"
      "    with z.open(\"description.xml\", \"w\", force_zip64=%2) as f:\n"
      "        f.write(open(\"description.xml\", \"rb\").read())'"_s;
  QTest::newRow("Python zipfile") << u"python3"_s << python.arg(u"ZIP_DEFLATED"_s, u"False"_s);
  QTest::newRow("Python zipfile, stored")
      << u"python3"_s << python.arg(u"ZIP_STORED"_s, u"False"_s);
  QTest::newRow("Python zipfile, force_zip64")
      << u"python3"_s << python.arg(u"ZIP_DEFLATED"_s, u"True"_s);
}

void TestGdtfArchive::readsWhatRealWritersWrite() {
  QFETCH(QString, program);
  QFETCH(QString, script);
  if (QStandardPaths::findExecutable(program).isEmpty())
    QSKIP(qPrintable(program + u" is not installed"_s));
  QTemporaryDir dir;
  QVERIFY(testsupport::WriteAll(dir.filePath(u"description.xml"_s), kXml));
  QVERIFY(testsupport::WriteAll(dir.filePath(u"thumbnail.png"_s), QByteArray(2000, 'p')));
  QProcess shell;
  shell.setWorkingDirectory(dir.path());
  shell.start(u"sh"_s, {u"-c"_s, script});
  QVERIFY(shell.waitForFinished(30000));
  QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
           shell.readAllStandardError().constData());
  const GdtfArchiveResult result = ReadGdtfDescriptionFile(dir.filePath(u"Spot.gdtf"_s));
  QVERIFY2(!result.Failed(), qPrintable(result.error));
  COMPARE_BYTES(result.description, kXml);
}

// Of an archive like a real export only the end record, the directory, the description's
// local header and its data are read: the pictures and models around it, hundreds of KB,
// are neither inflated nor read. What the archive holds besides them bounds the bytes read.
void TestGdtfArchive::readsNoPictureBytes_data() {
  QTest::addColumn<bool>("deflate");
  QTest::addColumn<bool>("zip64");
  QTest::newRow("stored description") << false << false;
  QTest::newRow("deflated description") << true << false;
  QTest::newRow("Zip64, stored description") << false << true;
}

void TestGdtfArchive::readsNoPictureBytes() {
  QFETCH(bool, deflate);
  QFETCH(bool, zip64);
  // Pictures compress no further, so exporters store them; these bytes do not repeat.
  const auto picture = [](int size, char seed) {
    QByteArray data(size, Qt::Uninitialized);
    for (int k = 0; k < size; ++k) data[k] = char(seed + k * 7 + (k >> 8) * 13);
    return data;
  };
  const std::vector<testsupport::ZipEntrySpec> entries = {
      {u"thumbnail.png"_s, picture(96 * 1024, 1), false},
      {u"description.xml"_s, kXml, deflate},
      {u"wheels/gobo1.png"_s, picture(40 * 1024, 2), false},
      {u"models/3ds/Head.3ds"_s, picture(120 * 1024, 3), false},
  };
  qint64 pictures = 0;
  for (const auto& e : entries)
    if (e.name != u"description.xml"_s) pictures += e.data.size();
  const QByteArray archive = BuildZip(entries, {zip64, {}});

  CountingBuffer device;
  device.setData(archive);
  QVERIFY(device.open(QIODevice::ReadOnly));
  const GdtfArchiveResult result = ReadGdtfDescription(device);
  QVERIFY2(!result.Failed(), qPrintable(result.error));
  COMPARE_BYTES(result.description, kXml);
  QVERIFY2(device.bytesRead <= archive.size() - pictures,
           qPrintable(u"%1 bytes read of an archive of %2 holding %3 bytes of pictures"_s
                          .arg(device.bytesRead)
                          .arg(archive.size())
                          .arg(pictures)));
}

QTEST_GUILESS_MAIN(TestGdtfArchive)
#include "tst_gdtfarchive.moc"
