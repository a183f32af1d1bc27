// A file's access ACL as the kernel keeps it: the owning group's own entry,
// the mask and the named user and group entries. With a mask the mode's
// group bits show the mask, not the owning group's rights.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace kplat {

constexpr uint16_t kAclWrite = 0x02;

struct AclEntry {
  bool group;       // a group entry, else a user entry
  uint32_t id;
  uint16_t rights;  // as written in the entry (4 read, 2 write, 1 execute), before the mask
};

struct AccessAcl {
  bool has_mask = false;      // false: no ACL beyond the mode
  uint16_t owning_group = 0;  // the rights of the ACL's own group entry
  uint16_t mask = 7;
  std::vector<AclEntry> named;

  // The owning group's rights as they take effect.
  uint16_t owning_group_rights() const { return owning_group & mask; }
};

// Reads the access ACL of the file open as `fd`, which may be an O_PATH
// descriptor. Such a descriptor gives no extended attributes itself: it is
// reached through /proc, or where /proc is not mounted, opened again for
// reading (a folder as its own ".", a file as `name` in the folder open as
// `folder`, taken only when it is the same file). A file system that takes
// no ACLs has none. False, with why in `why`, when it cannot be read.
bool read_access_acl(int fd, int folder, const std::string& name, AccessAcl* acl, std::string* why);

}  // namespace kplat
