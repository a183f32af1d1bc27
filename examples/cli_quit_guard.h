// Quitting a preview whose step is stuck on its decoder. The library runs
// each preview step on the window's thread and waits there for the decoder
// (zarnu) without a bound of its own short of its watchdog, so a stopped
// decoder would hold a quit for up to that period. The library kills its
// decoder at the end of a preview anyway; the guard does so early when the
// window's thread has not come back to the quit in time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cli {

class QuitGuard {
 public:
  explicit QuitGuard(std::chrono::milliseconds grace) : grace_(grace) {}
  ~QuitGuard();
  QuitGuard(const QuitGuard&) = delete;
  QuitGuard& operator=(const QuitGuard&) = delete;

  // From any thread: the user asked to quit; the grace period starts.
  void quit_asked();
  // From the window's thread once it has left its message loop.
  void loop_left();
  // Whether the guard ended a decoder that held the quit.
  bool ended_decoder();

 private:
  void watch();

  const std::chrono::milliseconds grace_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool asked_ = false, left_ = false, ended_decoder_ = false;
  std::thread watcher_;
};

}  // namespace cli
