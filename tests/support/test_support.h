// Small helpers shared by the test programs.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace kestrova_test {

// A new private folder under $TMPDIR (or /tmp).
std::string make_temp_dir(const std::string& prefix);

// A temporary folder removed when it goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The process's working folder set to `folder` (which must exist) until the
// end of the scope, for cases of what a host means by a relative path.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  // Moves on to another folder (as a host may while a job runs).
  void change(const std::string& folder);

 private:
  std::string previous_;
};

// Creates folders under `base` and returns the deepest: a path of exactly
// `length` characters (longer than `base` by at least 2).
std::string make_deep_folder(const std::string& base, size_t length);

// Deadlines in tests are limits against a hang, never speed checks: they
// must hold on a slow, busy machine. KESTROVA_TEST_TIME_SCALE (at least 1,
// a decimal rounded up; scripts/test.sh sets it for its sanitizer passes)
// says how many times slower than a plain build this one runs. The waits
// below scale their deadlines by it; a test that keeps time on its own
// passes its limits through scaled().
int time_scale();
template <typename Rep, typename Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(limit) * time_scale();
}
// The same in whole milliseconds, for the platform layer's waits.
inline int scaled_ms(int limit_ms) {
  return static_cast<int>(scaled(std::chrono::milliseconds(limit_ms)).count());
}

// Polls `done` until it holds or the (scaled) deadline passes; returns
// whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline,
                std::chrono::milliseconds step = std::chrono::milliseconds(5));

// Runs f on another thread and returns its result; a call that does not
// return within `limit` (scaled) ends the test program (naming `what`)
// instead of hanging it.
template <typename F>
auto bounded_call(F f, std::chrono::milliseconds limit, const char* what = "a call") {
  auto result = std::async(std::launch::async, f);
  if (result.wait_for(scaled(limit)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not end in time\n", what);
    std::_Exit(1);
  }
  return result.get();
}

// Points DISPLAY at the X server named by KESTROVA_TEST_DISPLAY (a private
// one of scripts/test.sh); false, DISPLAY untouched, when none is named.
bool use_test_display();

// Folder of the running test program (the build's bin folder).
std::string program_folder();

std::string read_file(const std::string& path);
// Writes `bytes` as the whole file; false when it could not.
bool write_file(const std::string& path, const std::string& bytes);

// Process ids of this process's running children (zarnu and velto), zombies
// left out.
std::vector<int> child_processes();
// Those of process `parent`.
std::vector<int> child_processes_of(int parent);
// Those of them whose command (/proc/PID/comm) is `name`.
std::vector<int> children_named(const std::string& name);
// The command of a process, empty when it is gone.
std::string process_name(int pid);
// Whether no process of this id exists any more (ended and reaped).
bool process_gone(int pid);

// The environment variables that decide where sanitizer reports go (the
// sanitizers' options and LD_PRELOAD), by name; children inherit them.
using SanitizerSettings = std::map<std::string, std::string>;
// Those of this process's environment now; a variable not set is absent.
SanitizerSettings sanitizer_settings();
// `given` changed so that every process started with them, and its
// children, write their sanitizer reports to files named `prefix`.PID
// instead of standard error (a child of the library has none); the options
// given are kept, a log_path among them overridden.
SanitizerSettings report_to_files(const SanitizerSettings& given, const std::string& prefix);

// How often `part` occurs in `text` (occurrences do not overlap).
int count_of(const std::string& text, const std::string& part);

// Bytes this process and its ended children (once reaped) have read so far,
// through reads of files and pipes (/proc/self/io rchar); -1 when unknown.
int64_t bytes_read_with_children();

}  // namespace kestrova_test
