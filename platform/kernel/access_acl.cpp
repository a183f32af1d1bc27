/*
 * Reads the access ACL of an open file from its extended attribute and decodes it into an
 * AccessAcl. read_access_acl gets the raw bytes through read_attribute, which tries the descriptor
 * itself, then its /proc path, then a second descriptor from reopen. It then checks the header and
 * walks the entries. errno carries the outcome from one step to the next, so nothing may disturb
 * it before read_access_acl has looked at it.
 */
#include "access_acl.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "owned.h"

namespace kplat {
namespace {

// The kernel's form of an ACL in its extended attribute: a little-endian
// 32-bit version, then entries of a 16-bit tag, 16-bit rights and 32-bit id.
constexpr const char* kAccessAclName = "system.posix_acl_access";
constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderSize = 4, kEntrySize = 8;
constexpr uint16_t kNamedUser = 0x02, kOwningGroup = 0x04, kNamedGroup = 0x08, kMask = 0x10;

// Goes from the last byte down, so the result does not depend on the machine's byte order: 02 00
// 00 00 gives 2.
uint32_t little_endian(const unsigned char* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// The file open as `fd` opened again for reading, without /proc; "" or why
// it cannot be.
std::string reopen(int fd, int folder, const std::string& name, Descriptor* opened) {
  struct stat was, is;
  if (fstat(fd, &was) != 0) return std::strerror(errno);
  if (S_ISDIR(was.st_mode))
    *opened = Descriptor(adopt_descriptor(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  else if (folder >= 0 && !name.empty())
    *opened = Descriptor(
        adopt_descriptor(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
  else
    return "no folder to open it from";
  if (!*opened) return std::string("it cannot be opened for reading: ") + std::strerror(errno);
  if (fstat(*opened, &is) != 0) return std::strerror(errno);
  // The name may lead to another file by now, and that file's ACL would be reported as this one's.
  if (is.st_dev != was.st_dev || is.st_ino != was.st_ino) return "it was replaced while it was checked";
  return {};
}

// The attribute's size, or -1 with errno set (ENODATA: no ACL) and, when
// no way to read it was left, why in `why`.
ssize_t read_attribute(int fd, int folder, const std::string& name, std::vector<unsigned char>* bytes,
                       std::string* why) {
  ssize_t size = fgetxattr(fd, kAccessAclName, bytes->data(), bytes->size());
  // EBADF is the answer for an O_PATH descriptor; any other error is final.
  if (size >= 0 || errno != EBADF) return size;
  size = getxattr(("/proc/self/fd/" + std::to_string(fd)).c_str(), kAccessAclName, bytes->data(), bytes->size());
  if (size >= 0 || errno != ENOENT) return size;
  Descriptor opened;
  const std::string failed = reopen(fd, folder, name, &opened);
  if (!failed.empty()) {
    *why = "its ACL: /proc is not mounted and " + failed;
    // Set after the message is built, and to a value that read_access_acl does not take for "no
    // ACL".
    errno = EACCES;
    return -1;
  }
  return fgetxattr(opened, kAccessAclName, bytes->data(), bytes->size());
}

}  // namespace

bool read_access_acl(int fd, int folder, const std::string& name, AccessAcl* acl, std::string* why) {
  *acl = {};
  why->clear();
  // The largest value the kernel allows for an attribute, so one read is enough and no size query
  // has to come first.
  std::vector<unsigned char> bytes(XATTR_SIZE_MAX);
  const ssize_t size = read_attribute(fd, folder, name, &bytes, why);
  if (size < 0) {
    // Having no ACL is a success: acl keeps its defaults, with has_mask false and mask 7.
    if (errno == ENODATA || errno == EOPNOTSUPP) return true;
    if (why->empty()) *why = std::string("its ACL: ") + std::strerror(errno);
    return false;
  }
  const size_t length = static_cast<size_t>(size);
  // The header plus whole entries: 4 + 5 * 8 = 44 bytes pass, 46 do not. The loop below relies on
  // this to stay inside the value.
  if (length < kHeaderSize || (length - kHeaderSize) % kEntrySize != 0 ||
      little_endian(bytes.data(), 4) != kAclVersion) {
    *why = "its ACL is not understood";
    return false;
  }
  for (size_t at = kHeaderSize; at < length; at += kEntrySize) {
    const auto tag = static_cast<uint16_t>(little_endian(&bytes[at], 2));
    const auto rights = static_cast<uint16_t>(little_endian(&bytes[at + 2], 2));
    const uint32_t id = little_endian(&bytes[at + 4], 4);
    if (tag == kMask) {
      acl->has_mask = true;
      acl->mask = rights;
    }
    if (tag == kOwningGroup) acl->owning_group = rights;
    if (tag == kNamedUser || tag == kNamedGroup) acl->named.push_back({tag == kNamedGroup, id, rights});
  }
  return true;
}

}  // namespace kplat
