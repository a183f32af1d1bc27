/*
 * Keeps blobs by key as files in a private cache folder, shared by the processes of one user. keep
 * writes a record under a temporary name, renames it into place and prunes the folder; find
 * accepts a record only when its size, checksum and key all fit, and marks it as used. claim lets
 * one process at a time make the record of a key. Everything works relative to folder_, and while
 * that is unset these calls simply give nothing.
 */
#include "kept_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "registry.h"

namespace kplat {

namespace {

// A record: the magic, the format's version, the key's and the blob's
// lengths, the key, the blob, and a checksum of everything before it.
constexpr char kMagic[8] = {'k', 'e', 's', 't', 'k', 'e', 'p', 't'};
constexpr uint32_t kFormat = 1;
// 8 + 4 + 4 + 8 = 24 bytes, so with the checksum the smallest record is 32 bytes.
constexpr size_t kHeaderBytes = sizeof kMagic + 4 + 4 + 8;
constexpr size_t kChecksumBytes = 8;
constexpr const char* kRecordEnding = ".rec";
constexpr const char* kWritingEnding = ".tmp";
// The file whose byte ranges stand for the claims on making records.
constexpr const char* kClaims = "claims";
// A file being written that is this old belongs to a writer that ended.
constexpr int64_t kWriterGoneS = 600;
constexpr int kClaimPollMs = 20;

// 64-bit FNV-1a. It gives a key's file name, a record's checksum and the byte that claim locks, so
// changing it makes existing records unreadable.
uint64_t fnv1a(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL) {
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return hash;
}

// Written in the machine's own byte order, which take expects too.
template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <typename T>
T take(const char* at) {
  T value;
  // Copied because a number after the text parts may lie at an unaligned address.
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::string record_bytes(std::string_view key, std::string_view blob) {
  std::string out(kMagic, sizeof kMagic);
  put<uint32_t>(out, kFormat);
  put<uint32_t>(out, static_cast<uint32_t>(key.size()));
  put<uint64_t>(out, blob.size());
  out.append(key);
  out.append(blob);
  put<uint64_t>(out, fnv1a(out));
  return out;
}

// The blob of a record's bytes when they are a whole record of `key`.
std::optional<std::string> record_blob(std::string_view bytes, std::string_view key) {
  if (bytes.size() < kHeaderBytes + kChecksumBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  const char* at = bytes.data() + sizeof kMagic;
  const uint32_t format = take<uint32_t>(at);
  const uint32_t key_length = take<uint32_t>(at + 4);
  const uint64_t blob_length = take<uint64_t>(at + 8);
  // Cannot wrap, as the size was checked above. A key of 5 bytes and a blob of 100 make a record
  // of 137 bytes: 137 - 24 - 8 = 105, and 105 - 5 = 100 must be the stored blob length.
  const size_t body = bytes.size() - kHeaderBytes - kChecksumBytes;
  // The key length is compared first, so the subtraction cannot go below zero.
  if (format != kFormat || key_length > body || blob_length != body - key_length) return std::nullopt;
  const std::string_view checked = bytes.substr(0, bytes.size() - kChecksumBytes);
  if (take<uint64_t>(bytes.data() + checked.size()) != fnv1a(checked)) return std::nullopt;
  // Two keys may share a hash and so a file name; the key stored in the record settles whose blob
  // it is.
  if (bytes.substr(kHeaderBytes, key_length) != key) return std::nullopt;
  return std::string(bytes.substr(kHeaderBytes + key_length, blob_length));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool read_all(int fd, char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // The end of the file before length bytes counts as failure.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A file of the store that only the user may have made or changed.
bool own_private_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Negative for a time in the future, so such a file counts as young.
int64_t age_s(const struct stat& st) { return static_cast<int64_t>(std::time(nullptr)) - st.st_mtim.tv_sec; }

}  // namespace

// Identity, size and change time together show both a replaced file and one rewritten in place.
// Links are followed.
bool file_version(const std::string& path, FileVersion* version) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *version = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size, st.st_mtim.tv_sec,
              st.st_mtim.tv_nsec};
  return true;
}

KeptRecords::KeptRecords(const std::string& name, KeptRecordLimits limits) : limits_(limits) {
  const std::string cache = cache_folder();
  // A name with a slash would lead out of the cache folder.
  if (cache.empty() || name.empty() || name.find('/') != std::string::npos) return;
  path_ = cache + "/" + name;
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) return;
  Descriptor folder(adopt_descriptor(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
  struct stat st;
  // Another user's folder (or one others may write in) could hand over
  // records that nobody here made.
  if (!folder || ::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return;
  // Set only after every check has passed; an earlier return leaves the store turned off.
  folder_ = std::move(folder);
}

// 16 hex digits, the ending and the terminator take 21 of the 32 bytes.
std::string KeptRecords::file_name(std::string_view key) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx%s", static_cast<unsigned long long>(fnv1a(key)), kRecordEnding);
  return name;
}

std::optional<std::string> KeptRecords::find(std::string_view key) const {
  if (!folder_) return std::nullopt;
  // Not through a link; a FIFO put there must not block the open.
  const int fd = ::openat(folder_, file_name(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> blob;
  struct stat st;
  if (::fstat(fd, &st) == 0 && own_private_file(st) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= limits_.largest_record) {
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    // A record cut short while read is no record; nor is one that grew.
    char past;
    if (read_all(fd, bytes.data(), bytes.size()) && ::read(fd, &past, 1) == 0) blob = record_blob(bytes, key);
    // Sets the file's times to now. prune sorts by this time, so a record that is read often
    // outlives one that is not.
    if (blob) ::futimens(fd, nullptr);
  }
  ::close(fd);
  return blob;
}

// Readers see the old record or the whole new one, because the rename swaps them in one step. When
// two writers keep the same key, the later rename wins.
bool KeptRecords::keep(std::string_view key, std::string_view blob) const {
  if (!folder_) return false;
  const std::string bytes = record_bytes(key, blob);
  if (bytes.size() > limits_.largest_record) return false;
  const std::string name = file_name(key);
  static std::atomic<uint32_t> written{0};
  // The process id keeps processes apart and the counter keeps threads and stores within one
  // process apart; O_EXCL refuses a name that is left over.
  const std::string writing = name + "." + std::to_string(::getpid()) + "." + std::to_string(written++) + kWritingEnding;
  const int fd = ::openat(folder_, writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool whole = write_all(fd, bytes);
  const bool closed = ::close(fd) == 0;
  if (!whole || !closed || ::renameat(folder_, writing.c_str(), folder_, name.c_str()) != 0) {
    ::unlinkat(folder_, writing.c_str(), 0);
    return false;
  }
  prune();
  return true;
}

void KeptRecords::prune() const {
  // Opened anew because closedir closes the descriptor it was given, and folder_ has to stay open.
  const int listed = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (!folder) {
    if (listed >= 0) ::close(listed);
    return;
  }
  struct Record {
    std::string name;
    timespec used;
  };
  std::vector<Record> records;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    struct stat st;
    if (::fstatat(folder_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The claims file has neither ending, so it is left in place.
    if (name.ends_with(kRecordEnding))
      records.push_back({std::string(name), st.st_mtim});
    else if (name.ends_with(kWritingEnding) && age_s(st) > kWriterGoneS)
      ::unlinkat(folder_, entry->d_name, 0);
  }
  ::closedir(folder);
  // A negative limit counts as 0, which removes every record.
  if (records.size() <= static_cast<size_t>(std::max(limits_.most_records, 0))) return;
  // Most recently used first: with a limit of 3 and five records, those at 3 and 4 are deleted
  // below.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec > b.used.tv_sec : a.used.tv_nsec > b.used.tv_nsec;
  });
  for (size_t i = static_cast<size_t>(std::max(limits_.most_records, 0)); i < records.size(); ++i)
    ::unlinkat(folder_, records[i].name.c_str(), 0);
}

// The claim lasts as long as the returned descriptor stays open. An empty one means that the claim
// was not had in time or that the store cannot be used.
Descriptor KeptRecords::claim(std::string_view key, int wait_ms) const {
  if (!folder_) return {};
  Descriptor claims(adopt_descriptor(::openat(folder_, kClaims, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)));
  struct stat st;
  if (!claims || ::fstat(claims, &st) != 0 || !own_private_file(st)) return {};
  // One byte of the (empty) file per key: claims on other files never wait
  // for each other.
  const off_t byte = static_cast<off_t>(fnv1a(key) & 0x7fffffff);
  // The mask above leaves 31 bits, so the offset is not negative, and a lock may lie past the end
  // of the file. Keys that share those bits merely wait for each other.
  const uint64_t deadline = monotonic_ms() + static_cast<uint64_t>(std::max(wait_ms, 0));
  for (;;) {
    // Tried before the time is checked, so a wait of 0 still makes one attempt. A wait of 50 ms
    // tries at about 0, 20, 40 and 60 ms.
    if (detail::take_own_range_lock(claims, byte)) return claims;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return {};
    if (monotonic_ms() >= deadline) return {};
    ::usleep(kClaimPollMs * 1000);
  }
}

}  // namespace kplat
