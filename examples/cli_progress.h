// Progress of a conversion on stderr: one updating line on a terminal,
// plain lines when asked (for scripts), nothing otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

class Progress {
 public:
  // `sample` gives (position, total) in microseconds; total <= 0 is unknown.
  Progress(bool plain_lines, std::function<void(int64_t*, int64_t*)> sample);
  ~Progress();  // stops and clears the terminal line
  // The last total seen (a finished job may no longer report it).
  int64_t last_total() const { return last_total_.load(); }
  int64_t last_position() const { return last_position_.load(); }

 private:
  void run();
  void show(int64_t position, int64_t total);

  enum class Mode { Off, Terminal, Lines } mode_;
  std::function<void(int64_t*, int64_t*)> sample_;
  std::chrono::steady_clock::time_point started_;
  // Set under stop_lock_ and signalled, so the destructor never waits out
  // a pause between updates.
  std::mutex stop_lock_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  std::atomic<int64_t> last_total_{0}, last_position_{0};
  std::thread thread_;
};

std::string clock_text(double seconds);

}  // namespace cli
