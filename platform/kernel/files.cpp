/*
 * Finds, opens, locks and writes files for the rest of the program, and works out its standard
 * folders. Descriptors that are handed out pass through adopt_descriptor, and most are recorded in
 * the registry by kind. Locks are flock locks, which belong to one open of a file:
 * file_create_output keeps an exclusive one while it writes, and file_locked, file_in_use and
 * read_held_file detect it by trying a lock through an open of their own. Several functions report
 * the reason for a failure in errno, so they save it across a close.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "registry.h"

namespace kplat {
namespace {

// An empty HOME counts as unset; the user database is asked next, and an empty result means that
// no home is known.
std::string home_folder() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// XDG_DOCUMENTS_DIR from the user-dirs file, with $HOME expanded.
std::string xdg_documents_setting(const std::string& home) {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string base = config && *config ? std::string(config) : home + "/.config";
  std::ifstream in(base + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With the home /home/me, the value "$HOME/Papers" loses its quotes above and becomes
    // /home/me/Papers here.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // A value that is still relative is passed over, and the search goes on with the later lines.
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

namespace {

// The log's descriptor when it is a regular file, else -1 (closed).
int open_log_file(const std::string& path) {
  // Non-blocking, so a FIFO at the path cannot hold the open.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st;
  // F_SETFL replaces the status flags, so this also takes O_NONBLOCK off again while appending
  // stays on.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, O_APPEND) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// lstat, so a link put at the path does not count as the opened file.
bool still_at_path(int fd, const std::string& path) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

Handle file_open_log(const std::string& path) {
  // Every process that has the log open holds a shared lock on it. One that
  // can take it alone deletes the log and makes a new one; one that finds
  // its file deleted meanwhile opens the new one.
  bool started_anew = false;
  // With no other process on the log, the first pass deletes the old file and the second makes a
  // new one and shares its lock. While that process runs, the next one fails to lock alone and
  // joins the same file. The limit of 8 ends a race with others that keep replacing it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open_log_file(path);
    if (fd < 0) return kNoHandle;
    // started_anew keeps this call from deleting the file it has just made, whose lock it could
    // take alone as well.
    if (!started_anew && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      started_anew = true;
      // Deleted before the close gives up the lock, so a process waiting for the shared lock wakes
      // to find its file gone and opens the new one.
      const bool deleted = unlink(path.c_str()) == 0;
      close(fd);
      if (!deleted) return kNoHandle;
      continue;
    }
    // Waits while another process holds the file alone to delete it.
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    if (!still_at_path(fd, path)) {
      close(fd);
      continue;
    }
    Handle h = adopt_descriptor(fd);
    if (h != kNoHandle) detail::remember(h, detail::Kind::File);
    return h;
  }
  return kNoHandle;
}

std::string log_line_tag(int process_id) { return "[" + std::to_string(process_id) + "]"; }

// Empties an existing file in place, so others that have it open see the change;
// file_replace_regular leaves them the old contents instead.
Handle file_create_nofollow(const std::string& path) {
  Handle h = adopt_descriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (h != kNoHandle) detail::remember(h, detail::Kind::File);
  return h;
}

// Puts a new file at the path instead of truncating the old one. Anything but a regular file is
// left alone, and errno tells a folder (EISDIR), a link (ELOOP) and the rest (EEXIST) apart.
Handle file_replace_regular(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
      return kNoHandle;
    }
    if (unlink(path.c_str()) != 0) return kNoHandle;
  }
  // Exclusive creation: whatever appeared at the path meanwhile is not opened.
  Handle h = adopt_descriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (h != kNoHandle) detail::remember(h, detail::Kind::File);
  return h;
}

Handle file_create_output(const std::string& path) {
  // Tested before the replacement, because unlink pays no heed to flock locks and would take the
  // file away from its writer.
  if (file_locked(path)) {
    errno = EBUSY;
    return kNoHandle;
  }
  Handle h = file_replace_regular(path);
  if (h != kNoHandle && flock(h, LOCK_EX | LOCK_NB) != 0) {
    // Someone opened the new file and locked it before this writer could.
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    // The close may change errno, which has to tell the caller why this failed.
    close_handle(h);
    errno = error;
    return kNoHandle;
  }
  return h;
}

namespace {

// Whether another open of the regular file at `path` (a link is not
// followed) holds a lock that keeps `operation` (LOCK_SH or LOCK_EX) out.
// The lock taken to find out goes at once, with the close.
bool lock_held_against(const std::string& path, int operation) {
  // Only a regular file is opened: opening a device may act on it.
  if (file_kind(path, false) != FileKind::kRegular) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, operation | LOCK_NB) != 0 &&
                    errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace

// A shared request is refused only by an exclusive lock, so true means that a writer holds the
// file.
bool file_locked(const std::string& path) { return lock_held_against(path, LOCK_SH); }

// An exclusive request is refused by a shared lock too, so readers that hold the file count as
// well.
bool file_in_use(const std::string& path) { return lock_held_against(path, LOCK_EX); }

// Tells whether someone holds the file exclusively and, if so, reads what it contains. A held file
// larger than limit still gives kHeld, but with bytes empty.
HeldFile read_held_file(const std::string& path, size_t limit, bool remove_free, std::string* bytes) {
  bytes->clear();
  // Only a regular file is opened: opening a device may act on it.
  if (file_kind(path, false) != FileKind::kRegular) return HeldFile::kUnknown;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return HeldFile::kUnknown;
  struct stat st;
  HeldFile state = HeldFile::kUnknown;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0)
      state = HeldFile::kFree;
    else if (errno == EWOULDBLOCK)
      state = HeldFile::kHeld;
  }
  if (state == HeldFile::kHeld && static_cast<uint64_t>(st.st_size) <= limit) {
    // One byte more than its size tells a file that grew meanwhile.
    const size_t size = static_cast<size_t>(st.st_size);
    bytes->resize(size + 1);
    size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
      if (n > 0)
        got += static_cast<size_t>(n);
      else if (n == 0 || errno != EINTR)
        break;
    }
    // For a file of 100 bytes the loop asks for 101; getting all 101 means it grew, and the bytes
    // are dropped while the state stays kHeld.
    bytes->resize(got > size ? 0 : got);
  }
  // Removed while this open holds its lock, and only the file tested: a new
  // record put at the name meanwhile stays.
  if (state == HeldFile::kFree && remove_free && file_is_at(fd, path)) unlink(path.c_str());
  close(fd);
  return state;
}

// Tries up to 50 times, 1 ms apart, then gives up with no handle.
Handle file_lock_shared(const std::string& path) {
  const Handle h = adopt_descriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (h == kNoHandle) return kNoHandle;
  struct stat st;
  bool locked = false;
  if (fstat(h, &st) == 0 && S_ISREG(st.st_mode)) {
    // file_in_use holds its exclusive lock for a moment only; a writer's
    // stays, and then the file is guarded by the writer's lock already.
    for (int attempt = 0; attempt < 50 && !locked; ++attempt) {
      locked = detail::take_own_lock(h, LOCK_SH);
      if (!locked && errno != EWOULDBLOCK && errno != EINTR) break;
      if (!locked) usleep(1000);
    }
  }
  if (!locked) {
    // A plain close is enough: take_own_lock records the handle only when it gets the lock.
    close(h);
    return kNoHandle;
  }
  return h;
}

bool file_is_at(Handle h, const std::string& path) {
  struct stat open_file, named;
  return h >= 3 && fstat(h, &open_file) == 0 && lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Does not wait: take_own_lock adds LOCK_NB, so a lock held elsewhere fails at once with
// EWOULDBLOCK in errno. An existing file keeps its contents.
Handle file_lock_exclusive(const std::string& path) {
  const Handle h = adopt_descriptor(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (h == kNoHandle) return kNoHandle;
  if (!detail::take_own_lock(h, LOCK_EX)) {
    const int error = errno;
    close(h);
    errno = error;
    return kNoHandle;
  }
  return h;
}

// Any failure counts as missing, including a folder that may not be searched or, when links are
// followed, a link that leads nowhere.
FileKind file_kind(const std::string& path, bool follow_links) {
  struct stat st;
  const int result = follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (result != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return FileKind::kFifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::kDevice;
  if (S_ISLNK(st.st_mode)) return FileKind::kLink;
  return FileKind::kOther;
}

const char* file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing: return "missing";
    case FileKind::kRegular: return "a file";
    case FileKind::kDirectory: return "a directory";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kDevice: return "a device";
    case FileKind::kLink: return "a link";
    case FileKind::kOther: return "not a regular file";
  }
  return "unknown";
}

// Making a file in a folder takes both rights, write and search. AT_EACCESS asks for the effective
// user, as a later open would.
bool folder_writable(const std::string& folder) {
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Only joins: "." and ".." parts and links stay as they are. The result is empty for an empty path
// or when the current folder cannot be found.
std::string absolute_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char* here = getcwd(nullptr, 0);
  if (!here) return {};
  std::string joined = here;
  free(here);
  if (joined.back() != '/') joined += '/';
  return joined + path;
}

// Follows links, so two names of one file give the same identity.
bool file_identity(const std::string& path, FileIdentity* identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  return true;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string canonical_path(const std::string& path) {
  if (path.empty()) return {};
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    std::string out(resolved);
    free(resolved);
    return out;
  }
  // The path itself does not resolve, as for a file still to be made: its folder is resolved and
  // the last name is put back. With /link leading to /data, "/link/new.txt" gives "/data/new.txt".
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // These endings name a folder and not a new entry in one.
  if (name.empty() || name == "." || name == "..") return {};
  char* folder = realpath(folder_of(path).c_str(), nullptr);
  if (!folder) return {};
  std::string out(folder);
  free(folder);
  return (out == "/" ? out : out + "/") + name;
}

bool pipe_create(Handle* read_end, Handle* write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  *read_end = adopt_descriptor(fds[0]);
  *write_end = adopt_descriptor(fds[1]);
  // The caller gets both ends or neither.
  if (*read_end != kNoHandle && *write_end != kNoHandle) return true;
  close_handle(*read_end);
  close_handle(*write_end);
  *read_end = *write_end = kNoHandle;
  return false;
}

// 0 means that nothing is there yet, but also that every writer has closed its end, so the end of
// the data has to be learned another way.
int64_t pipe_read(Handle read_end, void* buffer, size_t capacity) {
  if (read_end < 3) return -1;
  for (;;) {
    const ssize_t n = read(read_end, buffer, capacity);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : -1;
  }
}

// Goes on after a short write. On false, part of the data may already be written.
bool file_write(Handle h, const void* data, size_t length) {
  if (h < 3) return false;
  auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = write(h, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool make_directories(const std::string& path) {
  if (path.empty()) return false;
  // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 keeps a leading slash
  // from giving an empty prefix.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file as well, so the end result is checked.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executable_folder() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the folder of the loaded program or library that contains the address, so code in a shared
// library can find its own files.
std::string module_folder(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  std::string path(resolved);
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The test for a regular file is needed because folders carry execute permission too.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string documents_folder() {
  std::string home = home_folder();
  if (home.empty()) return {};
  std::string folder = xdg_documents_setting(home);
  if (folder.empty()) folder = home + "/Documents";
  return make_directories(folder) ? folder : std::string();
}

std::string cache_folder() {
  const char* cache = getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored.
  std::string base = cache && *cache && cache[0] == '/' ? std::string(cache) : home_folder() + "/.cache";
  // This is what an unknown home folder leaves, and nothing should be made at the root.
  if (base == "/.cache") return {};
  std::string folder = base + "/kestrova";
  if (!make_directories(folder)) return {};
  // make_directories makes folders with 0755; this closes the program's own one to other users,
  // also when it existed before.
  chmod(folder.c_str(), 0700);
  return folder;
}

}  // namespace kplat
