// Mouse messages, leave tracking, double clicks and cursors.
#include <gtest/gtest.h>

#include "ui/test_hooks.h"
#include "ui/window.h"
#include "ui_test_util.h"

using namespace kplat;
using ui_test::drain;
using ui_test::make_window;

// Injects pointer input through the test hooks, then empties the window's queue with drain and
// checks which messages arrived, in what order and with what packed position. Leave tracking is
// followed across two windows, because a move injected into one is what takes the pointer out of
// the other. The double-click fixture installs a test clock, so the gap between presses is an
// exact number instead of real time. The cursor test stands apart and needs no window.
TEST(Mouse, SignedSixteenBitCoordinates) {
  Window w = make_window("Coords");
  inject_mouse(w, kMsgLButtonDown, -5, 300, kMouseKeyLeft);
  inject_mouse(w, kMsgLButtonUp, 32767, -32768, 0);
  auto got = drain(w);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, kMsgLButtonDown);
  EXPECT_EQ(got[0].wparam, kMouseKeyLeft);
  EXPECT_EQ(point_x(got[0].lparam), -5);
  EXPECT_EQ(point_y(got[0].lparam), 300);
  // In sixteen bits -5 is 0xFFFB, so this checks the raw low word without going through point_x.
  EXPECT_EQ(got[0].lparam & 0xFFFF, 0xFFFB);
  EXPECT_EQ(point_x(got[1].lparam), 32767);
  EXPECT_EQ(point_y(got[1].lparam), -32768);
}

TEST(Mouse, UnreadMovesCoalesce) {
  Window w = make_window("Moves");
  inject_mouse(w, kMsgMouseMove, 1, 1);
  inject_mouse(w, kMsgMouseMove, 2, 2);
  // The press ends the run of moves: (1,1) gives way to (2,2), but (4,4) may not replace a move
  // queued before the button, so three messages remain.
  inject_mouse(w, kMsgLButtonDown, 3, 3);
  inject_mouse(w, kMsgMouseMove, 4, 4);
  inject_mouse(w, kMsgMouseMove, 5, 6);
  auto got = drain(w);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(point_x(got[0].lparam), 2);
  EXPECT_EQ(got[1].message, kMsgLButtonDown);
  EXPECT_EQ(point_y(got[2].lparam), 6);
}

TEST(Mouse, LeaveTrackingIsOneShot) {
  Window a = make_window("Leave");
  Window b = make_window("Leave");
  inject_mouse(a, kMsgMouseMove, 10, 10);
  ASSERT_TRUE(track_mouse_leave(a));
  inject_mouse(a, kMsgMouseMove, 11, 10);
  EXPECT_TRUE(drain(a, kMsgMouseLeave, kMsgMouseLeave).empty()) << "still inside";

  // Entering b is what takes the pointer out of a, and that uses up a's one request.
  inject_mouse(b, kMsgMouseMove, 0, 0);
  EXPECT_EQ(drain(a, kMsgMouseLeave, kMsgMouseLeave).size(), 1u);
  inject_mouse(a, kMsgMouseMove, 1, 1);
  inject_mouse(b, kMsgMouseMove, 1, 1);
  EXPECT_TRUE(drain(a, kMsgMouseLeave, kMsgMouseLeave).empty()) << "tracking ended with the first leave";

  // Tracking a window the pointer is not in answers at once.
  ASSERT_TRUE(track_mouse_leave(a));
  // The last move went into b, so the leave is posted without further input.
  EXPECT_EQ(drain(a, kMsgMouseLeave, kMsgMouseLeave).size(), 1u);

  // The pointer leaving the window altogether.
  inject_mouse(a, kMsgMouseMove, 2, 2);
  track_mouse_leave(a);
  inject_pointer_leave(a);
  EXPECT_EQ(drain(a, kMsgMouseLeave, kMsgMouseLeave).size(), 1u);
  inject_pointer_leave(a);
  EXPECT_TRUE(drain(a, kMsgMouseLeave, kMsgMouseLeave).empty());

  // Destroying a tracked window forgets it.
  inject_mouse(a, kMsgMouseMove, 2, 2);
  track_mouse_leave(a);
  destroy_window(a);
  inject_mouse(b, kMsgMouseMove, 3, 3);
  EXPECT_FALSE(track_mouse_leave(a));
}

class DoubleClickTest : public ::testing::Test {
 protected:
  void SetUp() override { test_clock_install(5000); }
  void TearDown() override { test_clock_remove(); }
  // Reading the ids also empties the queue, so the next case starts with no leftovers.
  static std::vector<uint32_t> messages(Window w) {
    std::vector<uint32_t> out;
    for (auto& m : drain(w)) out.push_back(m.message);
    return out;
  }
};

TEST_F(DoubleClickTest, OnlyForClassesThatAskAndWithinTimeAndDistance) {
  Window dbl = make_window("Dbl", kNoWindow, kClassDoubleClicks);
  Window plain = make_window("Plain");
  struct Case {
    Window window;
    uint32_t gap_ms;
    int dx;
    uint32_t second;
  } cases[] = {
      {dbl, 100, 0, kMsgLButtonDblClk},
      {dbl, 100, 2, kMsgLButtonDblClk},
      {dbl, 100, 3, kMsgLButtonDown},
      {dbl, 501, 0, kMsgLButtonDown},
      {plain, 100, 0, kMsgLButtonDown},
  };
  for (const auto& c : cases) {
    // The cases share a window and a start point, so without this gap a first press could pair
    // with the press before it.
    test_clock_advance(2000);  // forget earlier clicks
    inject_mouse(c.window, kMsgLButtonDown, 10, 10);
    inject_mouse(c.window, kMsgLButtonUp, 10, 10);
    test_clock_advance(c.gap_ms);
    inject_mouse(c.window, kMsgLButtonDown, 10 + c.dx, 10);
    auto got = messages(c.window);
    // First press, release, second press; only the last differs between cases.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], c.second) << "gap " << c.gap_ms << " dx " << c.dx;
  }
  // A third quick press starts a new click; the right button has its own.
  test_clock_advance(2000);
  inject_mouse(dbl, kMsgRButtonDown, 1, 1);
  inject_mouse(dbl, kMsgRButtonDown, 1, 1);
  inject_mouse(dbl, kMsgRButtonDown, 1, 1);
  // The double click uses up both presses, so the third has no partner even with no time passed.
  EXPECT_EQ(messages(dbl), (std::vector<uint32_t>{kMsgRButtonDown, kMsgRButtonDblClk, kMsgRButtonDown}));
}

TEST(Cursors, StandardIdsAndCurrentCursor) {
  EXPECT_EQ(load_cursor(CursorId::Hand), CursorId::Hand);
  EXPECT_EQ(load_cursor(CursorId::SizeNwse), CursorId::SizeNwse);
  EXPECT_EQ(load_cursor(static_cast<CursorId>(12345)), CursorId::None);
  // Read instead of assumed, since the cursor may have been changed earlier in the process.
  CursorId before = current_cursor();
  EXPECT_EQ(set_cursor(CursorId::SizeWe), before);
  EXPECT_EQ(current_cursor(), CursorId::SizeWe);
  EXPECT_EQ(set_cursor(CursorId::Arrow), CursorId::SizeWe);
}
