// A program run by a test with its own pipes: input written on demand,
// output collected, every wait bounded by a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrova_test {

class Process {
 public:
  // Starts `argv` (argv[0] a path) in `folder` without DISPLAY; `env` adds
  // NAME=value settings.
  Process(const std::string& folder, const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void write(const std::string& text);
  void signal(int number);
  // Collects output until `done` holds; false when the deadline (scaled, as
  // all deadlines here: see time_scale()) passes first.
  bool wait_for(const std::function<bool()>& done, std::chrono::seconds deadline);
  // Closes the input and waits for the end: the exit code, 128 + signal for
  // a killed program, -1 when the deadline passed (the program is killed).
  int finish(std::chrono::seconds deadline);

  pid_t pid() const { return pid_; }
  // True once the program has ended (it is reaped then).
  bool exited() { return reap(); }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void collect(int timeout_ms);
  bool reap();

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  int code_ = -1;
  bool ended_ = false;
};

// Runs a program to its end with empty input.
int run_program(const std::string& folder, const std::vector<std::string>& argv, std::string* out, std::string* err,
        const std::vector<std::string>& env = {}, std::chrono::seconds deadline = std::chrono::seconds(120));

}  // namespace kestrova_test
