#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/stat.h>

#include "safe_write.h"
#include "test_support.h"

using namespace Qt::StringLiterals;
using namespace testsupport;


class TestSafeWrite : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void writesNewFile();
  void replacesWholeContent();
  void failureChangesNothing_data();
  void failureChangesNothing();
  void fullDeviceReportsFailureAndStaysADevice();
};

void TestSafeWrite::writesNewFile() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"new"_s);
  QVERIFY(!ReplaceFileContents(path, "abc\r\n"));
  QCOMPARE(ReadAll(path), QByteArray("abc\r\n"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"new"_s});
}

void TestSafeWrite::replacesWholeContent() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"old.r20"_s);
  QVERIFY(!ReplaceFileContents(path, QByteArray(5000, 'x')));
  QVERIFY(!ReplaceFileContents(path, "short"));
  QCOMPARE(ReadAll(path), QByteArray("short"));
}

void TestSafeWrite::failureChangesNothing_data() {
  QTest::addColumn<QString>("relativePath");
  QTest::newRow("a directory") << u"folder"_s;
  QTest::newRow("a missing parent folder") << u"missing/file.r20"_s;
  QTest::newRow("no name") << u""_s;
}

void TestSafeWrite::failureChangesNothing() {
  QFETCH(QString, relativePath);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
  const QString keep = dir.filePath(u"keep"_s);
  QVERIFY(!ReplaceFileContents(keep, "kept"));
  const QString path = relativePath.isEmpty() ? QString() : dir.filePath(relativePath);
  QVERIFY(ReplaceFileContents(path, "new content").has_value());
  QCOMPARE(ReadAll(keep), QByteArray("kept"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           (QStringList{u"folder"_s, u"keep"_s}));
  QVERIFY(QDir(dir.filePath(u"folder"_s)).isEmpty());
}

void TestSafeWrite::fullDeviceReportsFailureAndStaysADevice() {
  if (!QFile::exists(u"/dev/full"_s)) QSKIP("no /dev/full on this system");
  const std::optional<FileError> error = ReplaceFileContents(u"/dev/full"_s, QByteArray(70000, 'x'));
  QVERIFY(error.has_value());
  QCOMPARE(error->Describe(), u"write: "_s + QString::fromLocal8Bit(strerror(ENOSPC)));
  struct stat info {};
  QCOMPARE(::stat("/dev/full", &info), 0);
  QVERIFY(S_ISCHR(info.st_mode));  // written through, never renamed over
}

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
