#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "registry.h"

namespace kplat {
namespace {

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
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

Handle file_create_append(const std::string& path) {
  unlink(path.c_str());
  Handle h = adopt_descriptor(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (h != kNoHandle) detail::remember(h, detail::Kind::File);
  return h;
}

Handle file_create_nofollow(const std::string& path) {
  Handle h = adopt_descriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (h != kNoHandle) detail::remember(h, detail::Kind::File);
  return h;
}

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
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executable_folder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string module_folder(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  std::string path(resolved);
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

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
  std::string base = cache && *cache && cache[0] == '/' ? std::string(cache) : home_folder() + "/.cache";
  if (base == "/.cache") return {};
  std::string folder = base + "/kestrova";
  if (!make_directories(folder)) return {};
  chmod(folder.c_str(), 0700);
  return folder;
}

}  // namespace kplat
