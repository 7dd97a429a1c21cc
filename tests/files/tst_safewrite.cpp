#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>
#include <variant>

#include "descriptor.h"
#include "file_kind.h"
#include "file_system.h"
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

  // The plan, over real cases.
  void planForRealCases_data();
  void planForRealCases();
  void newFileTakesUmaskAndDefaultAcl();
  void aclAndAttributesKeptThroughRename();
  void appendOnlyFolderLeavesNoTemporaryFile_data();
  void appendOnlyFolderLeavesNoTemporaryFile();
  void danglingLinkCreatesItsTarget();
  void fatAndExfatWriteNewAndExisting_data();
  void fatAndExfatWriteNewAndExisting();
  void unreadableFolderIsNotSynced();
  void newFileOnFatNeverReplacesOne();
  void newFileOnFatWithAWriterAtTheRename_data();
  void newFileOnFatWithAWriterAtTheRename();
  void blockingReadIsRefused();

  // Faults met by a hostile tester, each made to happen for real.
  void ntfsKeepsLinksAndAttributes_data();
  void ntfsKeepsLinksAndAttributes();
  void strayLinkIsReported();
  void appendOnlyFolderWithoutProcRefusesNewFile();
  void defaultAclNeverWidensAccess();
  void unlistableAttributesAreNeverDropped_data();
  void unlistableAttributesAreNeverDropped();
  void killedSaveLeavesNothingAfterTheNextSave_data();
  void killedSaveLeavesNothingAfterTheNextSave();
  void leftoversAreFoundByName_data();
  void leftoversAreFoundByName();
  void folderIsReadOncePerRun_data();
  void folderIsReadOncePerRun();
  void batchDroppedOrUnfinishedLeavesNothing_data();
  void batchDroppedOrUnfinishedLeavesNothing();
  void batchFromSeveralThreadsHoldsFewDescriptors();
  void writableUnreadableEmptyFileIsWritten();
  void killSweepLeavesNoTornFile_data();
  void killSweepLeavesNoTornFile();
  void concurrentReaderSeesWholeRecords_data();
  void concurrentReaderSeesWholeRecords();
  void journalBesideTheFileWithoutAWritableHome_data();
  void journalBesideTheFileWithoutAWritableHome();
};

namespace {

// chattr: true when the flag could be set (the file system has such flags).
bool SetInodeFlag(const QString& path, unsigned flag, bool on) {
  const bool folder = QFileInfo(path).isDir();
  Descriptor fd(::open(QFile::encodeName(path).constData(),
                       O_RDONLY | O_NONBLOCK | (folder ? O_DIRECTORY : 0)));
  int flags = 0;
  if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? int(flags | flag) : int(flags & ~flag);
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// Clears chattr flags left on a folder and its files, so the temporary folder can go.
void ClearFlags(const QString& folder) {
  SetInodeFlag(folder, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
  for (const QString& name :
       QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
    SetInodeFlag(QDir(folder).filePath(name), FS_APPEND_FL | FS_IMMUTABLE_FL, false);
}

bool Chown(const QString& path, uid_t owner, gid_t group, mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  return ::chown(name.constData(), owner, group) == 0 && ::chmod(name.constData(), mode) == 0;
}

// The plan as one comparable line: strategy, named temporary file, what is kept.
QString PlanLine(const WritePlan& plan) {
  QStringList kept;
  if (plan.keepOwner) kept << u"owner"_s;
  if (plan.keepMode) kept << u"mode"_s;
  for (const QByteArray& name : plan.attributes) kept << QString::fromUtf8(name);
  return StrategyName(plan.strategy) + (plan.namedTemp ? u" (named temp)"_s : QString()) +
         u"; keeps: "_s + (kept.isEmpty() ? u"nothing"_s : kept.join(u", "_s));
}

}  // namespace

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
  const std::optional<FileError> error =
      ReplaceFileContents(u"/dev/full"_s, QByteArray(70000, 'x'));
  QVERIFY(error.has_value());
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
    const QByteArray bytes(head ? 2358 : 5000, 'n');
    const std::optional<FileError> error =
        head ? ReplaceFileHead(path, bytes) : ReplaceFileContents(path, bytes);
    if (!error) return 1;
    const FileError expected{FileError::Step::Write, EFBIG,
                             QString::fromLocal8Bit(strerror(EFBIG))};
    return *error == expected ? 0 : 2;
  });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  QCOMPARE(ReadAll(path), old);
  QCOMPARE(Entries(dir.path()), QStringList{u"old"_s});
}

void TestSafeWrite::howTheFileIsReplaced_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("inPlace");  // the same inode written over, not a new one
  QTest::newRow("a plain file is replaced by rename") << u"plain"_s << false;
  QTest::newRow("a file with a second name is written in place") << u"hard link"_s << true;
  QTest::newRow("a file with extended attributes is replaced and keeps them")
      << u"xattr"_s << false;
  QTest::newRow("a symbolic link stays a link to the new file") << u"symlink"_s << false;
}

void TestSafeWrite::howTheFileIsReplaced() {
  QFETCH(QString, kind);
  QFETCH(bool, inPlace);
  QTemporaryDir dir;
  const QString path = dir.filePath(u"target"_s);
  QVERIFY(WriteAll(path, QByteArray(300, 'o')));
  QVERIFY(::chmod(QFile::encodeName(path).constData(), 0604) == 0);
  QString written = path;
  if (kind == u"hard link")
    QVERIFY(::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(dir.filePath(u"second"_s)).constData()) == 0);
  if (kind == u"xattr" &&
      ::setxattr(QFile::encodeName(path).constData(), "user.varek", "1", 1, 0) != 0)
    QSKIP("this file system keeps no user extended attributes");
  if (kind == u"symlink") {
    written = dir.filePath(u"link"_s);
    QVERIFY(QFile::link(path, written));
  }
  struct stat before {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);

  QVERIFY(!ReplaceFileContents(written, "new"));
  struct stat after {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
  QCOMPARE(ReadAll(path), QByteArray("new"));
  QCOMPARE(after.st_ino == before.st_ino, inPlace);
  QCOMPARE(after.st_mode & 07777, mode_t(0604));
  if (kind == u"hard link") QCOMPARE(ReadAll(dir.filePath(u"second"_s)), QByteArray("new"));
  if (kind == u"symlink") QVERIFY(QFileInfo(written).isSymLink());
  if (kind == u"xattr") {
    char value[8] = {};
    QCOMPARE(::getxattr(QFile::encodeName(path).constData(), "user.varek", value, sizeof value),
             ssize_t(1));
    QCOMPARE(value[0], '1');
  }
}

void TestSafeWrite::namedPipeRefused() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"pipe"_s);
  QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
  ChildOptions options;
  options.timeoutMs = 5000;
  const ChildResult child = RunInChild(options, [&] {
    const std::optional<FileError> error = ReplaceFileHead(path, "x");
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
  QCOMPARE(file.read(5000), QByteArray(2358, 'n') + QByteArray(5000 - 2358, 'o'));
  QVERIFY(file.seek(kHuge - 3));
  QCOMPARE(file.read(3), QByteArray("end"));
  struct stat info {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
  QVERIFY2(info.st_blocks * 512 < 1024 * 1024, qPrintable(QString::number(info.st_blocks)));
}

void TestSafeWrite::planForRealCases_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<bool>("head");         // Save (the first bytes) rather than Make (whole)
  QTest::addColumn<bool>("asNobody");     // planned by nobody:nogroup (setpriv in a fork)
  QTest::addColumn<QString>("expected");  // PlanLine
  const QString rename = u"rename; keeps: mode"_s;
  const QString create = u"create, link; keeps: nothing"_s;
  const QString inPlace = u"in place; keeps: nothing"_s;
  const QString refuse = u"refuse; keeps: nothing"_s;
  QTest::newRow("work disk: existing file") << u"plain"_s << false << false << rename;
  QTest::newRow("work disk: new file") << u"new"_s << false << false << create;
  QTest::newRow("tmpfs: existing file") << u"tmpfs plain"_s << false << false << rename;
  QTest::newRow("tmpfs: new file") << u"tmpfs new"_s << false << false << create;
  QTest::newRow("FAT (fusefat): existing file")
      << u"fat plain"_s << true << false << u"rename (named temp); keeps: nothing"_s;
  QTest::newRow("FAT (fusefat): new file")
      << u"fat new"_s << false << false << u"create, rename (named temp); keeps: nothing"_s;
  QTest::newRow("exFAT (exfat-fuse): existing file")
      << u"exfat plain"_s << true << false << u"rename (named temp); keeps: nothing"_s;
  QTest::newRow("exFAT (exfat-fuse): new file")
      << u"exfat new"_s << false << false << u"create, rename (named temp); keeps: nothing"_s;
  QTest::newRow("NTFS (ntfs-3g): existing file")
      << u"ntfs plain"_s << true << false << u"rename (named temp); keeps: nothing"_s;
  QTest::newRow("NTFS (ntfs-3g): new file")
      << u"ntfs new"_s << false << false << u"create, link (named temp); keeps: nothing"_s;
  QTest::newRow("NTFS (ntfs-3g): a file with a second name")
      << u"ntfs hard link"_s << true << false << u"in place; keeps: nothing"_s;
  QTest::newRow("NTFS (ntfs-3g): a user attribute")
      << u"ntfs xattr"_s << true << false << u"rename (named temp); keeps: user.varek"_s;
  QTest::newRow("a file with a second name (hard link)")
      << u"hard link"_s << false << false << inPlace;
  QTest::newRow("a user attribute")
      << u"xattr"_s << false << false << u"rename; keeps: mode, user.varek"_s;
  QTest::newRow("an ACL u:nobody:rw")
      << u"acl"_s << true << false << u"rename; keeps: mode, system.posix_acl_access"_s;
  QTest::newRow("a trusted attribute, saved by root")
      << u"trusted"_s << false << false << u"rename; keeps: mode, trusted.varek"_s;
  QTest::newRow("nobody's file, saved by root")
      << u"nobody's"_s << false << false << u"rename; keeps: owner, mode"_s;
  QTest::newRow("append-only folder (chattr +a): existing file")
      << u"+a folder"_s << false << false << inPlace;
  QTest::newRow("append-only folder (chattr +a): new file")
      << u"+a folder new"_s << false << false << create;
  QTest::newRow("immutable folder (chattr +i): existing file")
      << u"+i folder"_s << true << false << inPlace;
  QTest::newRow("immutable folder (chattr +i): new file")
      << u"+i folder new"_s << false << false << refuse;
  QTest::newRow("append-only file (chattr +a)") << u"+a file"_s << false << false << refuse;
  QTest::newRow("immutable file (chattr +i)") << u"+i file"_s << false << false << refuse;
  QTest::newRow("nobody: root's world-writable file in a sticky folder")
      << u"sticky"_s << false << true << inPlace;
  QTest::newRow("nobody: writable file in a read-only folder")
      << u"read-only folder"_s << true << true << inPlace;
  QTest::newRow("nobody: new file in a read-only folder")
      << u"read-only folder new"_s << false << true << refuse;
  QTest::newRow("nobody: own file in own folder") << u"own"_s << false << true << rename;
  QTest::newRow("nobody: own file with a security attribute only root may set")
      << u"own security"_s << false << true << inPlace;
  QTest::newRow("nobody: root:nogroup file in a group folder")
      << u"group"_s << false << true << inPlace;
  QTest::newRow("nobody: write-only file, Save over a longer one")
      << u"write-only"_s << true << true << refuse;
  QTest::newRow("nobody: write-only file, Make over it")
      << u"write-only"_s << false << true << rename;
  QTest::newRow("nobody: new file in a folder it may write but not read")
      << u"unreadable folder new"_s << false << true << create + u"; no folder sync"_s;
  QTest::newRow("a named pipe") << u"pipe"_s << false << false << refuse;
  QTest::newRow("a device") << u"device"_s << false << false << u"device; keeps: nothing"_s;
  QTest::newRow("a folder") << u"folder"_s << false << false << refuse;
  QTest::newRow("a missing folder") << u"missing folder"_s << false << false << refuse;
  QTest::newRow("a dangling symbolic link") << u"dangling"_s << false << false << create;
  QTest::newRow("a name that is not UTF-8") << u"not utf-8"_s << false << false << refuse;
}

void TestSafeWrite::planForRealCases() {
  QFETCH(QString, setup);
  QFETCH(bool, head);
  QFETCH(bool, asNobody);
  QFETCH(QString, expected);
  const bool needsRoot = asNobody || setup.startsWith(u"tmpfs"_s) || setup.startsWith(u"fat"_s) ||
                         setup.startsWith(u"exfat"_s) || setup.startsWith(u"ntfs"_s) ||
                         setup == u"trusted"_s || setup == u"nobody's"_s || setup.startsWith(u'+');
  if (needsRoot && !RunningAsRoot()) QSKIP("this case needs root to be set up");
  QTemporaryDir outer;  // reachable for nobody
  QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
  const QString folder = outer.filePath(u"f"_s);
  QVERIFY(QDir().mkdir(folder));
  QString path = QDir(folder).filePath(u"target.set"_s);
  const QByteArray old(5000, 'o');
  std::unique_ptr<TmpfsMount> tmpfs;
  std::unique_ptr<FuseImageMount> image;
  if (setup.startsWith(u"tmpfs"_s)) {
    tmpfs = std::make_unique<TmpfsMount>(folder, 1 << 20);
    if (!tmpfs->Mounted()) QSKIP(qPrintable(tmpfs->Reason()));
  }
  if (setup.startsWith(u"fat"_s) || setup.startsWith(u"exfat"_s) || setup.startsWith(u"ntfs"_s)) {
    image = std::make_unique<FuseImageMount>(
        folder, setup.startsWith(u"fat"_s)    ? FuseImageMount::Kind::Fat
                : setup.startsWith(u"ntfs"_s) ? FuseImageMount::Kind::Ntfs
                                              : FuseImageMount::Kind::Exfat);
    if (!image->Mounted()) QSKIP(qPrintable(image->Reason()));
  }
  const bool createsNoFile = setup.endsWith(u"new"_s) || setup == u"missing folder"_s ||
                             setup == u"dangling"_s || setup == u"folder"_s || setup == u"pipe"_s ||
                             setup == u"device"_s || setup == u"not utf-8"_s;
  if (!createsNoFile) QVERIFY(WriteAll(path, old));
  const QByteArray name = QFile::encodeName(path);
  const uid_t nobody = NobodyUid();
  const gid_t nogroup = NogroupGid();
  if (setup.endsWith(u"hard link"_s))
    QVERIFY(::link(name.constData(), (name + ".2").constData()) == 0);
  if (setup.endsWith(u"xattr"_s) && ::setxattr(name.constData(), "user.varek", "1", 1, 0) != 0)
    QSKIP("this file system keeps no user attributes");
  if (setup == u"trusted"_s) QVERIFY(::setxattr(name.constData(), "trusted.varek", "1", 1, 0) == 0);
  if (setup == u"acl"_s && RunProgram(u"setfacl"_s, {u"-m"_s, u"u:nobody:rw"_s, path}) != 0)
    QSKIP("setfacl (acl) is not installed or the file system has no ACLs");
  if (setup == u"nobody's"_s) QVERIFY(Chown(path, nobody, nogroup, 0640));
  auto flag = [&](const QString& on, unsigned bit) {
    if (!SetInodeFlag(on, bit, true)) return false;
    return true;
  };
  if (setup.startsWith(u"+a folder"_s) && !flag(folder, FS_APPEND_FL))
    QSKIP("this file system has no append-only flag");
  if (setup.startsWith(u"+i folder"_s) && !flag(folder, FS_IMMUTABLE_FL))
    QSKIP("this file system has no immutable flag");
  if (setup == u"+a file"_s && !flag(path, FS_APPEND_FL)) QSKIP("no append-only flag here");
  if (setup == u"+i file"_s && !flag(path, FS_IMMUTABLE_FL)) QSKIP("no immutable flag here");
  if (setup == u"sticky"_s) {
    QVERIFY(Chown(path, 0, 0, 0666));
    QVERIFY(Chown(folder, 0, 0, 01777));
  }
  if (setup.startsWith(u"read-only folder"_s)) {
    if (!createsNoFile) QVERIFY(Chown(path, nobody, nogroup, 0644));
    QVERIFY(Chown(folder, 0, 0, 0755));
  }
  if (setup.startsWith(u"own"_s)) {
    QVERIFY(Chown(path, nobody, nogroup, 0640));
    QVERIFY(Chown(folder, nobody, nogroup, 0755));
  }
  if (setup == u"own security"_s && ::setxattr(name.constData(), "security.varek", "1", 1, 0) != 0)
    QSKIP("this file system keeps no security attributes");
  if (setup == u"group"_s) {
    QVERIFY(Chown(path, 0, nogroup, 0660));
    QVERIFY(Chown(folder, 0, nogroup, 02775));
  }
  if (setup == u"write-only"_s) {
    QVERIFY(Chown(path, nobody, nogroup, 0200));
    QVERIFY(Chown(folder, nobody, nogroup, 0755));
  }
  if (setup == u"unreadable folder new"_s) QVERIFY(Chown(folder, 0, 0, 0333));
  if (setup == u"pipe"_s) QVERIFY(::mkfifo(name.constData(), 0600) == 0);
  if (setup == u"device"_s) path = u"/dev/null"_s;
  if (setup == u"folder"_s) QVERIFY(QDir().mkdir(path));
  if (setup == u"missing folder"_s) path = QDir(folder).filePath(u"missing/target.set"_s);
  if (setup == u"dangling"_s) {
    QVERIFY(QFile::link(u"real.set"_s, path));
  }
  if (setup == u"not utf-8"_s) {
    QVERIFY(WriteAll(QFile::decodeName(QDir(folder).filePath(u"x"_s).toUtf8()), "x"));
    const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.set";
    Descriptor fd(::open(raw.constData(), O_WRONLY | O_CREAT, 0644));
    QVERIFY(fd.valid());
    path = QFile::decodeName(raw);
    QVERIFY(path.contains(QChar::ReplacementCharacter));
  }

  const WriteKind kind = head ? WriteKind::Head : WriteKind::WholeFile;
  auto line = [&] {
    const WritePlan plan = PlanWrite(path, kind, 2358);
    QString text = PlanLine(plan);
    if (!plan.syncFolder && plan.strategy != WritePlan::Strategy::Refuse &&
        plan.strategy != WritePlan::Strategy::WriteDevice &&
        plan.strategy != WritePlan::Strategy::WriteInPlace)
      text += u"; no folder sync"_s;
    return std::make_pair(text, plan);
  };
  QString actual;
  if (asNobody) {
    int channel[2];
    QVERIFY(::pipe(channel) == 0);
    ChildOptions options;
    options.asNobody = true;
    const ChildResult child = RunInChild(options, [&] {
      const QByteArray text = line().first.toUtf8();
      return ::write(channel[1], text.constData(), text.size()) == text.size() ? 0 : 1;
    });
    ::close(channel[1]);
    char buffer[512] = {};
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer - 1);
    ::close(channel[0]);
    QVERIFY2(child.exited && child.exitCode == 0, qPrintable(child.Describe()));
    actual = QString::fromUtf8(buffer, int(std::max<ssize_t>(n, 0)));
  } else {
    const auto [text, plan] = line();
    actual = text;
    qInfo().noquote() << QTest::currentDataTag() << "|" << plan.fileSystem << "|" << text << "|"
                      << (plan.refusal ? plan.refusal->Describe() : plan.reason);
    if (setup == u"dangling"_s) QVERIFY(plan.target.endsWith("/f/real.set"));
    if (setup.startsWith(u"fat"_s)) QCOMPARE(plan.fileSystem, u"fuse.fusefat"_s);
    if (setup.startsWith(u"exfat"_s)) QCOMPARE(plan.fileSystem, u"fuseblk.exfat"_s);
    if (setup.startsWith(u"ntfs"_s)) QCOMPARE(plan.fileSystem, u"fuseblk.ntfs"_s);
    if (setup.startsWith(u"tmpfs"_s)) QCOMPARE(plan.fileSystem, u"tmpfs"_s);
  }
  ClearFlags(folder);
  if (setup == u"not utf-8"_s) ::unlink((QFile::encodeName(folder) + "/caf\xe9.set").constData());
  QCOMPARE(actual, expected);
}

namespace {

// getfacl's lines for path without the header naming it; empty when getfacl is missing.
QString Acl(const QString& path) {
  QString output;
  if (RunProgram(u"getfacl"_s, {u"-c"_s, path}, &output) != 0) return QString();
  return output;
}

}  // namespace

// A new file gets 0666 through the umask, and a folder's default ACL as a plain
// open(O_CREAT, 0666) gives it: mask::rw-, not a mask cut by an explicit mode.
void TestSafeWrite::newFileTakesUmaskAndDefaultAcl() {
  QTemporaryDir dir;
  const ChildResult child = RunInChild({}, [&] {
    ::umask(027);
    if (ReplaceFileContents(dir.filePath(u"new"_s), "x")) return 1;
    struct stat info {};
    if (::stat(QFile::encodeName(dir.filePath(u"new"_s)).constData(), &info) != 0) return 2;
    return (info.st_mode & 07777) == 0640 ? 0 : 3;
  });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);

  const QString folder = dir.filePath(u"acl"_s);
  QVERIFY(QDir().mkdir(folder));
  if (RunProgram(u"setfacl"_s, {u"-d"_s, u"-m"_s, u"u:nobody:rw"_s, folder}) != 0)
    QSKIP("setfacl (acl) is not installed or the file system has no ACLs");
  const QString plain = QDir(folder).filePath(u"plain"_s);
  {
    Descriptor fd(::open(QFile::encodeName(plain).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    QVERIFY(fd.valid());
  }
  const QString saved = QDir(folder).filePath(u"saved"_s);
  QVERIFY(!ReplaceFileContents(saved, "x"));
  QVERIFY(Acl(plain).contains(u"mask::rw-"_s));
  QCOMPARE(Acl(saved), Acl(plain));
}

// A file with an ACL and a user attribute is still replaced by rename (a new inode), and
// the new file has both.
void TestSafeWrite::aclAndAttributesKeptThroughRename() {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"target"_s);
  QVERIFY(WriteAll(path, QByteArray(3000, 'o')));
  const QByteArray name = QFile::encodeName(path);
  QVERIFY(::chmod(name.constData(), 0640) == 0);
  if (::setxattr(name.constData(), "user.varek", "kept", 4, 0) != 0)
    QSKIP("this file system keeps no user attributes");
  if (RunProgram(u"setfacl"_s, {u"-m"_s, u"u:nobody:rw"_s, path}) != 0)
    QSKIP("setfacl (acl) is not installed");
  const QString aclBefore = Acl(path);
  struct stat before {};
  QVERIFY(::stat(name.constData(), &before) == 0);
  QVERIFY(!ReplaceFileHead(path, QByteArray(2358, 'n')));
  struct stat after {};
  QVERIFY(::stat(name.constData(), &after) == 0);
  QVERIFY(after.st_ino != before.st_ino);
  QCOMPARE(Acl(path), aclBefore);
  QVERIFY(aclBefore.contains(u"user:nobody:rw-"_s));
  char value[8] = {};
  QCOMPARE(::getxattr(name.constData(), "user.varek", value, sizeof value), ssize_t(4));
  QCOMPARE(QByteArray(value, 4), QByteArray("kept"));
  QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
  QCOMPARE(ReadAll(path), QByteArray(2358, 'n') + QByteArray(3000 - 2358, 'o'));
}

void TestSafeWrite::appendOnlyFolderLeavesNoTemporaryFile_data() {
  QTest::addColumn<bool>("exists");
  QTest::newRow("an existing file is written in place") << true;
  QTest::newRow("a new file is linked in") << false;
}

void TestSafeWrite::appendOnlyFolderLeavesNoTemporaryFile() {
  QFETCH(bool, exists);
  if (!RunningAsRoot()) QSKIP("chattr +a needs root");
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"log"_s);
  QVERIFY(QDir().mkdir(folder));
  const QString path = QDir(folder).filePath(u"target.r20"_s);
  if (exists) QVERIFY(WriteAll(path, QByteArray(5000, 'o')));
  if (!SetInodeFlag(folder, FS_APPEND_FL, true)) QSKIP("this file system has no append-only flag");
  const std::optional<FileError> error = ReplaceFileContents(path, "new");
  const QStringList entries = Entries(folder);
  const QByteArray content = ReadAll(path);
  ClearFlags(folder);
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  QCOMPARE(content, QByteArray("new"));
  QCOMPARE(entries, QStringList{u"target.r20"_s});
}

// Like a text editor: the link stays a link, and the file it names is created.
void TestSafeWrite::danglingLinkCreatesItsTarget() {
  QTemporaryDir dir;
  const QString link = dir.filePath(u"link.set"_s);
  QVERIFY(QFile::link(u"sub/real.set"_s, link));
  QVERIFY(QDir().mkdir(dir.filePath(u"sub"_s)));
  const std::optional<FileError> error = ReplaceFileHead(link, QByteArray(2358, 'n'));
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  QVERIFY(QFileInfo(link).isSymLink());
  QCOMPARE(ReadAll(dir.filePath(u"sub/real.set"_s)), QByteArray(2358, 'n'));
  QCOMPARE(Entries(dir.filePath(u"sub"_s)), QStringList{u"real.set"_s});
}

void TestSafeWrite::fatAndExfatWriteNewAndExisting_data() {
  QTest::addColumn<bool>("exfat");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("head");
  for (const bool exfat : {false, true}) {
    const QByteArray fs = exfat ? "exFAT: " : "FAT: ";
    QTest::newRow(fs + "Save as a new file") << exfat << false << true;
    QTest::newRow(fs + "Save over a longer file keeps its tail") << exfat << true << true;
    QTest::newRow(fs + "Make as a new file") << exfat << false << false;
    QTest::newRow(fs + "Make over a longer file") << exfat << true << false;
  }
}

void TestSafeWrite::fatAndExfatWriteNewAndExisting() {
  QFETCH(bool, exfat);
  QFETCH(bool, exists);
  QFETCH(bool, head);
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"stick"_s);
  QVERIFY(QDir().mkdir(folder));
  FuseImageMount stick(folder, exfat ? FuseImageMount::Kind::Exfat : FuseImageMount::Kind::Fat);
  if (!stick.Mounted()) QSKIP(qPrintable(stick.Reason()));
  const QString path = QDir(folder).filePath(u"WASH7.SET"_s);
  QByteArray old;
  for (int k = 0; k < 9000; ++k) old += char('a' + k % 26);
  if (exists) QVERIFY(WriteAll(path, old));
  const QByteArray bytes(2358, 'n');
  const std::optional<FileError> error =
      head ? ReplaceFileHead(path, bytes) : ReplaceFileContents(path, bytes);
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  COMPARE_BYTES(ReadAll(path), head && exists ? bytes + old.mid(2358) : bytes);
  QCOMPARE(Entries(folder), QStringList{u"WASH7.SET"_s});
}

// FAT has no hard links, so a new file is renamed into place; a file that appeared under
// the name meanwhile (here while strace holds the temporary file's sync for 1.5 s) is
// not replaced.
void TestSafeWrite::newFileOnFatNeverReplacesOne() {
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"stick"_s);
  QVERIFY(QDir().mkdir(folder));
  FuseImageMount stick(folder, FuseImageMount::Kind::Fat);
  if (!stick.Mounted()) QSKIP(qPrintable(stick.Reason()));
  const QString path = QDir(folder).filePath(u"NEW.R20"_s);
  // The other writer is a process, not a thread: the saving child is forked next, and a
  // fork while another thread holds a lock (the allocator's, under ASan) can hang it.
  const QByteArray name = QFile::encodeName(path);
  const pid_t other = ::fork();
  QVERIFY(other >= 0);
  if (other == 0) {
    ::usleep(700 * 1000);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const bool written = fd >= 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0;
    ::_exit(written ? 0 : 1);
  }
  ChildOptions options;
  options.straceFilters = {u"inject=fsync:delay_exit=1500000:when=1"_s};
  const ChildResult child = RunInChild(options, [&] {
    const std::optional<FileError> error = ReplaceFileContents(path, "ours");
    return error && error->step == FileError::Step::Replace && error->code == EEXIST ? 0 : 1;
  });
  int otherStatus = 0;
  QCOMPARE(::waitpid(other, &otherStatus, 0), other);
  QVERIFY(WIFEXITED(otherStatus) && WEXITSTATUS(otherStatus) == 0);
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  QCOMPARE(ReadAll(path), QByteArray("theirs"));
  QCOMPARE(Entries(folder), QStringList{u"NEW.R20"_s});
}

void TestSafeWrite::newFileOnFatWithAWriterAtTheRename_data() {
  QTest::addColumn<bool>("exclusive");  // the other program creates only a new file
  QTest::newRow("the other program creates the file exclusively: refused, ours saved") << true;
  QTest::newRow("the other program creates or truncates the file: its bytes kept, ours refused")
      << false;
}

// The same while strace holds the rename itself for 2 s, after every check this save can
// make: another program writes the name meanwhile. Its file is never silently replaced:
// either it could not create the file (the name was claimed first), or it wrote into the
// claim, and the save says so (its bytes put back where the system can still read them).
void TestSafeWrite::newFileOnFatWithAWriterAtTheRename() {
  QFETCH(bool, exclusive);
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"stick"_s);
  QVERIFY(QDir().mkdir(folder));
  FuseImageMount stick(folder, FuseImageMount::Kind::Fat);
  if (!stick.Mounted()) QSKIP(qPrintable(stick.Reason()));
  const QString path = QDir(folder).filePath(u"NEW.R20"_s);
  const QByteArray name = QFile::encodeName(path);
  const pid_t other = ::fork();
  QVERIFY(other >= 0);
  if (other == 0) {
    ::usleep(900 * 1000);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), 0666);
    if (fd < 0) ::_exit(errno == EEXIST ? 3 : 1);
    ::_exit(::write(fd, "theirs", 6) == 6 && ::close(fd) == 0 ? 0 : 1);
  }
  ChildOptions options;
  options.straceFilters = {u"inject=rename:delay_enter=2000000:when=1"_s};
  const ChildResult child = RunInChild(options, [&] {
    const std::optional<FileError> error = ReplaceFileContents(path, "ours");
    if (!error) return 0;
    WriteAll(dir.filePath(u"report"_s), error->Describe().toUtf8());
    return error->step == FileError::Step::Replace && error->code == EEXIST && !error->damaged ? 2
                                                                                                : 1;
  });
  int otherStatus = 0;
  QCOMPARE(::waitpid(other, &otherStatus, 0), other);
  QVERIFY(WIFEXITED(otherStatus));
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  if (exclusive) {
    QCOMPARE(WEXITSTATUS(otherStatus), 3);  // told the name is taken
    QCOMPARE(child.exitCode, 0);
    QCOMPARE(ReadAll(path), QByteArray("ours"));
  } else {
    // fusefat reads no file that lost its name, so their bytes cannot be put back: the
    // save says that it met them and that the file holds its own content.
    QCOMPARE(WEXITSTATUS(otherStatus), 0);
    const QByteArray report = ReadAll(dir.filePath(u"report"_s));
    QVERIFY2(child.exitCode == 2, report.constData());
    const QByteArray now = ReadAll(path);
    QVERIFY2(now == "theirs" || (now == "ours" && report.contains("could not be kept") &&
                                 report.contains("the new content is in place")),
             report.constData());
  }
  QCOMPARE(Entries(folder), QStringList{u"NEW.R20"_s});
}

// A folder nobody may write but not read cannot be opened to be synced: the new file is
// made all the same.
void TestSafeWrite::unreadableFolderIsNotSynced() {
  if (!RunningAsRoot()) QSKIP("needs root to set up a folder of another owner");
  QTemporaryDir outer;
  QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
  const QString folder = outer.filePath(u"drop"_s);
  QVERIFY(QDir().mkdir(folder));
  QVERIFY(Chown(folder, 0, 0, 0333));
  const QString path = QDir(folder).filePath(u"new.r20"_s);
  ChildOptions options;
  options.asNobody = true;
  const ChildResult child =
      RunInChild(options, [&] { return ReplaceFileContents(path, "new") ? 1 : 0; });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  QCOMPARE(ReadAll(path), QByteArray("new"));
}

// /proc/kmsg is a regular file whose read waits for the next kernel message (root only).
// Reading it for a record is refused at once instead.
void TestSafeWrite::blockingReadIsRefused() {
  if (!RunningAsRoot()) QSKIP("/proc/kmsg can only be read as root");
  Descriptor kmsg(::open("/proc/kmsg", O_RDONLY | O_NONBLOCK));
  if (!kmsg.valid()) QSKIP("/proc/kmsg cannot be opened here");
  char buffer[4096];
  while (::read(kmsg.get(), buffer, sizeof buffer) > 0) {
  }  // what is pending now, so that the next read would wait
  ChildOptions options;
  options.timeoutMs = 5000;
  const ChildResult child = RunInChild(options, [] {
    std::variant<QByteArray, FileError> read = ReadFileHead(u"/proc/kmsg"_s, 2358);
    const auto* error = std::get_if<FileError>(&read);
    return error && error->step == FileError::Step::Read && error->code == EAGAIN ? 0 : 1;
  });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
}

void TestSafeWrite::ntfsKeepsLinksAndAttributes_data() {
  QTest::addColumn<bool>("hardLink");
  QTest::newRow("a file with a second name and a user attribute: written in place") << true;
  QTest::newRow("a file with a user attribute: renamed over, the attribute copied") << false;
}

// ntfs-3g on a loop device mounts as fuseblk, as exFAT does, but keeps hard links and
// user attributes: a Save must keep both.
void TestSafeWrite::ntfsKeepsLinksAndAttributes() {
  QFETCH(bool, hardLink);
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"stick"_s);
  QVERIFY(QDir().mkdir(folder));
  FuseImageMount stick(folder, FuseImageMount::Kind::Ntfs);
  if (!stick.Mounted()) QSKIP(qPrintable(stick.Reason()));
  const QString path = QDir(folder).filePath(u"Wash7.set"_s);
  const QByteArray name = QFile::encodeName(path);
  const QByteArray old(9000, 'o');
  QVERIFY(WriteAll(path, old));
  QVERIFY(::setxattr(name.constData(), "user.varek", "kept", 4, 0) == 0);
  const QString second = QDir(folder).filePath(u"second.set"_s);
  if (hardLink) QVERIFY(::link(name.constData(), QFile::encodeName(second).constData()) == 0);
  const QByteArray head(2358, 'n');
  const std::optional<FileError> error = ReplaceFileHead(path, head);
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  COMPARE_BYTES(ReadAll(path), head + old.mid(2358));
  if (hardLink) COMPARE_BYTES(ReadAll(second), head + old.mid(2358));
  char value[8] = {};
  QCOMPARE(::getxattr(name.constData(), "user.varek", value, sizeof value), ssize_t(4));
  QCOMPARE(QByteArray(value, 4), QByteArray("kept"));
  QCOMPARE(Entries(folder).size(), hardLink ? 2 : 1);
}

// Where a new file is linked in from a named temporary file (NTFS: hard links, no
// O_TMPFILE), removing the temporary name afterwards can fail: the new content is in
// place, and the error says so and names what is left, never success.
void TestSafeWrite::strayLinkIsReported() {
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"stick"_s);
  QVERIFY(QDir().mkdir(folder));
  FuseImageMount stick(folder, FuseImageMount::Kind::Ntfs);
  if (!stick.Mounted()) QSKIP(qPrintable(stick.Reason()));
  const QString path = QDir(folder).filePath(u"new.r20"_s);
  const QString report = dir.filePath(u"report"_s);
  ChildOptions options;
  options.straceFilters = {u"inject=unlink:error=EIO:when=1"_s};
  const ChildResult child = RunInChild(options, [&] {
    const std::optional<FileError> error = ReplaceFileContents(path, "new");
    WriteAll(report, error ? error->Describe().toUtf8() : "success");
    return error && error->step == FileError::Step::RemoveTemp && error->ContentInPlace() ? 0 : 1;
  });
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  const QString described = QString::fromUtf8(ReadAll(report));
  QVERIFY2(child.exitCode == 0, qPrintable(described));
  QCOMPARE(ReadAll(path), QByteArray("new"));
  const QStringList entries = Entries(folder);
  QCOMPARE(entries.size(), 2);
  QVERIFY2(described.contains(entries.value(0)) && described.contains(u"is left"_s),
           qPrintable(described));
}

// Without /proc an unnamed file cannot be linked in, and in an append-only folder a named
// one could never be removed: the new file is refused before anything is made.
void TestSafeWrite::appendOnlyFolderWithoutProcRefusesNewFile() {
  if (!RunningAsRoot()) QSKIP("chattr +a and a mount namespace need root");
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"log"_s);
  QVERIFY(QDir().mkdir(folder));
  if (!SetInodeFlag(folder, FS_APPEND_FL, true)) QSKIP("this file system has no append-only flag");
  const QString path = QDir(folder).filePath(u"new.r20"_s);
  const ChildResult child = RunInChild({}, [&] {
    // /proc hidden under an empty tmpfs, in a mount namespace of the child's own.
    if (::unshare(CLONE_NEWNS) != 0) return 10;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return 12;
    const std::optional<FileError> error = ReplaceFileContents(path, "new");
    return error && error->step == FileError::Step::CreateTemp ? 0 : 1;
  });
  const QStringList entries = Entries(folder);
  ClearFlags(folder);
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  QCOMPARE(entries, QStringList());
}

// A folder's default ACL grants nobody rwx; a 0640 file there without an ACL is replaced
// by rename: the new file has no ACL either and nobody still cannot read it.
void TestSafeWrite::defaultAclNeverWidensAccess() {
  if (!RunningAsRoot()) QSKIP("reading as nobody needs root to set up");
  QTemporaryDir outer;
  QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
  const QString folder = outer.filePath(u"shared"_s);
  QVERIFY(QDir().mkdir(folder));
  QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
  const QString path = QDir(folder).filePath(u"Wash7.set"_s);
  QVERIFY(WriteAll(path, QByteArray(3000, 'o')));
  QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
  if (RunProgram(u"setfacl"_s, {u"-d"_s, u"-m"_s, u"u:nobody:rwx"_s, folder}) != 0)
    QSKIP("setfacl (acl) is not installed or the file system has no ACLs");
  const QString aclBefore = Acl(path);
  QVERIFY(!aclBefore.contains(u"nobody"_s));
  const std::optional<FileError> error = ReplaceFileHead(path, QByteArray(2358, 'n'));
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  QCOMPARE(Acl(path), aclBefore);
  struct stat info {};
  QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
  QCOMPARE(info.st_mode & 07777, mode_t(0640));
  ChildOptions options;
  options.asNobody = true;
  const ChildResult child = RunInChild(options, [&] {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1;
  });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
}

void TestSafeWrite::unlistableAttributesAreNeverDropped_data() {
  QTest::addColumn<QString>("inject");
  QTest::addColumn<bool>("inPlace");
  QTest::newRow("listxattr fails with EIO: written in place")
      << u"listxattr:error=EIO:when=1"_s << true;
  QTest::newRow("the list grows once (ERANGE): asked again, renamed, copied")
      << u"listxattr:error=ERANGE:when=2"_s << false;
  QTest::newRow("the list keeps growing (ERANGE): written in place")
      << u"listxattr:error=ERANGE:when=2+"_s << true;
}

// A file with a user attribute and an ACL whose attributes cannot be listed: a rename
// would leave them behind, so the file is written in place (or, listed on a second try,
// renamed with them copied). Never success with the attributes gone.
void TestSafeWrite::unlistableAttributesAreNeverDropped() {
  QFETCH(QString, inject);
  QFETCH(bool, inPlace);
  if (!RunningAsRoot()) QSKIP("attaching strace needs root here");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir dir;
  const QString path = dir.filePath(u"Wash7.set"_s);
  const QByteArray name = QFile::encodeName(path);
  QVERIFY(WriteAll(path, QByteArray(3000, 'o')));
  if (::setxattr(name.constData(), "user.varek", "kept", 4, 0) != 0)
    QSKIP("this file system keeps no user attributes");
  if (RunProgram(u"setfacl"_s, {u"-m"_s, u"u:nobody:rw"_s, path}) != 0)
    QSKIP("setfacl (acl) is not installed");
  const QString aclBefore = Acl(path);
  struct stat before {};
  QVERIFY(::stat(name.constData(), &before) == 0);
  ChildOptions options;
  options.straceFilters = {u"inject="_s + inject};
  const ChildResult child =
      RunInChild(options, [&] { return ReplaceFileHead(path, QByteArray(2358, 'n')) ? 1 : 0; });
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  struct stat after {};
  QVERIFY(::stat(name.constData(), &after) == 0);
  QCOMPARE(after.st_ino == before.st_ino, inPlace);
  COMPARE_BYTES(ReadAll(path), QByteArray(2358, 'n') + QByteArray(3000 - 2358, 'o'));
  QCOMPARE(Acl(path), aclBefore);
  char value[8] = {};
  QCOMPARE(::getxattr(name.constData(), "user.varek", value, sizeof value), ssize_t(4));
  QCOMPARE(QByteArray(value, 4), QByteArray("kept"));
}

void TestSafeWrite::killedSaveLeavesNothingAfterTheNextSave_data() {
  QTest::addColumn<QString>("fileSystem");  // "disk", "fat", "exfat", "ntfs"
  QTest::addColumn<bool>("exists");
  QTest::addColumn<QString>("kill");    // the system call at which strace kills the save
  QTest::addColumn<bool>("leavesOne");  // the killed save leaves a temporary file
  QTest::newRow("work disk: Make over a file, killed at the rename")
      << u"disk"_s << true << u"rename"_s << true;
  QTest::newRow("work disk: Make over a file, killed at the sync (unnamed yet)")
      << u"disk"_s << true << u"fsync"_s << false;
  QTest::newRow("FAT: Make over a file, killed at the sync")
      << u"fat"_s << true << u"fsync"_s << true;
  QTest::newRow("FAT: Make over a file, killed at the rename")
      << u"fat"_s << true << u"rename"_s << true;
  QTest::newRow("FAT: a new file, killed at the rename")
      << u"fat"_s << false << u"renameat2"_s << true;
  QTest::newRow("exFAT: Make over a file, killed at the rename")
      << u"exfat"_s << true << u"rename"_s << true;
  QTest::newRow("NTFS: a new file, killed at the link") << u"ntfs"_s << false << u"link"_s << true;
}

// strace kills a Make at one system call between creating its temporary file and renaming
// it. The file is whole (old or absent), and the next Make of the same file removes what
// the killed one left: only the program's own temporary files of that target, never one a
// living save holds, another target's or a file of the user's.
void TestSafeWrite::killedSaveLeavesNothingAfterTheNextSave() {
  QFETCH(QString, fileSystem);
  QFETCH(bool, exists);
  QFETCH(QString, kill);
  QFETCH(bool, leavesOne);
  if (!RunningAsRoot()) QSKIP("attaching strace needs root here");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir dir;
  QString folder = dir.path();
  std::unique_ptr<FuseImageMount> stick;
  if (fileSystem != u"disk"_s) {
    folder = dir.filePath(u"stick"_s);
    QVERIFY(QDir().mkdir(folder));
    stick = std::make_unique<FuseImageMount>(
        folder, fileSystem == u"fat"_s     ? FuseImageMount::Kind::Fat
                : fileSystem == u"exfat"_s ? FuseImageMount::Kind::Exfat
                                           : FuseImageMount::Kind::Ntfs);
    if (!stick->Mounted()) QSKIP(qPrintable(stick->Reason()));
  }
  const QString path = QDir(folder).filePath(u"Wash7.r20"_s);
  const QByteArray old(6000, 'o');
  if (exists) QVERIFY(WriteAll(path, old));
  // Not to be touched: another target's leftover, a file of the user's that only starts
  // like one, and the temporary file of a save that is still running (it holds a lock).
  const QStringList others{u".vareklib-Other.r20-abc123"_s, u".vareklib-Wash7.r20-notes.txt"_s,
                           u".vareklib-Wash7.r20-Live01"_s};
  for (const QString& name : others) QVERIFY(WriteAll(QDir(folder).filePath(name), "theirs"));
  Descriptor live(
      ::open(QFile::encodeName(QDir(folder).filePath(others[2])).constData(), O_RDONLY));
  QVERIFY(live.valid());
  QCOMPARE(::flock(live.get(), LOCK_EX | LOCK_NB), 0);

  ChildOptions options;
  options.straceFilters = {u"inject=%1:signal=SIGKILL:when=1"_s.arg(kill)};
  const ChildResult child =
      RunInChild(options, [&] { return ReplaceFileContents(path, QByteArray(3000, 'n')) ? 1 : 0; });
  QVERIFY2(child.failure.isEmpty(), qPrintable(child.failure));
  QCOMPARE(child.signal, SIGKILL);
  COMPARE_BYTES(ReadAll(path), exists ? old : QByteArray());
  QStringList expected = others;
  if (exists) expected << u"Wash7.r20"_s;
  expected.sort();
  const QStringList afterKill = Entries(folder);
  qInfo().noquote() << QTest::currentDataTag() << "| after the kill:" << afterKill.join(u", "_s);
  QCOMPARE(afterKill.size(), expected.size() + (leavesOne ? 1 : 0));

  const std::optional<FileError> error = ReplaceFileContents(path, QByteArray(2000, 'm'));
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  COMPARE_BYTES(ReadAll(path), QByteArray(2000, 'm'));
  if (!exists) expected << u"Wash7.r20"_s;
  expected.sort();
  QStringList after = Entries(folder);
  after.sort();
  QCOMPARE(after, expected);
}

void TestSafeWrite::leftoversAreFoundByName_data() {
  QTest::addColumn<bool>("folderReadBefore");  // this run has read the folder already
  QTest::newRow("the first save in a run reads the folder") << false;
  QTest::newRow("a later save looks its slot names up") << true;
}

// Leftovers of killed saves beside Wash7.r20, and files that only look like them. The first
// save of a target in a run reads the folder and removes every leftover of that target;
// later saves look up the slot names from the first until one is free, so the folder is
// never read again: one held by a living save is passed over, and a leftover behind a
// free slot, or under a random name of an earlier version, waits for the next run.
void TestSafeWrite::leftoversAreFoundByName() {
  QFETCH(bool, folderReadBefore);
  QTemporaryDir dir;
  const QString path = dir.filePath(u"Wash7.r20"_s);
  QVERIFY(WriteAll(path, "old"));
  if (folderReadBefore) QVERIFY(!ReplaceFileContents(path, "earlier"));
  struct Entry {
    QString name;
    bool held;     // a living save holds it
    bool removed;  // the save removes it
  };
  const std::vector<Entry> entries{
      {u".vareklib-Wash7.r20-0"_s, true, false},
      {u".vareklib-Wash7.r20-1"_s, false, true},
      {u".vareklib-Wash7.r20-3"_s, false, !folderReadBefore},
      {u".vareklib-Wash7.r20-aB3dE9"_s, false, !folderReadBefore},
      {u".vareklib-Wash7.r20-2-0"_s, false, false},  // of a target "Wash7.r20-2"
      {u".vareklib-Other.r20-2"_s, false, false},
      {u".vareklib-Wash7.r20-9"_s, false, false},  // no slot this program uses
      {u".vareklib-Wash7.r20-01"_s, false, false},
  };
  std::vector<Descriptor> held;
  QStringList expected{u"Wash7.r20"_s};
  for (const Entry& entry : entries) {
    const QString file = dir.filePath(entry.name);
    QVERIFY(WriteAll(file, "theirs"));
    if (entry.held) {
      held.emplace_back(::open(QFile::encodeName(file).constData(), O_RDONLY));
      QCOMPARE(::flock(held.back().get(), LOCK_EX | LOCK_NB), 0);
    }
    if (!entry.removed) expected << entry.name;
  }
  expected.sort();
  const std::optional<FileError> error = ReplaceFileContents(path, "new");
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  QCOMPARE(ReadAll(path), QByteArray("new"));
  QStringList after = Entries(dir.path());
  after.sort();
  QCOMPARE(after, expected);
}

void TestSafeWrite::folderIsReadOncePerRun_data() {
  QTest::addColumn<int>("files");      // written in one batch; 0: saves of one file instead
  QTest::addColumn<bool>("existing");  // the batch replaces files already there
  QTest::newRow("40 saves of one file beside 1000 others") << 0 << true;
  QTest::newRow("a batch of 200 new files") << 200 << false;
  QTest::newRow("a batch of 800 new files") << 800 << false;
  QTest::newRow("a batch replacing 800 files") << 800 << true;
}

// Looking for leftovers reads a folder once per run, however many files are saved into
// it: strace kills the writer at its twelfth getdents64, which reading a folder of 1,600
// names once takes three of. A leftover of a batch's target is removed, another's kept.
void TestSafeWrite::folderIsReadOncePerRun() {
  QFETCH(int, files);
  QFETCH(bool, existing);
  if (!RunningAsRoot()) QSKIP("attaching strace needs root here");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir dir;
  const int beside = files == 0 ? 1000 : 800;
  for (int k = 0; k < beside; ++k)
    QVERIFY(WriteAll(dir.filePath(u"OTHER%1.R20"_s.arg(k, 4, 10, QChar(u'0'))), "theirs"));
  std::vector<BatchFile> batch;
  for (int k = 0; k < files; ++k) {
    const QString path = dir.filePath(u"F%1.R20"_s.arg(k, 4, 10, QChar(u'0')));
    if (existing) QVERIFY(WriteAll(path, "old"));
    batch.push_back({path, "new " + QByteArray::number(k), existing});
  }
  const QString single = dir.filePath(u"OTHER0000.R20"_s);
  const QString kept = u".vareklib-OTHER0001.R20-1"_s;
  const QString removed = files == 0 ? u".vareklib-OTHER0000.R20-0"_s : u".vareklib-F0007.R20-0"_s;
  QVERIFY(WriteAll(dir.filePath(kept), "theirs"));
  QVERIFY(WriteAll(dir.filePath(removed), "theirs"));
  ChildOptions options;
  options.straceFilters = {u"trace=getdents64"_s, u"inject=getdents64:signal=SIGKILL:when=12"_s};
  options.timeoutMs = 60000;
  const ChildResult child = RunInChild(options, [&] {
    if (files == 0) {
      for (int k = 0; k < 40; ++k)
        if (ReplaceFileContents(single, "new " + QByteArray::number(k))) return 1;
      return 0;
    }
    for (const std::optional<FileError>& error : WriteFiles(batch))
      if (error) return 1;
    return 0;
  });
  QVERIFY2(child.exited && child.failure.isEmpty(), qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  if (files == 0) COMPARE_BYTES(ReadAll(single), QByteArray("new 39"));
  for (const BatchFile& file : batch) COMPARE_BYTES(ReadAll(file.path), file.bytes);
  const QStringList after = Entries(dir.path());
  QCOMPARE(after.size(), beside + files + 1);
  QVERIFY(after.contains(kept));
  QVERIFY(!after.contains(removed));
}

void TestSafeWrite::batchDroppedOrUnfinishedLeavesNothing_data() {
  QTest::addColumn<bool>("fat");       // a FAT stick through FUSE: named temporary files
  QTest::addColumn<bool>("finished");  // Finish called; else the batch is only destroyed
  QTest::newRow("work disk, finished") << false << true;
  QTest::newRow("work disk, never finished") << false << false;
  QTest::newRow("FAT, finished") << true << true;
  QTest::newRow("FAT, never finished") << true << false;
}

// A file handed to a batch waits as a temporary file until Finish; one dropped before,
// and every one of a batch that is never finished, leaves nothing in the folder, and no
// existing file is touched. The file replaced waits too.
void TestSafeWrite::batchDroppedOrUnfinishedLeavesNothing() {
  QFETCH(bool, fat);
  QFETCH(bool, finished);
  QTemporaryDir dir;
  QString folder = dir.path();
  std::unique_ptr<FuseImageMount> stick;
  if (fat) {
    folder = dir.filePath(u"stick"_s);
    QVERIFY(QDir().mkdir(folder));
    stick = std::make_unique<FuseImageMount>(folder, FuseImageMount::Kind::Fat);
    if (!stick->Mounted()) QSKIP(qPrintable(stick->Reason()));
  }
  const QString a = QDir(folder).filePath(u"A.R20"_s);
  const QString b = QDir(folder).filePath(u"B.R20"_s);
  const QString c = QDir(folder).filePath(u"C.R20"_s);
  QVERIFY(WriteAll(c, "old C"));
  {
    FileBatch batch(3);
    QVERIFY(!batch.Add(0, {a, "new A", false}));
    QVERIFY(!batch.Add(1, {b, "new B", false}));
    QVERIFY(batch.Add(2, {c, "new C", true}));  // a file stood there
    // Named temporary files are seen waiting on FAT; elsewhere they have no name yet.
    QStringList waiting = Entries(folder);
    waiting.removeAll(u"C.R20"_s);
    QCOMPARE(waiting.size(), fat ? 3 : 0);
    for (const QString& name : waiting) QVERIFY2(name.startsWith(u".vareklib-"_s), qPrintable(name));
    QVERIFY(!QFileInfo::exists(a) && !QFileInfo::exists(b));
    batch.Drop(1);
    QCOMPARE(Entries(folder).size(), fat ? 3 : 1);
    if (finished) {
      const std::vector<std::optional<FileError>> results = batch.Finish();
      QCOMPARE(results.size(), size_t(3));
      for (const std::optional<FileError>& error : results)
        QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
    }
  }
  if (finished) {
    QCOMPARE(Entries(folder), (QStringList{u"A.R20"_s, u"C.R20"_s}));
    QCOMPARE(ReadAll(a), QByteArray("new A"));
    QCOMPARE(ReadAll(c), QByteArray("new C"));
  } else {
    QCOMPARE(Entries(folder), QStringList{u"C.R20"_s});
    QCOMPARE(ReadAll(c), QByteArray("old C"));
  }
}

// Files added from several threads at once, more than may wait as temporary files: those
// past the limit are written when the batch finishes, and the descriptors held while the
// batch waits stay within the limit.
void TestSafeWrite::batchFromSeveralThreadsHoldsFewDescriptors() {
  QTemporaryDir dir;
  constexpr int kFiles = 300;
  const auto openDescriptors = [] { return int(Entries(u"/proc/self/fd"_s).size()); };
  const int before = openDescriptors();
  FileBatch batch(kFiles);
  std::atomic_int next = 0;
  const auto add = [&] {
    for (int k = next++; k < kFiles; k = next++)
      (void)batch.Add(size_t(k), {dir.filePath(u"F%1.R20"_s.arg(k)),
                                  "content " + QByteArray::number(k), false});
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(add);
  for (std::thread& thread : threads) thread.join();
  QVERIFY2(openDescriptors() <= before + 128, qPrintable(QString::number(openDescriptors() - before)));
  for (int k = 0; k < kFiles; k += 10) batch.Drop(size_t(k));
  const std::vector<std::optional<FileError>> results = batch.Finish();
  QCOMPARE(openDescriptors(), before);
  for (int k = 0; k < kFiles; ++k) {
    const QString path = dir.filePath(u"F%1.R20"_s.arg(k));
    const std::optional<FileError>& error = results[size_t(k)];
    QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
    if (k % 10 == 0)
      QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    else
      QCOMPARE(ReadAll(path), "content " + QByteArray::number(k));
  }
  QCOMPARE(int(Entries(dir.path()).size()), kFiles - kFiles / 10);
}

// nobody may write root's empty 0222 file but not read it, in a folder it may not
// change: planned in place, and written in place (nothing needs reading).
void TestSafeWrite::writableUnreadableEmptyFileIsWritten() {
  if (!RunningAsRoot()) QSKIP("needs root to set up a file of another owner");
  QTemporaryDir outer;
  QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
  const QString path = outer.filePath(u"drop.r20"_s);
  QVERIFY(WriteAll(path, QByteArray()));
  QVERIFY(Chown(path, 0, 0, 0222));
  ChildOptions options;
  options.asNobody = true;
  const ChildResult child = RunInChild(options, [&] {
    if (PlanWrite(path, WriteKind::WholeFile, 3).strategy != WritePlan::Strategy::WriteInPlace)
      return 2;
    return ReplaceFileContents(path, "new") ? 1 : 0;
  });
  QVERIFY2(child.exited, qPrintable(child.Describe()));
  QCOMPARE(child.exitCode, 0);
  QCOMPARE(ReadAll(path), QByteArray("new"));
}

void TestSafeWrite::killSweepLeavesNoTornFile_data() {
  QTest::addColumn<QString>("fileSystem");  // "disk", "fat", "exfat" or "ntfs"
  QTest::addColumn<QString>("kind");        // "plain", "hard link" (in place) or "new"
  QTest::addColumn<bool>("head");           // Save rather than Make
  QTest::newRow("work disk: Make in place (hard link)") << u"disk"_s << u"hard link"_s << false;
  QTest::newRow("work disk: Save in place (hard link)") << u"disk"_s << u"hard link"_s << true;
  QTest::newRow("work disk: Make by rename") << u"disk"_s << u"plain"_s << false;
  QTest::newRow("work disk: Save by rename") << u"disk"_s << u"plain"_s << true;
  QTest::newRow("work disk: Make a new file") << u"disk"_s << u"new"_s << false;
  QTest::newRow("FAT: Make by rename") << u"fat"_s << u"plain"_s << false;
  QTest::newRow("FAT: Save by rename") << u"fat"_s << u"plain"_s << true;
  QTest::newRow("FAT: Save a new file") << u"fat"_s << u"new"_s << true;
  QTest::newRow("exFAT: Make by rename") << u"exfat"_s << u"plain"_s << false;
  QTest::newRow("exFAT: Save a new file") << u"exfat"_s << u"new"_s << true;
  QTest::newRow("NTFS: Make in place (hard link)") << u"ntfs"_s << u"hard link"_s << false;
  QTest::newRow("NTFS: Save a new file") << u"ntfs"_s << u"new"_s << true;
}

// strace kills a Make or Save at each call, in turn, of every system call that opens,
// writes, sizes, syncs, names or closes a file. After each kill the file holds its old
// content or the new one whole, or, for a write in place, its journal lets the old or the
// new be put back; the next save then leaves exactly the file (no temporary file, no
// journal).
void TestSafeWrite::killSweepLeavesNoTornFile() {
  QFETCH(QString, fileSystem);
  QFETCH(QString, kind);
  QFETCH(bool, head);
  if (!RunningAsRoot()) QSKIP("attaching strace needs root here");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir dir;
  QTemporaryDir journals;
  SetJournalFolder(journals.path());
  QString folder = dir.path();
  std::unique_ptr<FuseImageMount> stick;
  if (fileSystem != u"disk"_s) {
    folder = dir.filePath(u"stick"_s);
    QVERIFY(QDir().mkdir(folder));
    stick = std::make_unique<FuseImageMount>(
        folder, fileSystem == u"fat"_s     ? FuseImageMount::Kind::Fat
                : fileSystem == u"exfat"_s ? FuseImageMount::Kind::Exfat
                                           : FuseImageMount::Kind::Ntfs);
    if (!stick->Mounted()) QSKIP(qPrintable(stick->Reason()));
  }
  const QString path = QDir(folder).filePath(u"WASH7.SET"_s);
  const QString second = QDir(folder).filePath(u"SECOND.SET"_s);
  QByteArray old;
  for (int k = 0; k < 10000; ++k) old += char('a' + k % 26);
  const QByteArray bytes = head ? QByteArray(2358, 'n') : QByteArray(3000, 'n');
  const QByteArray oldContent = kind == u"new"_s ? QByteArray() : old;
  const QByteArray newContent = head && kind != u"new"_s ? bytes + old.mid(2358) : bytes;
  const auto write = [&](const QByteArray& content) {
    return head ? ReplaceFileHead(path, content) : ReplaceFileContents(path, content);
  };
  const auto setUp = [&] {
    for (const QString& name : Entries(folder)) QFile::remove(QDir(folder).filePath(name));
    if (kind == u"new"_s) return true;
    if (!WriteAll(path, old)) return false;
    return kind != u"hard link"_s ||
           ::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) == 0;
  };
  const QStringList calls{
      u"openat"_s, u"pwrite64"_s,  u"write"_s,  u"ftruncate"_s, u"fsync"_s,       u"close"_s,
      u"rename"_s, u"renameat2"_s, u"linkat"_s, u"link"_s,      u"unlink"_s,      u"unlinkat"_s,
      u"mkdir"_s,  u"fchmod"_s,    u"fchown"_s, u"fsetxattr"_s, u"fremovexattr"_s};
  int kills = 0, torn = 0, recovered = 0, leftovers = 0;
  for (const QString& call : calls) {
    for (int n = 1;; ++n) {
      QVERIFY(setUp());
      ChildOptions options;
      options.straceFilters = {u"inject=%1:signal=SIGKILL:when=%2"_s.arg(call).arg(n)};
      const ChildResult child = RunInChild(options, [&] { return write(bytes) ? 1 : 0; });
      QVERIFY2(child.failure.isEmpty(), qPrintable(child.failure));
      if (child.exited) {  // fewer calls than n: on to the next system call
        QCOMPARE(child.exitCode, 0);
        break;
      }
      QCOMPARE(child.signal, SIGKILL);
      ++kills;
      const QByteArray now = ReadAll(path);
      if (now != oldContent && now != newContent) {
        const std::optional<UnfinishedWrite> unfinished = FindUnfinishedWrite(path);
        if (!unfinished) {
          ++torn;
          qWarning().noquote() << "torn, no journal: killed at" << call << n << "holding"
                               << now.size() << "bytes";
        } else {
          const bool keepNew = kills % 2 == 0;
          const std::optional<FileError> error = FinishUnfinishedWrite(*unfinished, keepNew);
          QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
          COMPARE_BYTES(ReadAll(path), keepNew ? newContent : oldContent);
          ++recovered;
        }
      }
      // The next save makes the file whole and leaves nothing else behind.
      const std::optional<FileError> error = write(bytes);
      QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
      COMPARE_BYTES(ReadAll(path), newContent);
      QStringList expected{QFileInfo(path).fileName()};
      if (kind == u"hard link"_s) expected.prepend(QFileInfo(second).fileName());
      const QStringList entries = Entries(folder);
      if (entries != expected || !Entries(journals.path()).isEmpty()) {
        ++leftovers;
        qWarning().noquote() << "left after the next save, killed at" << call << n << ":" << entries
                             << Entries(journals.path());
      }
    }
  }
  SetJournalFolder(QString());
  qInfo().noquote() << QTest::currentDataTag() << "|" << kills << "kills," << recovered
                    << "torn and recovered from the journal," << torn << "torn," << leftovers
                    << "with leftovers after the next save";
  QVERIFY(kills > 5);
  QCOMPARE(torn, 0);
  QCOMPARE(leftovers, 0);
}

void TestSafeWrite::concurrentReaderSeesWholeRecords_data() {
  QTest::addColumn<bool>("head");     // Save rather than Make
  QTest::addColumn<int>("oldSize");   // of the file before each write
  QTest::addColumn<int>("newSize");   // of what is written
  QTest::newRow("Save: a record over a record") << true << 2358 << 2358;
  QTest::newRow("Save: a record over a shorter file") << true << 1000 << 2358;
  QTest::newRow("Make: over a shorter file") << false << 1000 << 3000;
}

// A file with a second name is written in place while a reader in a child process reads
// it again and again as Open does: every read shows the content before the write or after
// it, whole (the fault: the part past the old end written first, so that a reader saw the
// old head with the new tail; and even one write is not whole to a reader that does not
// wait for it, since the system copies the bytes in and sets the length as it goes).
// Between writes the test itself puts the old content back; reads
// that overlap that are not judged (a sequence counter in shared memory tells them).
void TestSafeWrite::concurrentReaderSeesWholeRecords() {
  QFETCH(bool, head);
  QFETCH(int, oldSize);
  QFETCH(int, newSize);
  QTemporaryDir dir;
  QTemporaryDir journals;
  SetJournalFolder(journals.path());
  const QString path = dir.filePath(u"Wash7.set"_s);
  const QByteArray name = QFile::encodeName(path);
  const QByteArray old(oldSize, 'o');
  QVERIFY(WriteAll(path, old));
  QVERIFY(::link(name.constData(), QFile::encodeName(dir.filePath(u"second"_s)).constData()) == 0);
  const QByteArray fresh[2] = {QByteArray(newSize, 'a'), QByteArray(newSize, 'b')};
  struct Shared {
    std::atomic<unsigned> resetting{0};  // odd while the test puts the old content back
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> torn{0};
    std::atomic<int> tornSize{-1};
  };
  void* memory =
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  QVERIFY(memory != MAP_FAILED);
  Shared* shared = new (memory) Shared;
  const pid_t reader = ::fork();
  QVERIFY(reader >= 0);
  if (reader == 0) {
    // Reads as this program's Open does.
    while (!shared->stop.load()) {
      const unsigned before = shared->resetting.load();
      const std::variant<QByteArray, FileError> read = ReadFileHead(path, 16384);
      if (before % 2 == 1 || shared->resetting.load() != before) continue;
      if (std::holds_alternative<FileError>(read)) ::_exit(1);
      const QByteArray& seen = std::get<QByteArray>(read);
      ++shared->reads;
      if (seen == old || seen == fresh[0] || seen == fresh[1]) continue;
      ++shared->torn;
      shared->tornSize = int(seen.size());
    }
    ::_exit(0);
  }
  QElapsedTimer clock;
  clock.start();
  int writes = 0;
  std::optional<FileError> error;
  // Three seconds, longer on a loaded machine until the reader has judged enough reads
  // for the count of torn ones to mean something.
  const auto enough = [&] { return clock.elapsed() >= 3000 && shared->reads.load() > 200; };
  while (!error && !enough() && clock.elapsed() < 20000) {
    if (oldSize != newSize) {
      // Back to the shorter old content, unjudged.
      ++shared->resetting;
      Descriptor fd(::open(name.constData(), O_WRONLY));
      const bool reset = fd.valid() && ::ftruncate(fd.get(), 0) == 0 &&
                         ::pwrite(fd.get(), old.constData(), old.size(), 0) == old.size();
      ++shared->resetting;
      if (!reset) break;
    }
    const QByteArray& bytes = fresh[writes % 2];
    error = head ? ReplaceFileHead(path, bytes) : ReplaceFileContents(path, bytes);
    ++writes;
  }
  shared->stop = true;
  int status = 0;
  QCOMPARE(::waitpid(reader, &status, 0), reader);
  SetJournalFolder(QString());
  const long reads = shared->reads, torn = shared->torn;
  const int tornSize = shared->tornSize;
  ::munmap(memory, sizeof(Shared));
  qInfo().noquote() << QTest::currentDataTag() << "|" << writes << "writes," << reads
                    << "reads judged," << torn << "torn (last of" << tornSize << "bytes)";
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  QVERIFY(writes > 20);
  QVERIFY(reads > 200);
  QCOMPARE(torn, 0L);
  QCOMPARE(Entries(dir.path()), (QStringList{u"second"_s, u"Wash7.set"_s}));
}

void TestSafeWrite::journalBesideTheFileWithoutAWritableHome_data() {
  QTest::addColumn<bool>("folderWritable");
  QTest::newRow("the file's folder is writable: the old bytes are kept beside the file")
      << true;
  QTest::newRow("the file's folder is not writable either: the write is refused") << false;
}

// nobody, with HOME where it may not write, makes a library file over its hard-linked
// 10,000-byte file (written in place). The old bytes go beside the file, so that a Make
// killed at the cut (new bytes, then the old tail) can be undone by the next Open; where
// the folder cannot take them either, the write is refused and the file stays as it was.
void TestSafeWrite::journalBesideTheFileWithoutAWritableHome() {
  QFETCH(bool, folderWritable);
  if (!RunningAsRoot()) QSKIP("needs root to set up files of another user and attach strace");
  if (RunProgram(u"strace"_s, {u"-V"_s}) != 0) QSKIP("strace is not installed");
  QTemporaryDir outer;
  QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
  const QString folder = outer.filePath(u"work"_s);
  QVERIFY(QDir().mkdir(folder));
  const QString path = QDir(folder).filePath(u"Wash7.r20"_s);
  QByteArray old;
  for (int k = 0; k < 10000; ++k) old += char('a' + k % 26);
  QVERIFY(WriteAll(path, old));
  QVERIFY(::link(QFile::encodeName(path).constData(),
                 QFile::encodeName(QDir(folder).filePath(u"second"_s)).constData()) == 0);
  QVERIFY(Chown(path, NobodyUid(), NogroupGid(), 0644));
  QVERIFY(Chown(folder, folderWritable ? NobodyUid() : 0, folderWritable ? NogroupGid() : 0, 0755));
  const QString report = outer.filePath(u"report"_s);
  QVERIFY(WriteAll(report, ""));
  QVERIFY(Chown(report, NobodyUid(), NogroupGid(), 0644));
  ChildOptions options;
  options.asNobody = true;
  if (folderWritable) options.straceFilters = {u"inject=ftruncate:signal=SIGKILL:when=1"_s};
  const ChildResult child = RunInChild(options, [&] {
    ::setenv("HOME", "/", 1);
    ::unsetenv("XDG_STATE_HOME");
    SetJournalFolder(QString());
    const std::optional<FileError> error = ReplaceFileContents(path, QByteArray(3000, 'n'));
    WriteAll(report, error ? error->Describe().toUtf8() : "success");
    return error && error->step == FileError::Step::CreateTemp ? 0 : 1;
  });
  QVERIFY2(child.failure.isEmpty(), qPrintable(child.failure));
  if (!folderWritable) {
    QVERIFY2(child.exited && child.exitCode == 0, ReadAll(report).constData());
    QVERIFY2(ReadAll(report).contains("cut off could not be undone"), ReadAll(report).constData());
    COMPARE_BYTES(ReadAll(path), old);
    QCOMPARE(Entries(folder), (QStringList{u"second"_s, u"Wash7.r20"_s}));
    return;
  }
  QCOMPARE(child.signal, SIGKILL);
  COMPARE_BYTES(ReadAll(path), QByteArray(3000, 'n') + old.mid(3000));  // torn
  QCOMPARE(Entries(folder), (QStringList{u".Wash7.r20.vareklib-old"_s, u"second"_s, u"Wash7.r20"_s}));
  const std::optional<UnfinishedWrite> unfinished = FindUnfinishedWrite(path);
  QVERIFY(unfinished.has_value());
  const std::optional<FileError> error = FinishUnfinishedWrite(*unfinished, false);
  QVERIFY2(!error, error ? qPrintable(error->Describe()) : "");
  COMPARE_BYTES(ReadAll(path), old);
  QCOMPARE(Entries(folder), (QStringList{u"second"_s, u"Wash7.r20"_s}));
}

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
