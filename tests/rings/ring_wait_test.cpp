// The library's bounded wait on the other side of a ring: how each wait
// ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/owned.h"
#include "ring_wait.h"
#include "test_support.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

WaitEnd bounded_wait(const PeerWait& wait, const std::atomic<bool>& ready) {
  return kestrova_test::bounded_call([&] { return wait_for_peer(wait, [&] { return ready.load(); }); }, 60s,
                                     "a wait on the peer");
}

// A peer process that ends at once.
kplat::Process ended_peer() {
  kplat::SpawnRequest request;
  request.program = "/bin/true";
  request.argv = {request.program};
  kplat::Process process = kplat::spawn_process(request);
  kplat::wait_one(process, kestrova_test::scaled_ms(30000));
  return process;
}

}  // namespace

TEST(PeerWaits, EachWaitEndsTheWayItsCauseSays) {
  set_child_watchdog_for_testing(300);
  const kplat::Event event = kplat::make_event(false, false);
  const kplat::Event abort = kplat::make_event(true, false);
  const kplat::Process peer = ended_peer();
  ASSERT_TRUE(peer);
  std::atomic<int32_t> stop{0};
  std::atomic<bool> ready{false};

  // A condition that holds needs no wait, whatever else is signalled.
  ready = true;
  EXPECT_EQ(bounded_wait({event, peer, abort, &stop}, ready), WaitEnd::Ready);
  ready = false;

  // The other side changes the condition and sets its event.
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    ready = true;
    kplat::event_set(event);
  });
  EXPECT_EQ(bounded_wait({event, kplat::kNoHandle, kplat::kNoHandle, nullptr}, ready), WaitEnd::Ready);
  writer.join();
  ready = false;

  EXPECT_EQ(bounded_wait({event, peer, kplat::kNoHandle, nullptr}, ready), WaitEnd::PeerEnded);
  kplat::event_set(abort);
  EXPECT_EQ(bounded_wait({event, kplat::kNoHandle, abort, nullptr}, ready), WaitEnd::Aborted);
  kplat::event_reset(abort);
  stop = 1;
  EXPECT_EQ(bounded_wait({event, kplat::kNoHandle, kplat::kNoHandle, &stop}, ready), WaitEnd::Stopped);
  stop = 0;
  // Nothing happens for a whole watchdog period.
  EXPECT_EQ(bounded_wait({event, kplat::kNoHandle, kplat::kNoHandle, &stop}, ready), WaitEnd::Stalled);
  EXPECT_EQ(bounded_wait({event, kplat::kNoHandle, kplat::kNoHandle, nullptr}, ready), WaitEnd::Stalled);
  // An event that is no handle cannot be waited on.
  EXPECT_EQ(bounded_wait({kplat::kNoHandle, kplat::kNoHandle, kplat::kNoHandle, nullptr}, ready), WaitEnd::Failed);
  set_child_watchdog_for_testing(0);
}
