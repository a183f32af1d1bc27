// Windows, message queues and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/test_hooks.h"
#include "ui/window.h"
#include "ui_test_util.h"

using namespace kplat;
using ui_test::drain;
using ui_test::make_window;

namespace {
// OnTestEnd runs after the fixture's TearDown, so for the timer tests the test clock is already
// removed when the cleanup happens.
struct CleanupAfterEachTest : ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { ui_test::cleanup(); }
};
// The initializer runs before main, which puts the listener in place before the first test. It is
// registered for the whole test program, not just for the tests here, and the listener list takes
// ownership of the object. The bool exists only to have something to initialize.
const bool g_cleanup_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CleanupAfterEachTest);
  return true;
}();
}  // namespace

TEST(Windows, ClassesAndCreationRules) {
  EXPECT_TRUE(register_window_class({"Rules", 0, ui_test::record_proc}));
  EXPECT_FALSE(register_window_class({"Rules", 0, ui_test::record_proc})) << "registered twice";
  EXPECT_FALSE(register_window_class({"NoProc", 0, nullptr}));

  // One WindowCreate is changed step by step through this test, so a field keeps its last value
  // until it is set again.
  WindowCreate create;
  create.class_name = "Unknown";
  EXPECT_EQ(create_window(create), kNoWindow);
  create.class_name = "Rules";
  create.parent = 0x7FFFFFF0;  // no such window
  EXPECT_EQ(create_window(create), kNoWindow);
  create.parent = kNoWindow;
  create.style = kStyleChild;
  EXPECT_EQ(create_window(create), kNoWindow) << "a child needs a parent";

  create.style = 0;
  create.width = 320;
  create.height = 200;
  Window top = create_window(create);
  ASSERT_NE(top, kNoWindow);
  create.parent = top;
  create.style = kStyleChild;
  create.x = 10;
  create.y = 20;
  create.width = 64;
  create.height = 48;
  Window child = create_window(create);
  ASSERT_NE(child, kNoWindow);
  EXPECT_EQ(window_children(top), std::vector<Window>{child});
  Rect rect;
  ASSERT_TRUE(window_rect(child, &rect));
  EXPECT_EQ(rect.x, 10);
  EXPECT_EQ(rect.y, 20);
  int w = 0, h = 0;
  ASSERT_TRUE(client_size(child, &w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);

  // The style is still kStyleChild here: the message-only parent counts as a parent, although a
  // child with kNoWindow was refused above.
  create.parent = kMessageOnlyParent;
  Window hidden = create_window(create);
  ASSERT_NE(hidden, kNoWindow);
  WindowInfo info;
  ASSERT_TRUE(window_info(hidden, &info));
  EXPECT_TRUE(info.message_only);
  // The call reports success for an existing window even though the visible flag stays off.
  EXPECT_TRUE(show_window(hidden, true));
  ASSERT_TRUE(window_info(hidden, &info));
  EXPECT_FALSE(info.visible) << "message-only windows are never shown";
  // The flag checked below is the child's own: its parent was created without kStyleVisible and is
  // never shown.
  EXPECT_TRUE(show_window(child, true));
  ASSERT_TRUE(window_info(child, &info));
  EXPECT_TRUE(info.visible);

  EXPECT_TRUE(set_window_value(hidden, 0x1234));
  EXPECT_EQ(window_value(hidden), 0x1234);

  // Destroying the parent takes the child with it.
  EXPECT_TRUE(destroy_window(top));
  EXPECT_FALSE(is_window(child));
  EXPECT_FALSE(destroy_window(top));
  // Reading the value of a window that is gone gives 0.
  EXPECT_EQ(window_value(top), 0);
}

// The wparam values 1 to 5 number the messages in post order, so the checks below can tell which
// one came out and in what order.
TEST(Messages, PostOrderAndFilters) {
  Window a = make_window("Filters");
  Window b = make_window("Filters");
  post_message(a, kMsgUser + 1, 1, 0);
  post_message(b, kMsgUser + 2, 2, 0);
  post_message(a, kMsgUser + 3, 3, 0);
  post_message(b, kMsgUser + 10, 4, 0);
  post_message(a, kMsgUser + 11, 5, 0);

  Message m;
  // Peeking without removing leaves the message in place.
  ASSERT_TRUE(peek_message(&m, kNoWindow, 0, 0, kPeekNoRemove));
  EXPECT_EQ(m.wparam, 1u);
  ASSERT_TRUE(peek_message(&m, kNoWindow, 0, 0, kPeekNoRemove));
  EXPECT_EQ(m.wparam, 1u);

  // Window filter, in post order.
  auto for_b = drain(b);
  // Window b got posts 2 and 4; a's messages are passed over and stay queued.
  ASSERT_EQ(for_b.size(), 2u);
  EXPECT_EQ(for_b[0].wparam, 2u);
  EXPECT_EQ(for_b[1].wparam, 4u);

  // Range filter (inclusive) on what is left.
  auto ranged = drain(kNoWindow, kMsgUser + 3, kMsgUser + 11);
  // Posts 1, 3 and 5 were left, with messages kMsgUser + 1, + 3 and + 11. The last two sit exactly
  // on the bounds of the range, so both ends are checked.
  ASSERT_EQ(ranged.size(), 2u);
  EXPECT_EQ(ranged[0].wparam, 3u);
  EXPECT_EQ(ranged[1].wparam, 5u);

  auto rest = drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].wparam, 1u);
  EXPECT_EQ(rest[0].window, a);

  EXPECT_FALSE(post_message(0x7FFFFFF0, kMsgUser, 0, 0)) << "no such window";
}

TEST(Messages, DispatchSendAndQuit) {
  Window w = make_window("Dispatch");
  // Cleared so that entry 0 is the sent message and entry 1 the dispatched one.
  ui_test::seen().clear();
  // The window belongs to this thread, so the procedure runs inside the call and no message loop
  // is needed. Its result, the message number plus 1000, comes back unchanged.
  EXPECT_EQ(send_message(w, kMsgUser + 5, 7, 8), kMsgUser + 5 + 1000);
  post_message(w, kMsgUser + 6, 1, 2);
  Message m;
  ASSERT_TRUE(get_message(&m, kNoWindow, 0, 0));
  EXPECT_EQ(dispatch_message(m), kMsgUser + 6 + 1000);
  ASSERT_EQ(ui_test::seen().size(), 2u);
  EXPECT_EQ(ui_test::seen()[0].lparam, 8);
  EXPECT_EQ(ui_test::seen()[1].message, kMsgUser + 6);

  // A quit request comes after the posted messages and ends get_message.
  post_quit_message(3);
  // Posted after the quit request, yet taken first.
  post_message(w, kMsgUser, 0, 0);
  ASSERT_TRUE(get_message(&m, kNoWindow, 0, 0));
  EXPECT_EQ(m.message, kMsgUser);
  // The false result ends a message loop, but the message is still filled in: wparam holds the
  // exit code 3.
  EXPECT_FALSE(get_message(&m, kNoWindow, 0, 0));
  EXPECT_EQ(m.wparam, 3u);
}

namespace {
// Ids handed to on_timer, in call order. It outlives a single test, so a test that checks it
// clears it first.
std::vector<uintptr_t> g_timer_calls;
void on_timer(Window, uint32_t message, uintptr_t id, uint32_t) {
  EXPECT_EQ(message, kMsgTimer);
  g_timer_calls.push_back(id);
}
}  // namespace

// Runs timer tests on a test clock that starts at 1000 ms and moves when a test advances it, so
// due times are exact and no test has to sleep. Removing it in TearDown gives later tests the real
// clock back.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { test_clock_install(1000); }
  void TearDown() override { test_clock_remove(); }
};

TEST_F(TimerTest, DueRestartAndStop) {
  Window w = make_window("Timers");
  EXPECT_EQ(clock_ms(), 1000u);
  ASSERT_EQ(set_timer(w, 7, 100, nullptr), 7u);
  // Set at 1000 with a period of 100, the timer is due at 1100: nothing at 1099, one message at
  // 1100.
  test_clock_advance(99);
  EXPECT_TRUE(drain(w).empty());
  test_clock_advance(1);
  auto fired = drain(w);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].message, kMsgTimer);
  EXPECT_EQ(fired[0].wparam, 7u);

  // A late timer gives one message, not one per missed period.
  test_clock_advance(350);
  // The clock is at 1450, so the due times 1200, 1300 and 1400 have all passed. The single message
  // taken here moves the next due time to 1550, not 1500.
  EXPECT_EQ(drain(w).size(), 1u);
  // The next one is due a period after the last was taken.
  test_clock_advance(99);
  EXPECT_TRUE(drain(w).empty());
  test_clock_advance(1);
  EXPECT_EQ(drain(w).size(), 1u);

  // Setting (window, id) again replaces the timer and restarts its period.
  test_clock_advance(60);
  // The clock is at 1610 and the old due time was 1650. Setting the timer again moves it to 1710,
  // so 1670 gives nothing and 1710 gives one message.
  set_timer(w, 7, 100, nullptr);
  test_clock_advance(60);
  EXPECT_TRUE(drain(w).empty()) << "restarted at the second set";
  test_clock_advance(40);
  EXPECT_EQ(drain(w).size(), 1u);

  EXPECT_TRUE(kill_timer(w, 7));
  EXPECT_FALSE(kill_timer(w, 7));
  test_clock_advance(1000);
  EXPECT_TRUE(drain(w).empty());
  // Id 0 is refused even for a live window, which leaves a result of 0 free to mean failure.
  EXPECT_EQ(set_timer(w, 0, 10, nullptr), 0u);
  EXPECT_EQ(set_timer(0x7FFFFFF0, 1, 10, nullptr), 0u);
}

TEST_F(TimerTest, TimerMessageOnlyWhenNoPostedMessageWaits) {
  Window w = make_window("Lazy");
  set_timer(w, 1, 10, nullptr);
  test_clock_advance(10);
  // The timer is already due when these two are posted, yet its message comes after both.
  post_message(w, kMsgUser, 0, 0);
  post_message(w, kMsgUser + 1, 0, 0);
  auto all = drain(w);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].message, kMsgUser);
  EXPECT_EQ(all[1].message, kMsgUser + 1);
  EXPECT_EQ(all[2].message, kMsgTimer);
  // Range and window filters apply to timer messages too.
  test_clock_advance(10);
  Message m;
  // The timer is due again, but kMsgTimer lies outside this range. A peek that finds no match does
  // not use the timer up: the last peek of this test still gets it.
  EXPECT_FALSE(peek_message(&m, kNoWindow, kMsgUser, kMsgUser + 5, kPeekRemove));
  Window other = make_window("Lazy");
  EXPECT_FALSE(peek_message(&m, other, 0, 0, kPeekRemove));
  EXPECT_TRUE(peek_message(&m, w, kMsgTimer, kMsgTimer, kPeekRemove));
}

TEST_F(TimerTest, TimerProcRunsOnDispatchWhileTimerLives) {
  Window w = make_window("TimerProc");
  g_timer_calls.clear();
  ui_test::seen().clear();
  set_timer(w, 1001, 100, on_timer);
  test_clock_advance(100);
  Message m;
  ASSERT_TRUE(peek_message(&m, w, 0, 0, kPeekRemove));
  dispatch_message(m);
  // The braces make a list with the single id 1001, not 1001 elements.
  EXPECT_EQ(g_timer_calls, std::vector<uintptr_t>{1001});
  EXPECT_TRUE(ui_test::seen().empty()) << "the timer procedure replaces the window procedure";

  // A timer message taken before the timer was killed runs nothing.
  test_clock_advance(100);
  ASSERT_TRUE(peek_message(&m, w, 0, 0, kPeekRemove));
  // The message is already out of the queue, so killing the timer cannot take it back. The check
  // has to happen at dispatch, which finds no such timer and calls nothing.
  kill_timer(w, 1001);
  dispatch_message(m);
  EXPECT_EQ(g_timer_calls.size(), 1u);
  // So does a posted timer message with a made-up procedure.
  post_message(w, kMsgTimer, 1001, 0x1234);
  ASSERT_TRUE(peek_message(&m, w, 0, 0, kPeekRemove));
  // The lparam 0x1234 is no function address. Dispatch must not call a procedure just because a
  // message names it, or this line would crash.
  dispatch_message(m);
  EXPECT_EQ(g_timer_calls.size(), 1u);
}

// Uses the real clock, as there is no fixture. Nothing is posted, so get_message has to wake by
// itself when the 20 ms timer is due; otherwise the test would hang.
TEST(Messages, GetMessageWakesForRealClockTimer) {
  Window w = make_window("RealTimer");
  set_timer(w, 5, 20, nullptr);
  Message m;
  ASSERT_TRUE(get_message(&m, w, 0, 0));
  EXPECT_EQ(m.message, kMsgTimer);
  EXPECT_EQ(m.wparam, 5u);
  destroy_window(w);
}

TEST(Messages, CrossThreadPostKeepsOrder) {
  Window w = make_window("CrossPost");
  constexpr int kCount = 2000;
  std::thread poster([w] {
    for (int i = 0; i < kCount; ++i) post_message(w, kMsgUser, static_cast<WParam>(i), 0);
    // A different message number marks the end, so the reading loop stops without knowing the
    // count.
    post_message(w, kMsgUser + 1, 0, 0);
  });
  int expected = 0;
  Message m;
  while (get_message(&m, w, 0, 0) && m.message == kMsgUser) {
    // The wparam counts up from 0, so a lost, doubled or swapped message fails at the first wrong
    // number.
    ASSERT_EQ(m.wparam, static_cast<WParam>(expected));
    ++expected;
  }
  poster.join();
  EXPECT_EQ(expected, kCount);
  EXPECT_EQ(m.message, kMsgUser + 1);
}

TEST(Messages, CrossThreadSendRunsOnOwnerThread) {
  // Static variables need no capture, which lets the procedure below be a lambda without captures,
  // usable as a plain function pointer.
  static std::thread::id owner_seen;
  static auto proc = [](Window, uint32_t message, WParam wparam, LParam) -> LResult {
    owner_seen = std::this_thread::get_id();
    return message == kMsgUser ? static_cast<LResult>(wparam * 2) : 0;
  };
  register_window_class({"CrossSend", 0, proc});
  WindowCreate create;
  create.class_name = "CrossSend";
  Window w = create_window(create);
  std::atomic<LResult> result{0};
  std::thread sender([&] {
    // Blocks until the owner's loop has run the procedure, which returns 21 * 2 = 42. The end
    // marker is posted only afterwards, so the loop cannot stop before the send is answered.
    result = send_message(w, kMsgUser, 21, 0);
    post_message(w, kMsgUser + 1, 0, 0);
  });
  Message m;
  while (get_message(&m, w, 0, 0) && m.message != kMsgUser + 1) dispatch_message(m);
  sender.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(owner_seen, std::this_thread::get_id());
}

TEST(Messages, DestroyFromAnotherThreadDropsMessagesAndTimers) {
  Window w = make_window("CrossDestroy");
  Window child = make_window("CrossDestroy", w, 0, kStyleChild);
  Window keep = make_window("CrossDestroy");
  post_message(w, kMsgUser, 1, 0);
  post_message(child, kMsgUser, 2, 0);
  post_message(keep, kMsgUser, 3, 0);
  set_timer(w, 1, 1, nullptr);
  set_timer(child, 1, 1, nullptr);
  // The join makes sure the whole tree is destroyed before this thread looks at its queue.
  std::thread([w] { EXPECT_TRUE(destroy_window(w)); }).join();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // timers would be due by now
  EXPECT_TRUE(drain(w).empty());
  EXPECT_TRUE(drain(child).empty());
  // Dropping messages is limited to the destroyed window and its child; another window of the same
  // thread keeps its own.
  EXPECT_EQ(drain(keep).size(), 1u);
  EXPECT_FALSE(post_message(child, kMsgUser, 0, 0));
  EXPECT_EQ(set_timer(w, 1, 1, nullptr), 0u);
}

TEST(Messages, SendToWindowDestroyedMeanwhileReturns) {
  Window w = make_window("SendDestroyed");
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    // The result is 0 whether the window goes while the send waits or was gone before it began, so
    // the test does not depend on which thread is faster.
    EXPECT_EQ(send_message(w, kMsgUser, 0, 0), 0);
    returned = true;
  });
  // The owner never pumps; destroying the window releases the sender.
  while (!returned) {
    // The pause gives the sender time to get into its call before the window goes. Later rounds
    // destroy a window that no longer exists, which merely returns false.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    destroy_window(w);
  }
  sender.join();
}

TEST(Messages, ThreadEndDestroysItsWindows) {
  Window made = kNoWindow;
  // The thread ends without destroying its window. After the join the handle can be read here, and
  // the window must already be gone.
  std::thread([&] { made = make_window("ThreadEnd"); }).join();
  EXPECT_NE(made, kNoWindow);
  EXPECT_FALSE(is_window(made));
}
