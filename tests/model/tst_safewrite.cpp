/*
 * Exercises ReplaceFileContents and ReplaceFileHead, which return an empty optional on success and
 * a FileError naming the failed step otherwise. Each test builds its files in a fresh
 * QTemporaryDir. Afterwards it checks both the bytes and the directory listing, so a stray
 * temporary file left beside the target fails the test. Cases that could kill or hang the test
 * process, a file-size limit and a named pipe, run through RunInChild and report back only by exit
 * code. The replace-path tests stat the target before and after the save to tell a rename onto a
 * new inode from a write in place.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cerrno>
#include <QFileInfo>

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
  void fileSizeLimitNamesTheStep_data();
  void fileSizeLimitNamesTheStep();
  void howTheFileIsReplaced_data();
  void howTheFileIsReplaced();
  void namedPipeRefused();
  void headKeepsSparseTail();
};

void TestSafeWrite::writesNewFile() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"new"_s);
  // Success is an empty optional, and the listing afterwards must hold just the one name, so
  // nothing used on the way to writing it may remain.
  QVERIFY(!ReplaceFileContents(path, "abc\r\n"));
  QCOMPARE(ReadAll(path), QByteArray("abc\r\n"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"new"_s});
}

void TestSafeWrite::replacesWholeContent() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"old.r20"_s);
  QVERIFY(!ReplaceFileContents(path, QByteArray(5000, 'x')));
  // The second, shorter write must leave exactly 5 bytes, not the new string followed by what
  // remains of the first 5000.
  QVERIFY(!ReplaceFileContents(path, "short"));
  QCOMPARE(ReadAll(path), QByteArray("short"));
}

void TestSafeWrite::failureChangesNothing_data() {
  QTest::addColumn<QString>("relativePath");
  QTest::newRow("a directory") << u"folder"_s;
  QTest::newRow("a missing parent folder") << u"missing/file.r20"_s;
  // An empty relativePath becomes a null QString below, not the temporary folder itself.
  QTest::newRow("no name") << u""_s;
}

void TestSafeWrite::failureChangesNothing() {
  QFETCH(QString, relativePath);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
  const QString keep = dir.filePath(u"keep"_s);
  QVERIFY(!ReplaceFileContents(keep, "kept"));
  const QString path = relativePath.isEmpty() ? QString() : dir.filePath(relativePath);
  // Any error is accepted here; the checks that follow show that nothing on disk moved.
  QVERIFY(ReplaceFileContents(path, "new content").has_value());
  QCOMPARE(ReadAll(keep), QByteArray("kept"));
  // Only folder and keep may remain: no file of the failed name and no leftover temporary file.
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           (QStringList{u"folder"_s, u"keep"_s}));
  QVERIFY(QDir(dir.filePath(u"folder"_s)).isEmpty());
}

void TestSafeWrite::fullDeviceReportsFailureAndStaysADevice() {
  if (!QFile::exists(u"/dev/full"_s)) QSKIP("no /dev/full on this system");
  // /dev/full accepts an open for writing but fails every write with ENOSPC.
  const std::optional<FileError> error = ReplaceFileContents(u"/dev/full"_s, QByteArray(70000, 'x'));
  QVERIFY(error.has_value());
  // The step must be the write, so the device was opened and written to rather than refused as a
  // non-regular file.
  QCOMPARE(error->Describe(), u"write: "_s + QString::fromLocal8Bit(strerror(ENOSPC)));
  struct stat info {};
  QCOMPARE(::stat("/dev/full", &info), 0);
  QVERIFY(S_ISCHR(info.st_mode));  // written through, never renamed over
}

void TestSafeWrite::fileSizeLimitNamesTheStep_data() {
  QTest::addColumn<bool>("head");
  QTest::addColumn<qint64>("limit");
  QTest::newRow("whole content, limit 100") << false << qint64(100);
  QTest::newRow("whole content, no byte allowed") << false << qint64(0);
  QTest::newRow("head, limit inside the kept tail") << true << qint64(6000);
}

// Under RLIMIT_FSIZE (SIGXFSZ ignored) the write fails with EFBIG: the error names the
// step and carries the system's text, and the old file is as it was.
void TestSafeWrite::fileSizeLimitNamesTheStep() {
  QFETCH(bool, head);
  QFETCH(qint64, limit);
  QTemporaryDir dir;
  const QString path = dir.filePath(u"old"_s);
  const QByteArray old(10000, 'o');
  QVERIFY(WriteAll(path, old));
  ChildOptions options;
  options.fileSizeLimit = uint64_t(limit);
  const ChildResult child = RunInChild(options, [&] {
    // In the head row the file is 10000 bytes, the head only 2358 and the limit 6000. The expected
    // EFBIG therefore shows that the head save writes the kept tail out again, past byte 6000.
    // With a limit of 0 even the first byte is refused.
    const QByteArray bytes(head ? 2358 : 5000, 'n');
    const std::optional<FileError> error =
        head ? ReplaceFileHead(path, bytes) : ReplaceFileContents(path, bytes);
    // Exit codes: 1 when the call claimed success, 2 when it failed with another error, 0 only for
    // a Write step with EFBIG and the matching text.
    if (!error) return 1;
    const FileError expected{FileError::Step::Write, EFBIG,
                             QString::fromLocal8Bit(strerror(EFBIG))};
    return *error == expected ? 0 : 2;
  });
  // exited must hold before exitCode means anything; Describe gives the reason when it does not.
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  // Whichever call and limit, the 10000 'o' bytes stay and no second entry appears.
  QCOMPARE(ReadAll(path), old);
  QCOMPARE(Entries(dir.path()), QStringList{u"old"_s});
}

void TestSafeWrite::howTheFileIsReplaced_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("inPlace");  // the same inode written over, not a new one
  QTest::newRow("a plain file is replaced by rename") << u"plain"_s << false;
  QTest::newRow("a file with a second name is written in place") << u"hard link"_s << true;
  QTest::newRow("a file with extended attributes is written in place") << u"xattr"_s << true;
  QTest::newRow("a symbolic link stays a link to the new file") << u"symlink"_s << false;
}

void TestSafeWrite::howTheFileIsReplaced() {
  QFETCH(QString, kind);
  QFETCH(bool, inPlace);
  QTemporaryDir dir;
  const QString path = dir.filePath(u"target"_s);
  QVERIFY(WriteAll(path, QByteArray(300, 'o')));
  // An unusual mode, 0604, lets the check after the save show that permissions carry over on both
  // the rename path and the in-place path.
  QVERIFY(::chmod(QFile::encodeName(path).constData(), 0604) == 0);
  QString written = path;
  if (kind == u"hard link")
    QVERIFY(::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(dir.filePath(u"second"_s)).constData()) == 0);
  // A file system that refuses user attributes cannot give this row its case, so the row is
  // skipped there.
  if (kind == u"xattr" && ::setxattr(QFile::encodeName(path).constData(), "user.varek", "1", 1, 0) != 0)
    QSKIP("this file system keeps no user extended attributes");
  if (kind == u"symlink") {
    written = dir.filePath(u"link"_s);
    // The save goes through the link name, while every stat and read below uses the target, so
    // this shows the link is followed rather than replaced.
    QVERIFY(QFile::link(path, written));
  }
  struct stat before {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);

  QVERIFY(!ReplaceFileContents(written, "new"));
  struct stat after {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
  QCOMPARE(ReadAll(path), QByteArray("new"));
  // The same inode means the bytes were written into the existing file; a new inode means a new
  // file was renamed onto the name.
  QCOMPARE(after.st_ino == before.st_ino, inPlace);
  QCOMPARE(after.st_mode & 07777, mode_t(0604));
  // The second name sees the new bytes only because the shared inode itself was written.
  if (kind == u"hard link") QCOMPARE(ReadAll(dir.filePath(u"second"_s)), QByteArray("new"));
  if (kind == u"symlink") QVERIFY(QFileInfo(written).isSymLink());
}

void TestSafeWrite::namedPipeRefused() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"pipe"_s);
  QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
  ChildOptions options;
  // Opening a FIFO blocks until its other end is opened, so the call runs in a child with a 5 s
  // timeout and a hang shows as a failed child instead of a stuck run.
  options.timeoutMs = 5000;
  const ChildResult child = RunInChild(options, [&] {
    const std::optional<FileError> error = ReplaceFileHead(path, "x");
    // Refusal is expected before any I/O: the Check step with code 0, which no system call
    // reported.
    return error && error->step == FileError::Step::Check && error->code == 0 ? 0 : 1;
  });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
}

// Saving the head of a 1 GiB sparse file keeps its size and its data, and the copy
// stays sparse: it takes about as many blocks as the data in it.
void TestSafeWrite::headKeepsSparseTail() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"huge"_s);
  // Resizing to kHuge - 3 leaves a hole after the 5000 data bytes, and the final 3-byte write
  // brings the size to exactly 1 GiB.
  constexpr qint64 kHuge = qint64(1) << 30;
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(5000, 'o')) == 5000);
    QVERIFY(file.resize(kHuge - 3));
    QVERIFY(file.seek(kHuge - 3));
    QVERIFY(file.write("end") == 3);
  }
  QVERIFY(!ReplaceFileHead(path, QByteArray(2358, 'n')));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.size(), kHuge);
  // The first 2358 bytes are the new head, and bytes 2358..4999 still hold the old 'o's.
  QCOMPARE(file.read(5000), QByteArray(2358, 'n') + QByteArray(5000 - 2358, 'o'));
  QVERIFY(file.seek(kHuge - 3));
  QCOMPARE(file.read(3), QByteArray("end"));
  struct stat info {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
  // st_blocks counts 512-byte units; less than 1 MiB allocated for a 1 GiB file means the hole was
  // not filled in with written zeros.
  QVERIFY2(info.st_blocks * 512 < 1024 * 1024, qPrintable(QString::number(info.st_blocks)));
}

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
