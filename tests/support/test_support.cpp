/*
 * Provides temporary folders, waits with scaled limits, file access and a look at processes
 * through /proc. The child lookups build on each other: children_named filters child_processes by
 * command, and that scans the stat file of each process. Such a list is a snapshot, since a
 * process may end at any moment. The sanitizer functions only build a map of settings; the
 * environment itself stays unchanged.
 */
#include "test_support.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrova_test {

std::string make_temp_dir(const std::string& prefix) {
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string pattern = base + "/" + prefix + "XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in a
  // null byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  return buffer.data();
}

TempDir::TempDir() : path_(make_temp_dir("kestrova-test-")) {}
TempDir::~TempDir() {
  std::error_code ignored;
  // With an error code given, a failed removal is ignored rather than thrown out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

int time_scale() {
  // Read once per process; a later change of the variable has no effect.
  static const int scale = [] {
    // A decimal (1.5) is rounded up: a limit is never shorter than asked.
    const char* text = getenv("KESTROVA_TEST_TIME_SCALE");
    const double value = text ? std::ceil(strtod(text, nullptr)) : 1;
    // 1.5 becomes 2. Text that is no number reads as 0 and, like a value above 1000, falls back to
    // 1.
    return value >= 1 && value <= 1000 ? static_cast<int>(value) : 1;
  }();
  return scale;
}

std::string make_deep_folder(const std::string& base, size_t length) {
  std::filesystem::create_directories(base);
  std::string folder = base;
  while (folder.size() < length) {
    // Names of up to 200 characters, none shorter than one.
    size_t name = std::min<size_t>(200, length - folder.size() - 1);
    // With 202 characters left, a name of 200 and its slash would leave one, too few for another
    // folder. A name of 199 leaves two, which become "/d".
    if (length - folder.size() - 1 - name == 1) --name;  // leave room for "/x", never "/"
    folder += "/" + std::string(name, 'd');
    std::filesystem::create_directory(folder);
  }
  return folder;
}

// The old folder is noted before the change. If the change throws, the destructor does not run,
// and the process is still where it was.
WorkingFolder::WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path().string()) {
  change(folder);
}
WorkingFolder::~WorkingFolder() { std::filesystem::current_path(previous_); }
void WorkingFolder::change(const std::string& folder) { std::filesystem::current_path(folder); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline,
                std::chrono::milliseconds step) {
  auto end = std::chrono::steady_clock::now() + scaled(deadline);
  while (!done()) {
    // The condition is tested before the clock, so even a deadline of zero checks it once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

bool use_test_display() {
  const char* name = getenv("KESTROVA_TEST_DISPLAY");
  if (!name || !*name) return false;
  setenv("DISPLAY", name, 1);
  return true;
}

std::string program_folder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no null byte, so the length comes from its result. On failure the path, and so
  // the folder, is empty.
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

std::vector<int> child_processes() { return child_processes_of(getpid()); }

std::vector<int> child_processes_of(int parent) {
  std::vector<int> children;
  const std::string self = std::to_string(parent);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // The process may have ended since the folder was listed.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold blanks, so read after ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // From "42 (a b) S 7" this leaves "S 7". The last bracket is the one to use, since a name may
    // contain one too.
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && state != "Z") children.push_back(std::stoi(name));
  }
  return children;
}

// Linux cuts a command to 15 characters, so a longer `name` never matches.
std::vector<int> children_named(const std::string& name) {
  std::vector<int> named;
  for (int pid : child_processes())
    if (process_name(pid) == name) named.push_back(pid);
  return named;
}

std::string process_name(int pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Signal 0 only asks whether the process exists. A zombie still does, and so does one that may not
// be signalled (EPERM). Ids of 0 or below would address process groups.
bool process_gone(int pid) { return pid > 0 && kill(pid, 0) == -1 && errno == ESRCH; }

SanitizerSettings sanitizer_settings() {
  SanitizerSettings settings;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LD_PRELOAD"})
    if (const char* value = getenv(name)) settings[name] = value;
  return settings;
}

SanitizerSettings report_to_files(const SanitizerSettings& given, const std::string& prefix) {
  SanitizerSettings settings = given;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    std::string& options = settings[name];
    // Appended at the end because the last setting of an option wins: detect_leaks=1 becomes
    // detect_leaks=1:log_path= and the prefix.
    options += (options.empty() ? "log_path=" : ":log_path=") + prefix;
  }
#ifdef KESTROVA_UBSAN_REPORT_PATH
  // UndefinedBehaviorSanitizer beside AddressSanitizer takes no log_path
  // of its own (ubsan_report_path.c); the helper that gives it one is
  // preloaded, ahead of AddressSanitizer's runtime, which must not refuse
  // to start for that.
  settings["ASAN_OPTIONS"] += ":verify_asan_link_order=0";
  std::string& preload = settings["LD_PRELOAD"];
  // Settings that already went through here do not get the helper a second time.
  if (preload.find(KESTROVA_UBSAN_REPORT_PATH) == std::string::npos)
    preload = KESTROVA_UBSAN_REPORT_PATH + (preload.empty() ? "" : ":" + preload);
#endif
  return settings;
}

int count_of(const std::string& text, const std::string& part) {
  // An empty part would match without moving forward, and the loop would never end. Counting goes
  // on behind each match, so "aa" occurs twice in "aaaa".
  if (part.empty()) return 0;
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

int64_t bytes_read_with_children() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  // Each line is a name with its colon and a number, so they are read in pairs.
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

}  // namespace kestrova_test
