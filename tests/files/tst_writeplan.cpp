// The decision of the writing plan as a table of facts: what statx, statfs, faccessat,
// listxattr and capget would say of a target, written by hand, and the plan it must give.
// Runs anywhere, without root or mounts; tst_safewrite checks that the facts gathered on
// real mounts are these.

#include <fcntl.h>
#include <sys/stat.h>

#include <QTest>
#include <cerrno>
#include <functional>

#include "file_system.h"
#include "safe_write.h"

using namespace Qt::StringLiterals;

using Change = std::function<void(WriteFacts&)>;
// Registering the std::function alias lets QTest::addColumn and QFETCH store each row's change to
// the facts as test data.
Q_DECLARE_METATYPE(Change)

class TestWritePlan : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest runs decision once per row that decision_data adds, matching the two slots by the _data
  // suffix; the same holds for fuseTraits.
  void decision_data();
  void decision();
  void fuseTraits_data();
  void fuseTraits();
};

namespace {

// Every row starts with the file's owner and group equal to the saving user's uid and gid. With
// that, the plain case keeps only the mode.
constexpr unsigned kUser = 1000;
// Rows that save as this user change only uid and gid through asNobody. Each of them sets owner
// and group itself where the file is meant to be nobody's.
constexpr unsigned kNobody = 65534;

// An existing 5000-byte 0644 file of the saving user on ext4, in a folder it may change.
WriteFacts PlainFile() {
  WriteFacts facts;
  facts.target = "/home/tech/wash7.set";
  facts.folder = "/home/tech";
  facts.name = u"wash7.set"_s;
  facts.fileSystem.name = u"ext4"_s;
  // The FUSE traits that rows swap in never set this flag, as fuseTraits verifies. Their new-file
  // plans then read "(named temp)", where ext4's read "create, link".
  facts.fileSystem.unnamedFiles = true;
  facts.type = S_IFREG;
  facts.mode = 0644;
  facts.owner = facts.uid = kUser;
  facts.group = facts.gid = kUser;
  facts.size = 5000;
  return facts;
}

// Fusefat is decided from its type alone. Exfat and Ntfs pass fixed head bytes as the device's
// first bytes. Per fuseTraits_data, those yield "fuseblk.exfat" and "fuseblk.ntfs".
FileSystemTraits Fat() { return FuseTraits(u"fuse.fusefat"_s, {}); }
FileSystemTraits Exfat() { return FuseTraits(u"fuseblk"_s, QByteArray("\xebv\x90") + "EXFAT   "); }
FileSystemTraits Ntfs() { return FuseTraits(u"fuseblk"_s, QByteArray("\xebR\x90") + "NTFS    "); }

// The plan as one line: the strategy and what is kept, or the refusal as the user's
// details read it.
QString Line(const WritePlan& plan) {
  // A refusal prints its Describe text, or a placeholder when none is attached. Otherwise the kept
  // items are listed in a fixed order: owner, mode, then each attribute name in plan order.
  if (plan.strategy == WritePlan::Strategy::Refuse)
    return u"refuse: "_s + (plan.refusal ? plan.refusal->Describe() : u"(no reason)"_s);
  QStringList kept;
  if (plan.keepOwner) kept << u"owner"_s;
  if (plan.keepMode) kept << u"mode"_s;
  for (const QByteArray& name : plan.attributes) kept << QString::fromUtf8(name);
  QString line = StrategyName(plan.strategy) + (plan.namedTemp ? u" (named temp)"_s : QString()) +
                 u"; keeps: "_s + (kept.isEmpty() ? u"nothing"_s : kept.join(u", "_s));
  // Device and in-place writes change the target's contents rather than its folder entry. Only for
  // the other strategies does a missing folder sync appear in the line.
  const bool publishes = plan.strategy != WritePlan::Strategy::WriteDevice &&
                         plan.strategy != WritePlan::Strategy::WriteInPlace;
  if (publishes && !plan.syncFolder) line += u"; no folder sync"_s;
  return line;
}

}  // namespace

void TestWritePlan::decision_data() {
  QTest::addColumn<Change>("change");
  QTest::addColumn<bool>("head");  // Save (2358 bytes at the head) rather than Make
  QTest::addColumn<QString>("expected");
  const QString rename = u"rename; keeps: mode"_s;
  const QString create = u"create, link; keeps: nothing"_s;
  const QString inPlace = u"in place; keeps: nothing"_s;
  // The change makes stat fail with ENOENT. It zeroes type, mode, owner, group and size so nothing
  // of PlainFile's existing file leaks into a new-file row.
  const auto fresh = [](WriteFacts& f) {
    f.statError = ENOENT;
    f.type = f.mode = f.owner = f.group = 0;
    f.size = 0;
  };
  const auto asNobody = [](WriteFacts& f) { f.uid = f.gid = kNobody; };
  // The values are streamed in the order the columns were added: change, head, expected.
  const auto row = [](const char* name, bool head, const QString& expected, Change change) {
    QTest::newRow(name) << change << head << expected;
  };

  // The real cases of tst_safewrite's planForRealCases, as their facts.
  row("work disk: existing file", false, rename, [](WriteFacts&) {});
  row("work disk: new file", false, create, fresh);
  row("tmpfs: existing file", false, rename, [](WriteFacts& f) { f.fileSystem.name = u"tmpfs"_s; });
  row("FAT (fusefat): existing file", true, u"rename (named temp); keeps: nothing"_s,
      [](WriteFacts& f) { f.fileSystem = Fat(); });
  row("FAT (fusefat): new file", false, u"create, rename (named temp); keeps: nothing"_s,
      [=](WriteFacts& f) {
        f.fileSystem = Fat();
        fresh(f);
      });
  row("exFAT (exfat-fuse): existing file", true, u"rename (named temp); keeps: nothing"_s,
      [](WriteFacts& f) { f.fileSystem = Exfat(); });
  row("exFAT (exfat-fuse): new file", false, u"create, rename (named temp); keeps: nothing"_s,
      [=](WriteFacts& f) {
        f.fileSystem = Exfat();
        fresh(f);
      });
  // Writing in place keeps the one inode that both names share. A file renamed over one name would
  // leave the other name on the old contents.
  row("a file with a second name (hard link)", false, inPlace, [](WriteFacts& f) { f.links = 2; });
  row("a user attribute", false, u"rename; keeps: mode, user.varek"_s,
      [](WriteFacts& f) { f.attributes = {"user.varek"}; });
  row("an ACL u:nobody:rw", true, u"rename; keeps: mode, system.posix_acl_access"_s,
      [](WriteFacts& f) { f.attributes = {"system.posix_acl_access"}; });
  row("a trusted attribute, saved by root", false, u"rename; keeps: mode, trusted.varek"_s,
      [](WriteFacts& f) {
        f.owner = f.group = f.uid = f.gid = 0;
        f.privileges = {true, true};
        f.attributes = {"trusted.varek"};
      });
  // The replacement would belong to root, who saves it. The owner therefore has to be put back to
  // nobody, and root's privileges allow it.
  row("nobody's file, saved by root", false, u"rename; keeps: owner, mode"_s, [](WriteFacts& f) {
    f.owner = f.group = kNobody;
    f.uid = f.gid = 0;
    f.inFileGroup = false;
    f.privileges = {true, true};
  });
  row("append-only folder (chattr +a): existing file", false, inPlace,
      [](WriteFacts& f) { f.folderAppendOnly = true; });
  row("append-only folder (chattr +a): new file", false, create, [=](WriteFacts& f) {
    fresh(f);
    f.folderAppendOnly = true;
  });
  // Only the folder refuses writes. The existing file can still be rewritten in place, but a new
  // file cannot be created at all, as the next row shows.
  row("immutable folder (chattr +i): existing file", true, inPlace,
      [](WriteFacts& f) { f.folderWriteError = EPERM; });
  row("immutable folder (chattr +i): new file", false, u"refuse: open: Operation not permitted"_s,
      [=](WriteFacts& f) {
        fresh(f);
        f.folderWriteError = EPERM;
      });
  row("append-only file (chattr +a)", false,
      u"refuse: open: the file is append-only: it can only grow, never be rewritten"_s,
      [](WriteFacts& f) { f.appendOnly = true; });
  row("immutable file (chattr +i)", false, u"refuse: open: Operation not permitted"_s,
      [](WriteFacts& f) { f.writeError = EPERM; });
  row("nobody: root's world-writable file in a sticky folder", false, inPlace, [=](WriteFacts& f) {
    asNobody(f);
    f.owner = f.group = 0;
    f.mode = 0666;
    f.inFileGroup = false;
  });
  row("nobody: writable file in a read-only folder", true, inPlace, [=](WriteFacts& f) {
    asNobody(f);
    f.owner = f.group = kNobody;
    f.folderWriteError = EACCES;
  });
  row("nobody: new file in a read-only folder", false, u"refuse: open: Permission denied"_s,
      [=](WriteFacts& f) {
        asNobody(f);
        fresh(f);
        f.folderWriteError = EACCES;
      });
  row("nobody: own file in own folder", false, rename, [=](WriteFacts& f) {
    asNobody(f);
    f.owner = f.group = kNobody;
  });
  row("nobody: own file with a security attribute only root may set", false, inPlace,
      [=](WriteFacts& f) {
        asNobody(f);
        f.owner = f.group = kNobody;
        f.attributes = {"security.varek"};
      });
  row("nobody: root:nogroup file in a group folder", false, inPlace, [=](WriteFacts& f) {
    asNobody(f);
    f.owner = 0;
    f.group = kNobody;
    f.mode = 0660;
  });
  // The head is 2358 of the file's 5000 bytes. The other 2642 must be read back to be kept, and
  // readable false makes the plan refuse at the read step.
  row("nobody: write-only file, Save over a longer one", true, u"refuse: read: Permission denied"_s,
      [=](WriteFacts& f) {
        asNobody(f);
        f.owner = f.group = kNobody;
        f.mode = 0200;
        f.readable = false;
      });
  // A whole-file write needs none of the old bytes, so the same unreadable file is simply replaced
  // by rename.
  row("nobody: write-only file, Make over it", false, rename, [=](WriteFacts& f) {
    asNobody(f);
    f.owner = f.group = kNobody;
    f.mode = 0200;
    f.readable = false;
  });
  // The folder cannot be read, so it cannot be opened to be synced. The create still goes ahead,
  // and the line reports the missing sync.
  row("nobody: new file in a folder it may write but not read", false,
      create + u"; no folder sync"_s, [=](WriteFacts& f) {
        asNobody(f);
        fresh(f);
        f.folderReadable = false;
      });
  row("a named pipe", false,
      u"refuse: check: a named pipe or socket: opening it could wait for ever"_s,
      [](WriteFacts& f) { f.type = S_IFIFO; });
  // A character device is written as it stands, and the device strategy keeps nothing.
  row("a device", false, u"device; keeps: nothing"_s, [](WriteFacts& f) { f.type = S_IFCHR; });
  row("a folder", false, u"refuse: check: Is a directory"_s,
      [](WriteFacts& f) { f.type = S_IFDIR; });
  row("a missing folder", false, u"refuse: check: No such file or directory"_s,
      [](WriteFacts& f) { f.folderStatError = ENOENT; });
  // Stat follows the link, so its facts are those of a new file, the same change as the new-file
  // row.
  row("a dangling symbolic link (its target is new)", false, create, fresh);
  row("a name that is not UTF-8", false, u"refuse: check: not UTF-8"_s, [](WriteFacts& f) {
    // The path check fails with no errno. Only the text given here reaches the refusal's
    // description.
    f.pathError = FileError{FileError::Step::Check, 0, u"not UTF-8"_s};
  });

  // Cases no real mount was needed to decide.
  row("own file of a group the user is not in", false, inPlace, [](WriteFacts& f) {
    f.group = 50;
    f.inFileGroup = false;
  });
  row("own file of a group the user is not in, saved with CAP_CHOWN", false,
      u"rename; keeps: owner, mode"_s, [](WriteFacts& f) {
        f.group = 50;
        f.inFileGroup = false;
        f.privileges.chown = true;
      });
  // inFileGroup stays true from PlainFile. The user may set the group on a replacement, so the
  // owner is kept through a rename.
  row("own file of one of the user's other groups", false, u"rename; keeps: owner, mode"_s,
      [](WriteFacts& f) { f.group = 50; });
  row("read-only file system: existing file", false, u"refuse: open: Read-only file system"_s,
      [](WriteFacts& f) {
        f.fileSystem.readOnly = true;
        f.writeError = EROFS;
      });
  row("read-only file system: new file", false, u"refuse: open: Read-only file system"_s,
      [=](WriteFacts& f) {
        fresh(f);
        f.fileSystem.readOnly = true;
        f.folderWriteError = EROFS;
      });
  row("NTFS (ntfs-3g): existing file", true, u"rename (named temp); keeps: nothing"_s,
      [](WriteFacts& f) { f.fileSystem = Ntfs(); });
  // NTFS reports hard links, but a second name still forces writing in place.
  row("NTFS (ntfs-3g): a file with a second name", true, inPlace, [](WriteFacts& f) {
    f.fileSystem = Ntfs();
    f.links = 2;
  });
  // NTFS keeps attributes but not ownership, so only the attribute is kept. The mode is not listed
  // either.
  row("NTFS (ntfs-3g): a user attribute is copied", true,
      u"rename (named temp); keeps: user.varek"_s, [](WriteFacts& f) {
        f.fileSystem = Ntfs();
        f.attributes = {"user.varek"};
      });
  row("NTFS (ntfs-3g): new file", false, u"create, link (named temp); keeps: nothing"_s,
      [=](WriteFacts& f) {
        f.fileSystem = Ntfs();
        fresh(f);
      });
  // A fuseblk whose kind the empty head cannot tell is treated as having no links, names limited
  // to FAT and no unnamed files.
  row("fuseblk of unknown kind: a file with a second name", true, inPlace, [](WriteFacts& f) {
    f.fileSystem = FuseTraits(u"fuseblk"_s, {});
    f.links = 2;
  });
  row("fuseblk of unknown kind: new file", false, u"create, rename (named temp); keeps: nothing"_s,
      [=](WriteFacts& f) {
        f.fileSystem = FuseTraits(u"fuseblk"_s, {});
        fresh(f);
      });
  // When the attributes cannot be listed, they cannot be copied to a replacement, so the file is
  // rewritten in place instead.
  row("listing the attributes fails (EIO): written in place", false, inPlace,
      [](WriteFacts& f) { f.attributesError = EIO; });
  // The in-place fallback of the previous row is not taken when the file's 5000 bytes cannot be
  // read.
  row("listing the attributes fails, and the file cannot be read", false,
      u"refuse: read: Permission denied"_s, [](WriteFacts& f) {
        f.attributesError = EIO;
        f.readable = false;
      });
  // Unlike the previous row, the size is 0 and the write is not a head, so nothing needs reading
  // and in place is allowed.
  row("nobody: root's writable, unreadable empty file", false, inPlace, [=](WriteFacts& f) {
    asNobody(f);
    f.owner = f.group = 0;
    f.mode = 0222;
    f.size = 0;
    f.readable = false;
    f.inFileGroup = false;
  });
  row("append-only folder without /proc: new file", false,
      u"refuse: create temporary file: the folder is append-only and /proc cannot be reached: "
      "a temporary file could never be removed again"_s,
      [=](WriteFacts& f) {
        fresh(f);
        f.folderAppendOnly = true;
        f.procFd = false;
      });
  // Without /proc, the existing file is still replaced through a named temporary file, and it
  // keeps its mode.
  row("no /proc: a named temporary file", false, u"rename (named temp); keeps: mode"_s,
      [](WriteFacts& f) { f.procFd = false; });

  // Names a file system cannot hold, refused before anything is written.
  const auto name = [=](const FileSystemTraits& fs, const QString& text) {
    return [=](WriteFacts& f) {
      fresh(f);
      f.fileSystem = fs;
      f.name = text;
    };
  };
  row("FAT: a colon", false,
      u"refuse: name: fuse.fusefat cannot hold the character \":\" in a name"_s,
      name(Fat(), u"a:b.set"_s));
  // Fusefat allows only ASCII names. exFAT's FAT rules hold the same name, as the row below shows.
  row("FAT (fusefat): a Chinese name", false,
      u"refuse: name: fuse.fusefat cannot hold the character \"灯\" in a name"_s,
      name(Fat(), u"灯具.set"_s));
  row("exFAT: a question mark", false,
      u"refuse: name: fuseblk.exfat cannot hold the character \"?\" in a name"_s,
      name(Exfat(), u"why?.set"_s));
  row("exFAT: a Chinese name is held", false, u"create, rename (named temp); keeps: nothing"_s,
      name(Exfat(), u"灯具.set"_s));
  row("exFAT: a star", false,
      u"refuse: name: fuseblk.exfat cannot hold the character \"*\" in a name"_s,
      name(Exfat(), u"a*.set"_s));
  // The refusal wraps the offending character in double quotes, so this one prints three in a row.
  row("exFAT: a double quote", false,
      u"refuse: name: fuseblk.exfat cannot hold the character \"\"\" in a name"_s,
      name(Exfat(), u"12\" spot.set"_s));
  row("ext4: a colon is held", false, create, name(PlainFile().fileSystem, u"a:b.set"_s));
}

void TestWritePlan::decision() {
  QFETCH(Change, change);
  QFETCH(bool, head);
  QFETCH(QString, expected);
  // Each row's change is applied to a fresh PlainFile, so rows never affect one another.
  WriteFacts facts = PlainFile();
  change(facts);
  // The head length 2358 is passed for every row. Only the head column decides between a Head and
  // a WholeFile write.
  const WritePlan plan = DecideWrite(facts, head ? WriteKind::Head : WriteKind::WholeFile, 2358);
  // Comparing one line per plan makes a failure print the whole plan beside the expected one.
  QCOMPARE(Line(plan), expected);
}

void TestWritePlan::fuseTraits_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QByteArray>("head");
  QTest::addColumn<QString>("expected");  // name, links, ownership, attributes, names
  QTest::newRow("fusefat") << u"fuse.fusefat"_s << QByteArray()
                           << u"fuse.fusefat: no links, no owners, no attributes, ASCII names"_s;
  QTest::newRow("exFAT behind fuseblk")
      << u"fuseblk"_s << QByteArray("\xebv\x90") + "EXFAT   "
      << u"fuseblk.exfat: no links, no owners, no attributes, FAT names"_s;
  QTest::newRow("NTFS behind fuseblk")
      << u"fuseblk"_s << QByteArray("\xebR\x90") + "NTFS    "
      << u"fuseblk.ntfs: links, no owners, attributes, any names"_s;
  // With an empty head the kind is unknown. The traits then fall to no links and FAT names, but
  // attributes are still allowed.
  QTest::newRow("fuseblk whose device cannot be read")
      << u"fuseblk"_s << QByteArray() << u"fuseblk: no links, no owners, attributes, FAT names"_s;
  QTest::newRow("sshfs") << u"fuse.sshfs"_s << QByteArray()
                         << u"fuse.sshfs: links, owners, attributes, any names"_s;
}

void TestWritePlan::fuseTraits() {
  QFETCH(QString, type);
  QFETCH(QByteArray, head);
  QFETCH(QString, expected);
  const FileSystemTraits fs = FuseTraits(type, head);
  // Every FUSE file system in these rows is expected to lack unnamed files.
  QVERIFY(!fs.unnamedFiles);
  // Any rule other than Posix or Fat prints as "ASCII names".
  const QString names = fs.names == NameRules::Posix ? u"any names"_s
                        : fs.names == NameRules::Fat ? u"FAT names"_s
                                                     : u"ASCII names"_s;
  QCOMPARE(fs.name + u": "_s + (fs.hardLinks ? u"links"_s : u"no links"_s) + u", "_s +
               (fs.keepsOwnership ? u"owners"_s : u"no owners"_s) + u", "_s +
               (fs.attributes ? u"attributes"_s : u"no attributes"_s) + u", "_s + names,
           expected);
}

// The test needs no GUI, so it runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestWritePlan)
#include "tst_writeplan.moc"
