#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

}  // namespace

class TestGdtfArchive : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readsAsExportersWrite_data();
  void readsAsExportersWrite();
  void refusesBadArchives_data();
  void refusesBadArchives();
  void refusesTooManyEntries();
  void inflatesNoMoreThanTheLimit();
  void refusesWhatIsNotAFile();
};

void TestGdtfArchive::readsAsExportersWrite_data() {
  QTest::addColumn<bool>("deflate");
  QTest::addColumn<int>("sizes");
  QTest::addColumn<bool>("descriptionFirst");
  QTest::newRow("deflated, sizes in the header") << true << int(Sizes::InHeader) << true;
  QTest::newRow("deflated, data descriptor") << true << int(Sizes::Descriptor) << true;
  QTest::newRow("deflated, flag set without a descriptor") << true << int(Sizes::FlagOnly) << true;
  QTest::newRow("stored, sizes in the header") << false << int(Sizes::InHeader) << true;
  QTest::newRow("stored, flag set without a descriptor") << false << int(Sizes::FlagOnly) << true;
  QTest::newRow("description after the models") << true << int(Sizes::Descriptor) << false;
}

void TestGdtfArchive::readsAsExportersWrite() {
  QFETCH(bool, deflate);
  QFETCH(int, sizes);
  QFETCH(bool, descriptionFirst);
  std::vector<testsupport::ZipEntrySpec> entries;
  const testsupport::ZipEntrySpec model{u"models/3ds/Base.3ds"_s, QByteArray(500, 'm'), deflate,
                                        Sizes(sizes)};
  if (!descriptionFirst) entries.push_back(model);
  entries.push_back({u"description.xml"_s, kXml, deflate, Sizes(sizes)});
  if (descriptionFirst) entries.push_back(model);
  const QByteArray archive = BuildZip(entries);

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
}

void TestGdtfArchive::refusesBadArchives() {
  QFETCH(QByteArray, archive);
  QFETCH(QString, why);
  const GdtfArchiveResult result = ReadGdtfDescriptionBytes(archive);
  QVERIFY(result.Failed());
  QVERIFY2(result.error.contains(why), qPrintable(result.error));
  QVERIFY(result.description.isEmpty());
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

QTEST_GUILESS_MAIN(TestGdtfArchive)
#include "tst_gdtfarchive.moc"
