#pragma once

#include <QByteArray>
#include <QString>

// What the file system holding a folder can keep, as far as the writing layer relies on
// it. Known from its type (statfs) and, for FUSE, from its name in the mount table.
struct FileSystemTraits {
  QString name;               // "ext4", "tmpfs", "fuse.fusefat", "fuseblk", ...
  bool unnamedFiles = false;  // O_TMPFILE, linked in by /proc/self/fd
  bool hardLinks = true;      // link(): a new file can be put in place without replacing
  bool keepsMetadata = true;  // modes, owners, extended attributes
  bool readOnly = false;      // mounted read-only
};

FileSystemTraits FileSystemOf(const QByteArray& folder);

// The process's effective capabilities that decide what a new file can be given.
struct Privileges {
  bool chown = false;     // CAP_CHOWN: any owner and group
  bool sysAdmin = false;  // CAP_SYS_ADMIN: trusted.* and security.* attributes
};

Privileges OwnPrivileges();
// Whether gid is the process's group or one of its supplementary groups.
bool InOwnGroups(unsigned gid);
