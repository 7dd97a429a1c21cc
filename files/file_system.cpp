#include "file_system.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <algorithm>
#include <utility>

#include "descriptor.h"

using namespace Qt::StringLiterals;

namespace {

// What the kernel's own file systems can hold, by statfs f_type (linux/magic.h).
struct KnownFileSystem {
  long type;
  const char16_t* name;
  bool unnamedFiles;   // O_TMPFILE
  bool keepsMetadata;  // modes, owners and hard links
};
constexpr KnownFileSystem kKnown[] = {
    {0xEF53, u"ext4", true, true},  // ext2, ext3 and ext4
    {0x58465342, u"xfs", true, true},     {0x9123683E, u"btrfs", true, true},
    {0x01021994, u"tmpfs", true, true},   {0xF2F52010, u"f2fs", true, true},
    {0x4D44, u"vfat", false, false},  // msdos and vfat
    {0x2011BAB0, u"exfat", false, false},
};
constexpr long kFuse = 0x65735546;

// The type and source columns of the mount table line for the device the folder is on
// ("fuse.fusefat"; "fuseblk" and "/dev/sdb1"); FUSE's own type says nothing of the file
// system behind it.
std::pair<QString, QByteArray> MountOf(const struct stat& folder) {
  QFile table(u"/proc/self/mountinfo"_s);
  if (!table.open(QIODevice::ReadOnly)) return {};
  const QByteArray device =
      QByteArray::number(major(folder.st_dev)) + ':' + QByteArray::number(minor(folder.st_dev));
  std::pair<QString, QByteArray> mount;
  // Later lines are mounted over earlier ones.
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 10 || fields[2] != device) continue;
    const qsizetype dash = fields.indexOf("-");
    if (dash > 0 && dash + 2 < fields.size())
      mount = {QString::fromUtf8(fields[dash + 1]), fields[dash + 2]};
  }
  return mount;
}

// The first bytes of a block device, where this process may read it (root, the disk
// group): they name the file system. Never waits: a device that does not answer at once
// is not asked.
QByteArray DeviceHead(const QByteArray& source) {
  if (!source.startsWith("/dev/")) return QByteArray();
  Descriptor device(::open(source.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!device.valid()) return QByteArray();
  QByteArray head(16, '\0');
  const ssize_t n = ::pread(device.get(), head.data(), head.size(), 0);
  head.truncate(std::max<ssize_t>(n, 0));
  return head;
}

}  // namespace

FileSystemTraits FuseTraits(const QString& type, const QByteArray& deviceHead) {
  FileSystemTraits traits;
  traits.name = type.isEmpty() ? u"unknown"_s : type;
  // FUSE has no O_TMPFILE.
  traits.unnamedFiles = false;
  const QByteArray signature = deviceHead.mid(3, 8);
  if (type == u"fuseblk"_s && signature == "NTFS    ") {
    // ntfs-3g: hard links and extended attributes, but modes and owners are the mount's.
    traits.name = u"fuseblk.ntfs"_s;
    traits.keepsOwnership = false;
    return traits;
  }
  if (type == u"fuse.fusefat"_s || type == u"fuse.exfat"_s ||
      (type == u"fuseblk"_s && signature == "EXFAT   ")) {
    if (type == u"fuseblk"_s) traits.name = u"fuseblk.exfat"_s;
    traits.hardLinks = false;
    traits.keepsOwnership = false;
    traits.attributes = false;
    traits.names = type == u"fuse.fusefat"_s ? NameRules::FatAscii : NameRules::Fat;
    return traits;
  }
  if (type == u"fuseblk"_s) {
    // A device this process may not read: exFAT or NTFS. Assumed to have no hard links
    // for a new file (a rename serves both), while the file's own link count and
    // attributes still say what a replacement must keep.
    traits.hardLinks = false;
    traits.keepsOwnership = false;
    traits.names = NameRules::Fat;
  }
  // Others (sshfs, FUSE file systems that keep modes, ...): hard links and modes as usual.
  return traits;
}

FileSystemTraits FileSystemOf(const QByteArray& folder) {
  FileSystemTraits traits;
  // One statfs answers for the kernel's own file systems (every save asks); the folder's
  // device is looked up in the mount table only for FUSE.
  struct statfs fs {};
  if (::statfs(folder.constData(), &fs) != 0) {
    traits.name = u"unknown"_s;
    return traits;
  }
  const bool readOnly = fs.f_flags & ST_RDONLY;  // the mount flags (Linux 2.6.36 on)
  for (const KnownFileSystem& known : kKnown) {
    if (static_cast<long>(fs.f_type) != known.type) continue;
    traits.name = QString::fromUtf16(known.name);
    traits.unnamedFiles = known.unnamedFiles;
    traits.hardLinks = traits.keepsOwnership = traits.attributes = known.keepsMetadata;
    if (!known.keepsMetadata) traits.names = NameRules::Fat;
    traits.readOnly = readOnly;
    return traits;
  }
  if (static_cast<long>(fs.f_type) == kFuse) {
    struct stat info {};
    std::pair<QString, QByteArray> mount;
    if (::stat(folder.constData(), &info) == 0) mount = MountOf(info);
    traits = FuseTraits(mount.first,
                        mount.first == u"fuseblk"_s ? DeviceHead(mount.second) : QByteArray());
    traits.readOnly = readOnly;
    return traits;
  }
  // Others (NFS, ...): named temporary files, hard links and modes as usual.
  traits.name = u"unknown"_s;
  traits.readOnly = readOnly;
  return traits;
}

Privileges OwnPrivileges() {
  Privileges privileges;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return privileges;
  const auto effective = [&](int capability) {
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
  };
  privileges.chown = effective(CAP_CHOWN);
  privileges.sysAdmin = effective(CAP_SYS_ADMIN);
  return privileges;
}

bool InOwnGroups(unsigned gid) {
  if (gid == ::getegid()) return true;
  gid_t groups[256];
  const int count = ::getgroups(256, groups);
  for (int k = 0; k < count; ++k)
    if (groups[k] == gid) return true;
  return false;
}
