// The bounded waits on the other side of a ring.
//
// The library waits with the watchdog (child_watchdog.h): every set of the
// other side's event is progress, and a whole period without one ends the
// wait as Stalled. The wait also ends when the other process ends, when an
// abort event is set and, with a stop flag, once that flag is raised (looked
// at every kStopCheckMs).
//
// A child process waits briefly on its peer's events and looks again; the
// library ends the rings when it is done with them.
#pragma once

#include <atomic>
#include <cstdint>

#include "child_watchdog.h"
#include "kernel/kernel.h"

namespace kestrova {

constexpr int kStopCheckMs = 100;

enum class WaitEnd {
  Ready,      // the condition holds
  PeerEnded,  // the other process has ended
  Aborted,    // the abort event was set
  Stopped,    // the stop flag was raised
  Stalled,    // no progress for the watchdog period
  Failed,     // the wait itself failed
};

struct PeerWait {
  kplat::Handle event = kplat::kNoHandle;  // the other side's event: progress
  kplat::Handle peer = kplat::kNoHandle;   // the other process (kNoHandle: none)
  kplat::Handle abort = kplat::kNoHandle;  // set from another thread to end the wait
  const std::atomic<int32_t>* stop = nullptr;
};

// One wait on the handles of `wait`, at most what is left of `watch`'s
// period (kStopCheckMs with a stop flag). Ready after the event (progress) or
// a time-out; otherwise how the wait ended.
WaitEnd wait_peer_once(const PeerWait& wait, ProgressWatch& watch);

// Waits until ready() holds.
template <typename Ready>
WaitEnd wait_for_peer(const PeerWait& wait, Ready ready) {
  ProgressWatch watch;
  while (!ready()) {
    if (wait.stop && wait.stop->load() != 0) return WaitEnd::Stopped;
    if (watch.expired()) return WaitEnd::Stalled;
    const WaitEnd end = wait_peer_once(wait, watch);
    if (end != WaitEnd::Ready) return end;
  }
  return WaitEnd::Ready;
}

// A child's pause for its peer: waits up to wait_ms for one of `events`;
// when that wait cannot be made (no usable event) it sleeps fallback_ms
// instead, so a damaged header never turns into a busy loop.
void pause_for_peer(const kplat::Handle* events, int count, int wait_ms, int fallback_ms);

}  // namespace kestrova
