// Whether a program file may be started: whoever may change it, or any
// folder on its way, could make this process run their own code.
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel.h"

namespace kplat {
namespace {

// Links followed before a path is given up as a loop.
constexpr int kMaxLinks = 40;

std::string user_name(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return "user " + std::to_string(uid);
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

std::string quoted(const std::string& path) {
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@") ==
      std::string::npos)
    return path;
  std::string text = "'";
  for (char c : path) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

enum class Place { kProgram, kItsFolder, kAbove };

ProgramDistrust judge(const std::string& path, Place place) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return {path + " cannot be checked (" + std::strerror(errno) + ")", ""};
  const std::string what = place == Place::kProgram ? "the program " : "the folder ";
  if (st.st_uid != 0 && st.st_uid != geteuid())
    return {what + path + " belongs to " + user_name(st.st_uid) + ", neither root nor " + user_name(geteuid()), ""};
  // In a sticky folder only an entry's owner may rename or remove it, and
  // the entry below is judged on its own.
  if (place == Place::kAbove && (st.st_mode & S_ISVTX)) return {};
  const bool others_write = (st.st_mode & S_IWOTH) != 0;
  const bool group_writes = (st.st_mode & S_IWGRP) != 0 && !private_group_of(st.st_uid, st.st_gid);
  if (others_write || group_writes)
    return {what + path + " may be written by others than its owner", "chmod g-w,o-w " + quoted(path)};
  return {};
}

// The folder (resolved) and every folder above it.
ProgramDistrust judge_folders(const std::string& folder) {
  std::string at = folder;
  for (Place place = Place::kItsFolder;; place = Place::kAbove) {
    if (ProgramDistrust found = judge(at, place); !found.problem.empty()) return found;
    if (at == "/") return {};
    at = folder_of(at);
  }
}

}  // namespace

ProgramDistrust program_distrust(const std::string& path) {
  std::string name = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    char resolved[PATH_MAX];
    const std::string folder = folder_of(name);
    if (!realpath(folder.c_str(), resolved)) return {folder + " cannot be checked (" + std::strerror(errno) + ")", ""};
    if (ProgramDistrust found = judge_folders(resolved); !found.problem.empty()) return found;
    const size_t slash = name.rfind('/');
    const std::string here = std::string(resolved == std::string("/") ? "" : resolved) + "/" +
                             (slash == std::string::npos ? name : name.substr(slash + 1));
    struct stat st;
    if (lstat(here.c_str(), &st) != 0) return {here + " cannot be checked (" + std::strerror(errno) + ")", ""};
    if (!S_ISLNK(st.st_mode)) return judge(here, Place::kProgram);
    // Each link on the way lies in a folder judged like the program's own.
    char target[PATH_MAX];
    const ssize_t length = readlink(here.c_str(), target, sizeof target - 1);
    if (length < 0) return {here + " cannot be checked (" + std::strerror(errno) + ")", ""};
    target[length] = '\0';
    name = target[0] == '/' ? std::string(target) : std::string(resolved) + "/" + target;
  }
  return {path + " leads through too many links", ""};
}

}  // namespace kplat
