// The layer's millisecond clock and the test clock that can replace it.
#include <atomic>
#include <chrono>

#include "test_hooks.h"
#include "window_state.h"

namespace kplat {

namespace {
// Serves millisecond time from the steady clock or, while a test has it installed, from a counter
// moved by hand. Readers take no lock and pick the source through two atomics; install, advance
// and remove hold the UI state lock and wake the queues after changing the time.
std::atomic<bool> g_test_clock{false};
std::atomic<int64_t> g_test_now{0};

int64_t real_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

namespace detail {
int64_t clock_now_ms() { return g_test_clock.load() ? g_test_now.load() : real_now_ms(); }
bool test_clock_active() { return g_test_clock.load(); }
}  // namespace detail

// Keeps the low 32 bits, so the value wraps to 0 about every 49.7 days.
uint32_t clock_ms() { return static_cast<uint32_t>(detail::clock_now_ms()); }

void test_clock_install(uint32_t start_ms) {
  auto& state = detail::ui_state();
  std::lock_guard guard(state.lock);
  // Timers keep their remaining time across the switch of clocks.
  int64_t before = detail::clock_now_ms();
  // Set before the flag, so a reader that sees the flag on never gets a stale time.
  g_test_now = start_ms;
  g_test_clock = true;
  // A timer due at 10500 when the clock reads 10000 moves to 600 for a start of 100: still 500 ms
  // away.
  for (auto& weak : state.queues)
    if (auto queue = weak.lock())
      for (auto& timer : queue->timers) timer.due_ms = timer.due_ms - before + start_ms;
  detail::wake_all_queues_locked(state);
}

void test_clock_advance(uint32_t ms) {
  auto& state = detail::ui_state();
  std::lock_guard guard(state.lock);
  g_test_now += ms;
  detail::wake_all_queues_locked(state);
}

void test_clock_remove() {
  auto& state = detail::ui_state();
  std::lock_guard guard(state.lock);
  int64_t before = g_test_now.load();
  g_test_clock = false;
  int64_t now = real_now_ms();
  for (auto& weak : state.queues)
    if (auto queue = weak.lock())
      for (auto& timer : queue->timers) timer.due_ms = timer.due_ms - before + now;
  detail::wake_all_queues_locked(state);
}

}  // namespace kplat
