#include "file_system.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QFile>
#include <QList>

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

// The type column of the mount table line for the device the folder is on ("fuse.fusefat",
// "fuseblk"); FUSE's own type says nothing of the file system behind it.
QString MountTypeOf(const struct stat& folder) {
  QFile table(u"/proc/self/mountinfo"_s);
  if (!table.open(QIODevice::ReadOnly)) return QString();
  const QByteArray device =
      QByteArray::number(major(folder.st_dev)) + ':' + QByteArray::number(minor(folder.st_dev));
  QString type;
  // Later lines are mounted over earlier ones.
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 10 || fields[2] != device) continue;
    const qsizetype dash = fields.indexOf("-");
    if (dash > 0 && dash + 1 < fields.size()) type = QString::fromUtf8(fields[dash + 1]);
  }
  return type;
}

}  // namespace

FileSystemTraits FileSystemOf(const QByteArray& folder) {
  FileSystemTraits traits;
  // One statfs answers for the kernel's own file systems (every save asks); the folder's
  // device is looked up in the mount table only for FUSE.
  struct statfs fs {};
  if (::statfs(folder.constData(), &fs) != 0) {
    traits.name = u"unknown"_s;
    return traits;
  }
  traits.readOnly = fs.f_flags & ST_RDONLY;  // f_flags holds the mount flags (Linux 2.6.36 on)
  for (const KnownFileSystem& known : kKnown) {
    if (static_cast<long>(fs.f_type) != known.type) continue;
    traits.name = QString::fromUtf16(known.name);
    traits.unnamedFiles = known.unnamedFiles;
    traits.hardLinks = traits.keepsMetadata = known.keepsMetadata;
    return traits;
  }
  struct stat info {};
  if (::stat(folder.constData(), &info) == 0) traits.name = MountTypeOf(info);
  // FAT and exFAT sticks through FUSE (fusefat; exfat-fuse on a block device, which the
  // table shows as fuseblk, as it does ntfs-3g): no modes, owners or hard links.
  if (fs.f_type == kFuse && (traits.name == u"fuse.fusefat"_s || traits.name == u"fuse.exfat"_s ||
                             traits.name == u"fuseblk"_s)) {
    traits.hardLinks = false;
    traits.keepsMetadata = false;
  }
  // Others (NFS, FUSE file systems that keep modes, ...): named temporary files, hard
  // links and modes as usual.
  if (traits.name.isEmpty()) traits.name = u"unknown"_s;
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
