/*
 * Turns one bounded wait on a ring's handles into a WaitEnd, and gives a child a short pause that
 * still takes time when waiting fails.
 */
#include "ring_wait.h"

#include <chrono>
#include <thread>

namespace kestrova {

WaitEnd wait_peer_once(const PeerWait& wait, ProgressWatch& watch) {
  kplat::Handle handles[3];
  int count = 0;
  handles[count++] = wait.event;
  const int peer_index = wait.peer != kplat::kNoHandle ? count : -1;
  if (peer_index >= 0) handles[count++] = wait.peer;
  const int abort_index = wait.abort != kplat::kNoHandle ? count : -1;
  if (abort_index >= 0) handles[count++] = wait.abort;
  const int left = watch.remaining_ms();
  // With a stop flag, 5000 ms left becomes a 100 ms wait, so wait_for_peer soon looks at the flag
  // again.
  const int woke = kplat::wait_any(handles, count, wait.stop && left > kStopCheckMs ? kStopCheckMs : left);
  if (woke == 0) {
    watch.progress();
    return WaitEnd::Ready;
  }
  // A time-out is not counted as progress, so repeated ones let the watch expire.
  if (woke == kplat::kWaitTimeout) return WaitEnd::Ready;
  if (woke == peer_index) return WaitEnd::PeerEnded;
  if (woke == abort_index) return WaitEnd::Aborted;
  return WaitEnd::Failed;
}

void pause_for_peer(const kplat::Handle* events, int count, int wait_ms, int fallback_ms) {
  if (count <= 0 || kplat::wait_any(events, count, wait_ms) == kplat::kWaitFailed)
    std::this_thread::sleep_for(std::chrono::milliseconds(fallback_ms));
}

}  // namespace kestrova
