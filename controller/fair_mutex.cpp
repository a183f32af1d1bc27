#include "fair_mutex.h"

namespace kestrova {

void FairRecursiveMutex::lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock guard(guard_);
  if (owner_ == self) {
    ++depth_;
    return;
  }
  const uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
  owner_ = self;
  depth_ = 1;
}

void FairRecursiveMutex::unlock() {
  {
    std::lock_guard guard(guard_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++serving_;
  }
  // Every waiter checks its ticket; only the next one goes on.
  turn_.notify_all();
}

}  // namespace kestrova
