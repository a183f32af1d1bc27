// A recursive mutex that is handed over in the order it was asked for. A
// thread that takes it again and again (a host polling snapshots) cannot
// keep a waiting one (the conversion, a reset) out: each waiter gets it after
// at most the holders queued before it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestrova {

class FairRecursiveMutex {
 public:
  FairRecursiveMutex() = default;
  FairRecursiveMutex(const FairRecursiveMutex&) = delete;
  FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

  void lock();
  void unlock();

 private:
  std::mutex guard_;
  std::condition_variable turn_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
  std::thread::id owner_;
  int32_t depth_ = 0;
};

}  // namespace kestrova
