#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "registry.h"

namespace kplat {

using detail::Kind;

Handle event_create(bool manual_reset, bool initially_set) {
  Handle h = adopt_descriptor(eventfd(initially_set ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (h == kNoHandle) return kNoHandle;
  detail::remember(h, manual_reset ? Kind::ManualEvent : Kind::AutoEvent);
  return h;
}

bool event_set(Handle h) {
  if (h < 3) return false;
  uint64_t one = 1;
  // A full counter (EAGAIN) is still signalled.
  return write(h, &one, sizeof one) == sizeof one || errno == EAGAIN;
}

bool event_reset(Handle h) {
  if (h < 3) return false;
  uint64_t value;
  while (read(h, &value, sizeof value) == sizeof value) {
  }
  return errno == EAGAIN;
}

int wait_any(const Handle* handles, int count, int timeout_ms) {
  if (count <= 0 || count > 64) return kWaitFailed;
  Kind kinds[64];
  pollfd fds[64];
  for (int i = 0; i < count; ++i) {
    if (handles[i] < 3) return kWaitFailed;
    kinds[i] = detail::kind_of(handles[i]);
    fds[i] = {handles[i], POLLIN, 0};
  }
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      // Round the time left up, so a short wait really waits its full time.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
      wait_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    int n = poll(fds, count, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kWaitFailed;
    }
    if (n == 0) return kWaitTimeout;
    for (int i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (kinds[i] == Kind::Process || kinds[i] == Kind::ManualEvent) return i;
      uint64_t value;
      // Auto-reset: the wait that reads the counter owns the signal; another
      // waiter may have taken it first, then keep waiting.
      if (read(handles[i], &value, sizeof value) == sizeof value) return i;
      if (errno != EAGAIN) return kWaitFailed;
    }
  }
}

}  // namespace kplat
