// Who besides a file's owner, its owning group and everybody may write it
// through the file's access ACL: the named user and group entries. With an
// ACL the mode's group bits show its mask, not the owning group's rights.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <vector>

namespace kplat {

struct AclWriter {
  bool group;  // a group entry, else a user entry
  uint32_t id;
};

// The named entries of the access ACL of the file open as `fd` (an O_PATH
// descriptor will do) whose write right the mask lets through; none when
// the file has no ACL or its file system takes none. False, with errno set,
// when the ACL cannot be read or is not understood.
bool acl_writers(int fd, std::vector<AclWriter>* writers);

}  // namespace kplat
