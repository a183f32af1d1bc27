#include "access_acl.h"

#include <linux/limits.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

namespace kplat {
namespace {

// The kernel's form of an ACL in its extended attribute: a little-endian
// 32-bit version, then entries of a 16-bit tag, 16-bit rights and 32-bit id.
constexpr const char* kAccessAclName = "system.posix_acl_access";
constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderSize = 4, kEntrySize = 8;
constexpr uint16_t kNamedUser = 0x02, kNamedGroup = 0x08, kMask = 0x10;
constexpr uint16_t kWrite = 0x02;

uint32_t little_endian(const unsigned char* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// An O_PATH descriptor gives no extended attributes on every kernel; its
// name under /proc reaches the same file.
ssize_t read_attribute(int fd, std::vector<unsigned char>* bytes) {
  ssize_t size = fgetxattr(fd, kAccessAclName, bytes->data(), bytes->size());
  if (size < 0 && errno == EBADF)
    size = getxattr(("/proc/self/fd/" + std::to_string(fd)).c_str(), kAccessAclName, bytes->data(), bytes->size());
  return size;
}

}  // namespace

bool acl_writers(int fd, std::vector<AclWriter>* writers) {
  writers->clear();
  std::vector<unsigned char> bytes(XATTR_SIZE_MAX);
  const ssize_t size = read_attribute(fd, &bytes);
  if (size < 0) return errno == ENODATA || errno == EOPNOTSUPP;
  const size_t length = static_cast<size_t>(size);
  if (length < kHeaderSize || (length - kHeaderSize) % kEntrySize != 0 ||
      little_endian(bytes.data(), 4) != kAclVersion) {
    errno = EINVAL;
    return false;
  }
  uint16_t mask = 0x07;  // no mask entry: the named entries' rights stand as they are
  std::vector<std::pair<AclWriter, uint16_t>> named;
  for (size_t at = kHeaderSize; at < length; at += kEntrySize) {
    const auto tag = static_cast<uint16_t>(little_endian(&bytes[at], 2));
    const auto rights = static_cast<uint16_t>(little_endian(&bytes[at + 2], 2));
    const uint32_t id = little_endian(&bytes[at + 4], 4);
    if (tag == kMask) mask = rights;
    if (tag == kNamedUser || tag == kNamedGroup) named.push_back({{tag == kNamedGroup, id}, rights});
  }
  for (const auto& [writer, rights] : named)
    if (rights & mask & kWrite) writers->push_back(writer);
  return true;
}

}  // namespace kplat
