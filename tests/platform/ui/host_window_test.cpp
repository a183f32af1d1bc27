// The C window interface a host uses: window sizes, the destroy notice the
// owner thread gets whatever destroys its window, close handling, and the
// message calls' results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <kestrova/kestrova_window.h>

namespace {

// The next waiting message of this thread, removed; message 0 when none.
KestrovaMessage next() {
  // A result other than 1, such as the 0 of an empty queue or the -1 of a bad call, throws away
  // whatever the call wrote, so callers can test message against 0.
  KestrovaMessage m{};
  if (KestrovaHost_PeekMessage(&m, 0, 0, 0, 1) != 1) m = KestrovaMessage{};
  return m;
}

}  // namespace

// Both dimensions must lie in 1 to 32767: 32767x32767 is made, while 32768 or 0 on either side
// gives handle 0.
TEST(HostWindow, SizesOutsideOneTo32767AreRefused) {
  struct Case {
    int32_t w, h;
    bool made;
  } cases[] = {{0, 10, false}, {10, 0, false},     {-5, 10, false},     {32768, 10, false},
               {10, 32768, false}, {1, 1, true}, {32767, 32767, true}, {320, 240, true}};
  for (const Case& c : cases) {
    KestrovaWindow w = KestrovaHost_CreateWindow("size", c.w, c.h, 0);
    EXPECT_EQ(w != 0, c.made) << c.w << "x" << c.h;
    if (w) KestrovaHost_DestroyWindow(w);
    // Destroying a window leaves a notice in this thread's queue. It is emptied here because the
    // later tests run on the same thread and expect to start with no message waiting.
    while (next().message) {
    }
  }
}

TEST(HostWindow, OwnerLearnsOfEveryDestruction) {
  // Destroyed directly, by a dispatched close, and from another thread.
  for (int way = 0; way < 3; ++way) {
    // A null title is accepted.
    KestrovaWindow w = KestrovaHost_CreateWindow(nullptr, 100, 80, 1);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(KestrovaHost_IsWindow(w), 1);
    if (way == 0) {
      EXPECT_EQ(KestrovaHost_DestroyWindow(w), 1);
    } else if (way == 1) {
      ASSERT_EQ(KestrovaHost_PostMessage(w, KESTROVA_MSG_CLOSE, 0, 0), 1);
      KestrovaMessage close = next();
      ASSERT_EQ(close.message, KESTROVA_MSG_CLOSE);
      EXPECT_EQ(close.window, w);
      EXPECT_EQ(KestrovaHost_IsWindow(w), 1) << "a close that is not dispatched keeps the window";
      // Dispatching is what destroys the window on this path; taking the close off the queue did
      // not.
      KestrovaHost_DispatchMessage(&close);
    } else {
      // The join makes sure the destruction is over before the checks. The notice must still
      // arrive here, on the thread that created the window.
      std::thread([w] { KestrovaHost_DestroyWindow(w); }).join();
    }
    EXPECT_EQ(KestrovaHost_IsWindow(w), 0) << way;
    KestrovaMessage notice = next();
    // The window is already gone, so the notice is addressed to window 0 and carries the old
    // handle in wparam.
    EXPECT_EQ(notice.window, 0u) << way;
    EXPECT_EQ(notice.message, KESTROVA_MSG_DESTROY) << way;
    EXPECT_EQ(notice.wparam, w) << way;
    EXPECT_EQ(next().message, 0u) << "one notice only";
    EXPECT_EQ(KestrovaHost_DestroyWindow(w), 0);
  }
}

TEST(HostWindow, MessageCallsReportWhatHappened) {
  KestrovaMessage m{};
  EXPECT_EQ(KestrovaHost_GetMessage(nullptr, 0, 0, 0), -1);
  EXPECT_EQ(KestrovaHost_PeekMessage(nullptr, 0, 0, 0, 1), -1);
  EXPECT_EQ(KestrovaHost_PeekMessage(&m, 0, 0, 0, 1), 0);
  EXPECT_EQ(KestrovaHost_PostMessage(0x7FFF0000u, 2026, 0, 0), 0);

  KestrovaWindow w = KestrovaHost_CreateWindow("pump", 100, 80, 0);
  // Four different halves (3, 4, 50, 60) would show up any mix-up between wparam and lparam or
  // between high and low words.
  ASSERT_EQ(KestrovaHost_PostMessage(w, 2027, (3u << 16) | 4u, (50 << 16) | 60), 1);
  EXPECT_EQ(KestrovaHost_PeekMessage(&m, w, 0, 0, 0), 1);  // left in place
  // The message number equals the upper bound 2027, so this also checks that the range is
  // inclusive.
  ASSERT_EQ(KestrovaHost_GetMessage(&m, w, 2025, 2027), 1);
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.message, 2027u);
  EXPECT_EQ(m.wparam, (3u << 16) | 4u);
  EXPECT_EQ(m.lparam, (50 << 16) | 60);

  KestrovaHost_PostQuitMessage(7);
  // Quit gives 0 but still fills in the message, with the exit code 7 in wparam. An error gives -1
  // instead, which a loop testing only for non-zero would not stop on.
  EXPECT_EQ(KestrovaHost_GetMessage(&m, 0, 0, 0), 0);
  EXPECT_EQ(m.message, KESTROVA_MSG_QUIT);
  EXPECT_EQ(m.wparam, 7u);
  KestrovaHost_DestroyWindow(w);
  while (next().message) {
  }
}

// Window id 0 is refused with or without a display. The non-zero id is tried only when DISPLAY is
// unset, since a real server might know it.
TEST(HostWindow, WrappingNeedsADisplayAndAWindow) {
  EXPECT_EQ(KestrovaHost_WrapX11Window(0), 0u);
  if (std::getenv("DISPLAY")) GTEST_SKIP() << "a display is set";
  EXPECT_EQ(KestrovaHost_WrapX11Window(0x400001), 0u);
}
