// Whether a program file may be started: whoever may change it, or any
// folder on its way, could make this process run their own code.
//
// The path is walked one name at a time from the root, each name opened
// without following a link, so what is judged is what was opened; the
// program is then started through that very descriptor, and a name swapped
// after the walk changes nothing.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "access_acl.h"
#include "kernel.h"
#include "owned.h"

namespace kplat {
namespace {

// Links followed before a path is given up as a loop.
constexpr int kMaxLinks = 40;
// Folders held open at once on the way down; links can make a path far
// deeper than its text, and each level holds a descriptor.
constexpr size_t kMaxDepth = 256;

// A user's name, or their number when they have none.
std::string account_name(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  std::vector<char> buffer(65536);
  struct group entry, *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
    return found->gr_name;
  return std::to_string(gid);
}

std::string user_name(uid_t uid) {
  const std::string name = account_name(uid);
  return name == std::to_string(uid) ? "user " + name : name;
}

// A user private group: the owner's primary group, with no other member
// listed and no other local user having it as primary group.
bool private_group_of(uid_t owner, gid_t group) {
  std::vector<char> buffer(16384);
  passwd user, *found_user = nullptr;
  if (getpwuid_r(owner, &user, buffer.data(), buffer.size(), &found_user) != 0 || !found_user) return false;
  if (user.pw_gid != group) return false;
  const std::string name = user.pw_name ? user.pw_name : "";
  std::vector<char> group_buffer(65536);
  struct group entry, *found_group = nullptr;
  if (getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 || !found_group)
    return false;
  for (char** member = entry.gr_mem; member && *member; ++member)
    if (name != *member) return false;
  FILE* users = fopen("/etc/passwd", "re");
  if (!users) return true;
  bool alone = true;
  passwd other, *read = nullptr;
  while (alone && fgetpwent_r(users, &other, buffer.data(), buffer.size(), &read) == 0)
    alone = !(other.pw_gid == group && other.pw_uid != owner);
  fclose(users);
  return alone;
}

// Root and this process's user may change the program anyway: a right they
// hold, alone or through a group of their own, gives nobody else a way in.
bool trusted_user(uid_t uid) { return uid == 0 || uid == geteuid(); }
bool trusted_group(gid_t gid) { return private_group_of(0, gid) || private_group_of(geteuid(), gid); }

std::string quoted(const std::string& path) {
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@") ==
      std::string::npos)
    return path;
  std::string text = "'";
  for (char c : path) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

std::string entry_name(const AclEntry& entry) {
  return entry.group ? "group " + group_name(entry.id) : "user " + account_name(entry.id);
}

// Rights as setfacl writes them: "r-x".
std::string rights_text(unsigned rights) {
  return std::string(rights & 4 ? "r" : "-") + (rights & 2 ? "w" : "-") + (rights & 1 ? "x" : "-");
}

// kItsFolder: the folder that holds the program or a link on the way.
// kAbove: any other folder passed through.
enum class Place { kProgram, kItsFolder, kAbove };

// Every problem met on the way, each path named once, so that one refusal
// tells all that needs mending.
class Verdict {
 public:
  // `fd` is the file or folder opened as `path`; `entry`, for its folder,
  // is the name on the way that lies in it. A file that is not a folder
  // is `name` in the folder open as `folder`.
  void judge(int fd, const struct stat& st, const std::string& path, Place place, const std::string& entry = {},
             int folder = -1, const std::string& name = {}) {
    if (std::find(named_.begin(), named_.end(), path) != named_.end()) return;
    const std::string what = place == Place::kProgram ? "the program " : "the folder ";
    if (!trusted_user(st.st_uid))
      return add(path, what + path + " belongs to " + user_name(st.st_uid) + ", neither root nor " +
                           user_name(geteuid()));
    // In a sticky folder only an entry's owner may rename or remove it, and
    // the entry below is judged on its own.
    if (place == Place::kAbove && (st.st_mode & S_ISVTX)) return;
    const bool sticky = place == Place::kItsFolder && (st.st_mode & S_ISVTX);
    // A folder shared by everyone, such as /tmp, is to stay so.
    if (sticky && (st.st_mode & S_IWOTH))
      return add(path, what + path + " is shared by everyone: move " + entry + " out of it");
    AccessAcl acl;
    std::string unreadable;
    if (!read_access_acl(fd, folder, name, &acl, &unreadable))
      return add(path, what + path + " cannot be checked (" + unreadable + ")");
    const bool others_write = (st.st_mode & S_IWOTH) != 0;
    // With an ACL the mode's group bits are its mask: the owning group's
    // right is the ACL's own group entry.
    const bool group_writes = ((acl.has_mask ? acl.owning_group_rights() : st.st_mode >> 3) & kAclWrite) != 0 &&
                              !trusted_group(st.st_gid);
    std::vector<AclEntry> writers;
    std::string acl_names;
    for (const AclEntry& named : acl.named) {
      if (!(named.rights & acl.mask & kAclWrite) || (named.group ? trusted_group(named.id) : trusted_user(named.id)))
        continue;
      writers.push_back(named);
      acl_names += (acl_names.empty() ? "" : ", ") + entry_name(named);
    }
    if (!others_write && !group_writes && writers.empty()) return;
    // A sticky folder that a group or the ACL's users share is to stay so.
    if (sticky) {
      std::string sharers = group_writes ? "group " + group_name(st.st_gid) : "";
      if (!acl_names.empty()) sharers += (sharers.empty() ? "" : ", ") + acl_names;
      return add(path, what + path + " is shared by " + sharers + ": move " + entry + " out of it");
    }
    add(path, what + path + " may be written by others than its owner" +
                  (acl_names.empty() ? "" : " (its ACL lets " + acl_names + " write)"));
    if (!acl.has_mask) {
      chmod_paths_ += " " + quoted(path);
      return;
    }
    // Taking the group write bit would take the mask's, and with it the
    // write of every named entry: each entry at fault loses its own, and
    // the mask stays as it is (setfacl -n).
    std::string entries;
    auto take_write = [&](const std::string& who, uint16_t rights) {
      entries += (entries.empty() ? "" : ",") + who + ":" + rights_text(rights & ~kAclWrite);
    };
    for (const AclEntry& named : writers)
      take_write((named.group ? "g:" + group_name(named.id) : "u:" + account_name(named.id)), named.rights);
    if (group_writes) take_write("g:", acl.owning_group);
    if (others_write) take_write("o:", st.st_mode & 7);
    acl_fixes_ += " && setfacl -n -m " + quoted(entries) + " " + quoted(path);
  }
  // A path that cannot be followed further ends the walk.
  void fail(const std::string& problem) { problems_ += (problems_.empty() ? "" : "; ") + problem; }
  bool refused() const { return !problems_.empty(); }
  ProgramDistrust result() const {
    const std::string fix = (chmod_paths_.empty() ? "" : " && chmod g-w,o-w" + chmod_paths_) + acl_fixes_;
    return {problems_, fix.empty() ? "" : fix.substr(4)};
  }

 private:
  void add(const std::string& path, const std::string& problem) {
    named_.push_back(path);
    fail(problem);
  }
  std::vector<std::string> named_;
  std::string problems_;
  // The fix: the paths a mode change mends, and a command for each path
  // whose ACL needs one.
  std::string chmod_paths_, acl_fixes_;
};

struct Folder {
  Descriptor fd;
  std::string path;
  struct stat st;
};

std::string joined(const std::string& folder, const std::string& name) {
  return (folder == "/" ? folder : folder + "/") + name;
}

// The names of `path` in order, empty ones and "." left out.
std::deque<std::string> names_of(const std::string& path) {
  std::deque<std::string> names;
  size_t from = 0;
  while (from <= path.size()) {
    size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    std::string name = path.substr(from, to - from);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    from = to + 1;
  }
  return names;
}

std::string cannot_check(const std::string& path) { return path + " cannot be checked (" + std::strerror(errno) + ")"; }

}  // namespace

Handle open_trusted_program(const std::string& path, ProgramDistrust* distrust) {
  Verdict verdict;
  auto refuse = [&](const std::string& problem) {
    if (!problem.empty()) verdict.fail(problem);
    if (distrust) *distrust = verdict.result();
    return kNoHandle;
  };
  const std::string absolute = absolute_path(path);
  if (absolute.empty()) return refuse(cannot_check(path));
  // The folders from the root to where the walk is, as they were opened: a
  // ".." leaves the last, as the kernel's own walk would.
  std::vector<Folder> chain;
  chain.push_back({Descriptor(adopt_descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))), "/", {}});
  if (!chain.back().fd || fstat(chain.back().fd, &chain.back().st) != 0) return refuse(cannot_check("/"));
  verdict.judge(chain.back().fd, chain.back().st, "/", Place::kAbove);
  std::deque<std::string> names = names_of(absolute);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == "..") {
      if (chain.size() > 1) chain.pop_back();
      continue;
    }
    const Folder& folder = chain.back();
    const std::string here = joined(folder.path, name);
    Descriptor fd(adopt_descriptor(openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
    struct stat st;
    if (!fd || fstat(fd, &st) != 0) return refuse(cannot_check(here));
    if (S_ISLNK(st.st_mode)) {
      // Whoever may write the link's folder may point it elsewhere.
      verdict.judge(folder.fd, folder.st, folder.path, Place::kItsFolder, here);
      if (++links > kMaxLinks) return refuse(path + " leads through too many links");
      char target[PATH_MAX];
      const ssize_t length = readlinkat(fd, "", target, sizeof target - 1);
      if (length <= 0) return refuse(cannot_check(here));
      target[length] = '\0';
      std::deque<std::string> more = names_of(target);
      names.insert(names.begin(), more.begin(), more.end());
      if (target[0] == '/') chain.resize(1);
      continue;
    }
    if (names.empty()) {  // the program itself
      verdict.judge(folder.fd, folder.st, folder.path, Place::kItsFolder, here);
      if (!S_ISREG(st.st_mode)) return refuse(here + " is not a regular file");
      verdict.judge(fd, st, here, Place::kProgram, {}, folder.fd, name);
      if (verdict.refused()) return refuse({});
      return fd.release();
    }
    if (!S_ISDIR(st.st_mode)) return refuse(here + " is not a folder");
    verdict.judge(fd, st, here, Place::kAbove);
    if (chain.size() >= kMaxDepth)
      return refuse(path + " leads through more than " + std::to_string(kMaxDepth) + " folders");
    chain.push_back({std::move(fd), here, st});
  }
  return refuse(path + " names a folder");
}

}  // namespace kplat
