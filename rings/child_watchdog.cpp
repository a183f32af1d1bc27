/*
 * Times a child's silence against a period that tests can shorten; each watch reads the period
 * once, when built, so later overrides leave it unchanged.
 */
#include "child_watchdog.h"

#include <atomic>

#include "kernel/kernel.h"

namespace kestrova {
namespace {
std::atomic<int> watchdog_override{0};
}

int child_watchdog_ms() {
  const int ms = watchdog_override.load();
  return ms > 0 ? ms : CHILD_WATCHDOG_MS;
}

void set_child_watchdog_for_testing(int ms) { watchdog_override = ms > 0 ? ms : 0; }

ProgressWatch::ProgressWatch() : last_ms_(kplat::monotonic_ms()), period_ms_(child_watchdog_ms()) {}

void ProgressWatch::progress() { last_ms_ = kplat::monotonic_ms(); }

bool ProgressWatch::expired() const { return remaining_ms() == 0; }

int ProgressWatch::remaining_ms() const {
  // Comparing in 64 bits first keeps the cast to int in range: 4500 ms into 20000 leaves 15500.
  const uint64_t since = kplat::monotonic_ms() - last_ms_;
  return since >= static_cast<uint64_t>(period_ms_) ? 0 : period_ms_ - static_cast<int>(since);
}

}  // namespace kestrova
