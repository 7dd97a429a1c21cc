#pragma once

#include <QByteArray>
#include <QString>

// Which names a file system can hold.
enum class NameRules {
  Posix,     // any byte but '/' and NUL
  Fat,       // FAT and exFAT: none of " * / : < > ? \ | nor a control character
  FatAscii,  // FAT through fusefat: the same, and only ASCII (it stores short names)
};

// What the file system holding a folder can keep, as far as the writing layer relies on
// it. Known from its type (statfs) and, for FUSE, from its mount table line: the type,
// and behind fuseblk the signature of the source device.
struct FileSystemTraits {
  QString name;                // "ext4", "tmpfs", "fuse.fusefat", "fuseblk.ntfs", ...
  bool unnamedFiles = false;   // O_TMPFILE, linked in by /proc/self/fd
  bool hardLinks = true;       // link(): a new file can be put in place without replacing
  bool keepsOwnership = true;  // modes and owners
  bool attributes = true;      // extended attributes (ACLs among them) may be there
  bool readOnly = false;       // mounted read-only
  NameRules names = NameRules::Posix;
};

FileSystemTraits FileSystemOf(const QByteArray& folder);

// The traits of a FUSE mount by its mount table type ("fuse.fusefat", "fuseblk") and, for
// fuseblk, the first bytes of its source device (empty when they cannot be read): exFAT and
// NTFS (ntfs-3g) both mount as fuseblk. Pure: the decision for what FileSystemOf found.
FileSystemTraits FuseTraits(const QString& type, const QByteArray& deviceHead);

// The process's effective capabilities that decide what a new file can be given.
struct Privileges {
  bool chown = false;     // CAP_CHOWN: any owner and group
  bool sysAdmin = false;  // CAP_SYS_ADMIN: trusted.* and security.* attributes
  bool operator==(const Privileges&) const = default;
};

Privileges OwnPrivileges();
// Whether gid is the process's group or one of its supplementary groups.
bool InOwnGroups(unsigned gid);
