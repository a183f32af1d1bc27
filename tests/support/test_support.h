// Small helpers shared by the test programs.
#pragma once

#include <chrono>
#include <functional>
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

// Polls `done` until it holds or the deadline passes; returns whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline,
                std::chrono::milliseconds step = std::chrono::milliseconds(5));

// Folder of the running test program (the build's bin folder).
std::string program_folder();

std::string read_file(const std::string& path);

// Process ids of this process's running children (zarnu and velto), zombies
// left out.
std::vector<int> child_processes();

}  // namespace kestrova_test
