// The controls of a running preview over the real decoder and generated
// media: the crop editor with the mouse and from the host, the overlay in the
// main view, seeks, pause and its timer, volume, snapshots and abort, on the
// preview's thread and from a second host thread.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "media_fixtures.h"
#include "preview_controls.h"
#include "preview_harness.h"
#include "snapshot_image.h"
#include "test_support.h"
#include "video_view.h"

using namespace preview_test;

namespace {

std::vector<kplat::Message> crop_messages;
int crop_callbacks = 0;

kplat::LResult notify_proc(kplat::Window window, uint32_t message, kplat::WParam wparam, kplat::LParam lparam) {
  if (message == MSG_CROP_CHANGED) crop_messages.push_back({window, message, wparam, lparam, 0});
  return kplat::default_window_proc(window, message, wparam, lparam);
}

void count_crop_callback() { ++crop_callbacks; }

// Waits until the render thread has taken every request and finished its pass.
void settle() {
  kestrova::ConverterObj& c = current();
  ASSERT_TRUE(kestrova_test::wait_until([&] { return c.render_command.load() == 0; }, std::chrono::seconds(5)));
  std::lock_guard pass(c.render_lock);
}

class LiveControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    kplat::test_audio_install(1);
    reset_render_ends();
    crop_messages.clear();
    crop_callbacks = 0;
    host_ = make_host_window(400, 300);
    result_host_ = make_host_window(320, 240);
    static const bool registered = kplat::register_window_class({"Crop Notify Test", 0, notify_proc});
    (void)registered;
    kplat::WindowCreate create;
    create.class_name = "Crop Notify Test";
    notify_ = kplat::create_window(create);
    ASSERT_NE(notify_, kplat::kNoWindow);
  }
  void TearDown() override {
    Kestrova_Destory();
    pump();
    kplat::destroy_window(notify_);
    kplat::destroy_window(host_);
    kplat::destroy_window(result_host_);
    kplat::test_audio_remove();
    kplat::test_clock_remove();
  }

  // Two views of a 192 x 96 picture: the main view is 400 x 200.
  void start_two_views(SourceItem* items, int count) {
    ASSERT_EQ(Kestrova_Render(items, host_, 400, 300, count, result_host_, 320, 240), 0);
    Kestrova_SetMsgHWND(notify_);
    ASSERT_EQ(Kestrova_SetReadCropDataFunction(count_crop_callback), 0);
  }

  void mouse(uint32_t message, int x, int y) {
    kplat::inject_mouse(main_view_window(), message, x, y);
    pump();
  }

  // A press at (x0, y0) held down to (x1, y1) and released there.
  void drag(int x0, int y0, int x1, int y1) {
    mouse(kplat::kMsgLButtonDown, x0, y0);
    mouse(kplat::kMsgMouseMove, x1, y1);
    mouse(kplat::kMsgLButtonUp, x1, y1);
  }

  kestrova::VideoView& main_view() { return *current().main_view; }

  kplat::Window host_ = kplat::kNoWindow;
  kplat::Window result_host_ = kplat::kNoWindow;
  kplat::Window notify_ = kplat::kNoWindow;
  // The preview reads the host's items until TearDown resets it.
  SourceItem items_[3] = {};
};

TEST_F(LiveControlsTest, HostCropMovesTheRectangleAndIsClamped) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  start_two_views(&item, 1);
  ASSERT_EQ(main_view().view_width, 400);
  ASSERT_EQ(main_view().view_height, 200);

  EXPECT_EQ(Kestrova_Render_SetCrop(20, 10, 101, 51), 0);
  EXPECT_EQ(item.crop_x, 20);
  EXPECT_EQ(item.crop_w, 101);
  EXPECT_EQ(main_view().view_left, 41);     // 20 * 400 / 192
  EXPECT_EQ(main_view().view_top, 20);      // 10 * 200 / 96
  EXPECT_EQ(main_view().view_span_w, 208);  // 100 * 400 / 192
  EXPECT_EQ(main_view().view_span_h, 104);  // 50 * 200 / 96

  EXPECT_EQ(Kestrova_Render_SetCrop(100, 0, 500, 96), 0);
  EXPECT_EQ(item.crop_w, 92);
  EXPECT_EQ(crop_callbacks, 2);
  for (auto bad : std::vector<std::vector<int>>{{192, 0, 10, 10}, {0, 96, 10, 10}, {-1, 0, 10, 10},
                                                 {0, 0, 0, 10}, {0, 0, 10, -1}}) {
    EXPECT_EQ(Kestrova_Render_SetCrop(bad[0], bad[1], bad[2], bad[3]), -1);
  }
  EXPECT_EQ(item.crop_x, 100);
  EXPECT_EQ(crop_callbacks, 2);
  pump();
  EXPECT_TRUE(crop_messages.empty()) << "the host's own changes are not posted back";
}

TEST_F(LiveControlsTest, DragStoresTheCropCallsBackAndPosts) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  start_two_views(&item, 1);
  ASSERT_EQ(Kestrova_Render_SetCrop(20, 10, 101, 51), 0);
  crop_callbacks = 0;
  // Right-edge handle at (41 + 208, 20 + 52).
  mouse(kplat::kMsgMouseMove, 249, 72);
  EXPECT_EQ(main_view().hit_zone, 8);
  EXPECT_EQ(kplat::current_cursor(), kplat::CursorId::SizeWe);
  drag(249, 72, 259, 72);
  // Span 100 + 192 * 10 / 400 = 104 picture pixels.
  EXPECT_EQ(item.crop_x, 20);
  EXPECT_EQ(item.crop_y, 10);
  EXPECT_EQ(item.crop_w, 105);
  EXPECT_EQ(item.crop_h, 51);
  EXPECT_EQ(main_view().view_span_w, 216);
  EXPECT_EQ(crop_callbacks, 1);
  pump();
  ASSERT_EQ(crop_messages.size(), 1u);
  EXPECT_EQ(crop_messages[0].wparam, (20u << 16) | 10u);
  EXPECT_EQ(static_cast<uint32_t>(crop_messages[0].lparam), (105u << 16) | 51u);

  // Moving the whole rectangle far right stops at the view's last column.
  mouse(kplat::kMsgMouseMove, 100, 60);
  ASSERT_EQ(main_view().hit_zone, 9);
  mouse(kplat::kMsgLButtonDown, 100, 60);
  mouse(kplat::kMsgMouseMove, 900, 60);
  EXPECT_LE(main_view().view_left + main_view().view_span_w, 399);
  EXPECT_EQ(item.crop_x + item.crop_w, 192) << "the crop reaches the picture's right edge";
  EXPECT_EQ(crop_callbacks, 2);
}

TEST_F(LiveControlsTest, APressOnTheCentreLineMovesTheRectangle) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  start_two_views(&item, 1);
  // View rectangle 0, 0, spans 166 x 125: centre (83, 62).
  ASSERT_EQ(Kestrova_Render_SetCrop(0, 0, 81, 61), 0);
  mouse(kplat::kMsgMouseMove, 166, 125);  // the bottom-right handle, used last
  ASSERT_EQ(main_view().hit_zone, 7);
  for (auto [x, y] : {std::pair{83, 62}, std::pair{83, 100}, std::pair{88, 30}}) {
    mouse(kplat::kMsgMouseMove, x, y);
    EXPECT_EQ(main_view().hit_zone, 9) << x << "," << y;
    EXPECT_EQ(kplat::current_cursor(), kplat::CursorId::Hand) << x << "," << y;
  }
  mouse(kplat::kMsgMouseMove, 83, 62);
  drag(83, 62, 123, 92);
  // Moved by 192 * 40 / 400 and 96 * 30 / 200 picture pixels, same size.
  EXPECT_EQ(item.crop_x, 19);
  EXPECT_EQ(item.crop_y, 14);
  EXPECT_EQ(item.crop_w, 81);
  EXPECT_EQ(item.crop_h, 61);
}

TEST_F(LiveControlsTest, CropChangesAreDrawnAtOncePastTheEndOfTheList) {
  items_[0] = make_item("v10.mkv", 0, 300000);
  SourceItem& item = items_[0];
  start_two_views(&item, 1);
  ASSERT_EQ(Kestrova_Render_SetCrop(0, 0, 81, 61), 0);
  // Play to the end of the list: the device is paused there and no tick
  // draws any more.
  for (int i = 0; i < 30 && !kplat::test_audio_state().paused; ++i) {
    kplat::test_audio_complete(1);
    pump();
  }
  ASSERT_TRUE(kplat::test_audio_state().paused);
  settle();
  const kplat::Window result_window = current().result_view->hwnd;
  kplat::PresentedPicture main_picture, result_picture;
  ASSERT_TRUE(kplat::latest_presented(main_view_window(), &main_picture));
  ASSERT_TRUE(kplat::latest_presented(result_window, &result_picture));

  // A drag of the whole rectangle (zone 9), then the host's own change.
  mouse(kplat::kMsgMouseMove, 83, 62);
  drag(83, 62, 123, 92);
  ASSERT_EQ(item.crop_x, 19);
  ASSERT_EQ(crop_callbacks, 2);
  struct Step {
    const char* name;
    int left, top;  // the rectangle's corner in the view
  };
  for (const Step& step : {Step{"after the drag", 39, 29}, Step{"after the host's crop", 83, 50}}) {
    SCOPED_TRACE(step.name);
    if (step.left == 83) {
      ASSERT_EQ(Kestrova_Render_SetCrop(40, 24, 60, 40), 0);
    }
    ASSERT_TRUE(next_picture(main_view_window(), main_picture.serial, &main_picture)) << "the main view was not redrawn";
    ASSERT_TRUE(next_picture(result_window, result_picture.serial, &result_picture)) << "the result view was not redrawn";
    // The inside of the top-left handle, centred on the corner, is white.
    const uint8_t* p = main_picture.bgra.data() + (static_cast<size_t>(step.top - 3) * main_picture.width + step.left - 3) * 4;
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
    settle();
    ASSERT_TRUE(kplat::latest_presented(main_view_window(), &main_picture));
    ASSERT_TRUE(kplat::latest_presented(result_window, &result_picture));
  }
}

// The crop callback takes a snapshot of the new crop while a second host
// thread takes snapshots without pause: every change, by a drag or by the
// host, returns (bounded: a deadlock between the two ends the program), and
// the callback's snapshot has the crop's size.
const SourceItem* snapshot_callback_item = nullptr;
std::atomic<int> snapshot_callbacks{0};
std::atomic<int> snapshot_callbacks_of_crop_size{0};
void snapshot_crop_callback() {
  ++snapshot_callbacks;
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0, stride = 0, reserved = 0;
  if (Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved) == 0 && w == snapshot_callback_item->crop_w &&
      h == snapshot_callback_item->crop_h)
    ++snapshot_callbacks_of_crop_size;
}

TEST_F(LiveControlsTest, ACropCallbackMaySnapshotBesideASnapshottingThread) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  start_two_views(&items_[0], 1);
  ASSERT_EQ(Kestrova_Render_SetCrop(0, 0, 81, 61), 0);
  snapshot_callback_item = &items_[0];
  ASSERT_EQ(Kestrova_SetReadCropDataFunction(snapshot_crop_callback), 0);
  mouse(kplat::kMsgMouseMove, 83, 62);  // over the rectangle's middle
  struct Case {
    const char* name;
    std::function<void(int)> change;  // one crop change each
  };
  const Case cases[] = {
      {"a drag", [this](int i) { i % 2 ? drag(123, 92, 83, 62) : drag(83, 62, 123, 92); }},
      {"the host's change", [](int i) { Kestrova_Render_SetCrop(0, 0, 41 + i % 40, 61); }},
  };
  const kestrova_test::SnapshotPoller snapshots;
  constexpr int kChanges = 300;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    snapshot_callbacks = 0;
    snapshot_callbacks_of_crop_size = 0;
    {
      ScopeDeadline deadline(std::chrono::seconds(60),
                             std::string(k.name) + " whose crop callback takes a snapshot beside a snapshotting thread");
      for (int i = 0; i < kChanges; ++i) k.change(i);
    }
    EXPECT_EQ(snapshot_callbacks.load(), kChanges);
    EXPECT_EQ(snapshot_callbacks_of_crop_size.load(), kChanges);
  }
}

TEST_F(LiveControlsTest, LeaveEndsTheDragWithoutAHitTest) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  start_two_views(&item, 1);
  ASSERT_EQ(Kestrova_Render_SetCrop(0, 0, 96, 48), 0);  // top-left corner zone at (0, 0)
  mouse(kplat::kMsgMouseMove, 60, 50);
  ASSERT_EQ(main_view().hit_zone, 9);
  mouse(kplat::kMsgLButtonDown, 60, 50);
  kplat::inject_pointer_leave(main_view_window());
  pump();
  EXPECT_EQ(main_view().dragging, 0);
  EXPECT_EQ(main_view().hit_zone, 9);
  const int before = crop_callbacks;
  mouse(kplat::kMsgMouseMove, 150, 80);
  EXPECT_EQ(crop_callbacks, before) << "no drag after leaving";
}

TEST_F(LiveControlsTest, MouseIsIgnoredWithoutCropGeometry) {
  // Two views whose first item has no pictures: no geometry until the host
  // sets a crop.
  items_[0] = make_item("audio_only.wav", 0, 2000000);
  SourceItem& item = items_[0];
  start_two_views(&item, 1);
  ASSERT_EQ(main_view().source_w, 0);
  mouse(kplat::kMsgMouseMove, 0, 0);
  mouse(kplat::kMsgLButtonDown, 0, 0);
  mouse(kplat::kMsgMouseMove, 50, 50);
  mouse(kplat::kMsgLButtonUp, 50, 50);
  EXPECT_EQ(main_view().hit_zone, 0);
  EXPECT_EQ(main_view().dragging, 0);
  EXPECT_EQ(crop_callbacks, 0);
  pump();
  EXPECT_TRUE(crop_messages.empty());
}

TEST_F(LiveControlsTest, OverlayIsDrawnOverTheMainPicture) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  start_two_views(&item, 1);
  ASSERT_EQ(Kestrova_Render_SetCrop(20, 10, 101, 51), 0);  // L 41, T 20, R 249, B 124
  settle();
  kplat::PresentedPicture picture;
  ASSERT_TRUE(kplat::latest_presented(main_view_window(), &picture));
  ASSERT_EQ(kplat::test_audio_complete(1), 1);
  pump();
  ASSERT_TRUE(next_picture(main_view_window(), picture.serial, &picture));
  auto px = [&](int x, int y) {
    const uint8_t* p = picture.bgra.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(px(35, 14), 0x000000);  // top-left handle's corner
  EXPECT_EQ(px(38, 17), 0xFFFFFF);  // its inside
  EXPECT_EQ(px(243, 118), 0x000000);
  EXPECT_EQ(px(246, 121), 0xFFFFFF);  // bottom-right handle
  // Steps 13..17 of the top line have the first colour, 18..24 the second.
  const int first = px(41 + 13, 20), second = px(41 + 18, 20);
  EXPECT_TRUE((first == 0 && second == 0xFFFFFF) || (first == 0xFFFFFF && second == 0)) << first << " " << second;
  EXPECT_EQ(px(41 + 17, 124), first);
}

TEST_F(LiveControlsTest, SeekTable) {
  items_[0] = make_item("v10.mkv", 0, 2000000);
  items_[1] = make_item("v10.mkv", 1000000, 3000000);
  SourceItem* items = items_;
  ASSERT_EQ(Kestrova_Render(items, host_, 400, 300, 2, 0, 0, 0), 0);
  kestrova::ConverterObj& c = current();
  // The position after the seek is the time of the picture shown.
  struct Case {
    int64_t position;
    int item;
    int64_t item_start, time_after;
    int picture;  // source picture of 10 per second
  } cases[] = {
      {2500000, 1, 2000000, 2500000, 15},  // item 1 from its source time 1.5 s
      {500000, 0, 0, 500000, 5},
      {2000000, 1, 2000000, 2000000, 10},  // the boundary: item 1 from its start
      {-5000000, 0, 0, 0, 0},
      {99000000, 1, 2000000, 3000000, 20},  // 1 s before the last item's end
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Kestrova_RenderSeek(k.position), 0);
    EXPECT_EQ(c.item_index, k.item) << k.position;
    EXPECT_EQ(c.item_nominal_start, k.item_start) << k.position;
    EXPECT_EQ(c.current_time.load(), k.time_after) << k.position;
    EXPECT_EQ(kplat::test_audio_state().queued, 2) << "silence and one chunk after the drain";
    settle();
    kplat::PresentedPicture picture;
    ASSERT_TRUE(kplat::latest_presented(main_view_window(), &picture));
    EXPECT_EQ(frame_in(picture, 0, 50, 400, 200), k.picture) << k.position;
  }
}

// A seek lands in the item that holds the position (at its start for a
// boundary between two items), never before that item's start; the margin
// before an item's end is kept where the item is long enough for it.
TEST_F(LiveControlsTest, SeeksLandInTheItemThatHoldsThePosition) {
  struct Item {
    int64_t start, end;  // of v10.mkv (4 s, 10 pictures a second)
  };
  struct Landing {
    int64_t position;
    int item;
    int64_t item_start, time_after;
    int picture;
  };
  struct List {
    const char* name;
    std::vector<Item> items;
    std::vector<Landing> seeks;
  };
  const List lists[] = {
      {"one item shorter than the margin",
       {{3000000, 3500000}},
       {{200000, 0, 0, 0, 30}, {500000, 0, 0, 0, 30}, {0, 0, 0, 0, 30}}},
      {"a short item between two longer ones",
       {{0, 1500000}, {3000000, 3500000}, {1500000, 3500000}},
       {
           {1500000, 1, 1500000, 1500000, 30},  // the boundary: the short item's start
           {1700000, 1, 1500000, 1500000, 30},  // within it: still its start
           {2000000, 2, 2000000, 2000000, 15},  // the next boundary
           {1000000, 0, 0, 500000, 5},          // 1 s before item 0's end
           {4000000, 2, 2000000, 3000000, 25},  // the end of the list: 1 s before its end
           {0, 0, 0, 0, 0},
       }},
  };
  for (const List& list : lists) {
    SCOPED_TRACE(list.name);
    ASSERT_LE(list.items.size(), std::size(items_));
    Kestrova_Destory();  // the host's records are rewritten below
    for (size_t i = 0; i < list.items.size(); ++i)
      items_[i] = make_item("v10.mkv", list.items[i].start, list.items[i].end);
    ASSERT_EQ(Kestrova_Render(items_, host_, 400, 300, static_cast<int32_t>(list.items.size()), 0, 0, 0), 0);
    kestrova::ConverterObj& c = current();
    for (const Landing& k : list.seeks) {
      EXPECT_EQ(Kestrova_RenderSeek(k.position), 0);
      EXPECT_EQ(c.item_index, k.item) << k.position;
      EXPECT_EQ(c.item_nominal_start, k.item_start) << k.position;
      EXPECT_EQ(c.current_time.load(), k.time_after) << k.position;
      settle();
      kplat::PresentedPicture picture;
      ASSERT_TRUE(kplat::latest_presented(main_view_window(), &picture));
      EXPECT_EQ(frame_in(picture, 0, 50, 400, 200), k.picture) << k.position;
    }
  }
}

TEST_F(LiveControlsTest, SeekWhilePausedStaysPausedAndTheTimerRedraws) {
  kplat::test_clock_install(1000);
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  kestrova::ConverterObj& c = current();
  ASSERT_EQ(Kestrova_Pause(), 0);
  EXPECT_TRUE(kplat::test_audio_state().paused);
  EXPECT_EQ(Kestrova_RenderSeek(1000000), 0);
  EXPECT_EQ(c.current_time.load(), 1000000) << "paused, the position is where the seek put it";
  EXPECT_EQ(c.paused.load(), 1);
  EXPECT_TRUE(kplat::test_audio_state().paused);
  EXPECT_EQ(kplat::test_audio_complete(1), 0);

  kplat::PresentedPicture shown;
  ASSERT_TRUE(next_picture(main_view_window(), 0, &shown));
  settle();
  kplat::latest_presented(main_view_window(), &shown);
  kplat::test_clock_advance(100);
  pump();
  kplat::PresentedPicture again;
  ASSERT_TRUE(next_picture(main_view_window(), shown.serial, &again)) << "the pause timer asks for a redraw";
  EXPECT_EQ(frame_in(again, 0, 50, 400, 200), frame_in(shown, 0, 50, 400, 200));
  EXPECT_EQ(frame_in(again, 0, 50, 400, 200), 10) << "the picture of the seek's position";
  EXPECT_EQ(c.current_time.load(), 1000000);

  ASSERT_EQ(Kestrova_Resume(), 0);
  EXPECT_FALSE(kplat::test_audio_state().paused);
  EXPECT_EQ(c.paused.load(), 0);
  kplat::test_clock_advance(100);
  kplat::Message message;
  EXPECT_FALSE(kplat::peek_message(&message, host_, kplat::kMsgTimer, kplat::kMsgTimer, kplat::kPeekNoRemove));
}

TEST_F(LiveControlsTest, AbortWhilePausedEndsThePauseTimer) {
  kplat::test_clock_install(1000);
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  ASSERT_EQ(Kestrova_Pause(), 0);
  kestrova::ConverterObj* c = &current();
  EXPECT_EQ(Kestrova_Abort(), 0);
  EXPECT_EQ(c->stopped.load(), 1);
  EXPECT_EQ(c->paused.load(), 0);
  kplat::test_clock_advance(200);
  kplat::Message message;
  EXPECT_FALSE(kplat::peek_message(&message, host_, kplat::kMsgTimer, kplat::kMsgTimer, kplat::kPeekNoRemove));
  // The controls of a stopped converter do nothing.
  EXPECT_EQ(Kestrova_Abort(), 0);
  EXPECT_EQ(Kestrova_Pause(), 0);
  EXPECT_EQ(c->paused.load(), 0);
  EXPECT_EQ(Kestrova_RenderSeek(0), -1);
  EXPECT_EQ(Kestrova_Render_SetCrop(0, 0, 10, 10), -1) << "no preview to crop";
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0, stride = 0, reserved = 0;
  EXPECT_EQ(Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved), -1);
}

TEST_F(LiveControlsTest, ReplacingAPausedPreviewEndsItsTimer) {
  kplat::test_clock_install(1000);
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  ASSERT_EQ(Kestrova_Pause(), 0);
  Kestrova_Destory();
  pump();
  kplat::test_clock_advance(200);
  kplat::Message message;
  EXPECT_FALSE(kplat::peek_message(&message, host_, kplat::kMsgTimer, kplat::kMsgTimer, kplat::kPeekNoRemove));
}

TEST_F(LiveControlsTest, VolumeWords) {
  items_[0] = make_item("v10.mkv", 0, 2000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  const std::pair<int, uint32_t> cases[] = {{-20, 0u}, {250, 0xFFFFFFFFu}, {50, 0x7FFF7FFFu}, {100, 0xFFFFFFFFu},
                                            {0, 0u},   {1, 0x028F028Fu}};
  for (auto [volume, word] : cases) {
    EXPECT_EQ(Kestrova_Render_SetVolume(volume), 0);
    EXPECT_EQ(kplat::test_audio_state().volume, word) << volume;
  }
}

TEST_F(LiveControlsTest, SnapshotsAsBufferAndFile) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
  kestrova::ConverterObj& c = current();
  ASSERT_NE(c.source_frame, nullptr);
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0, stride = 0, reserved = 7;

  // The whole picture, R and B swapped for the host.
  ASSERT_EQ(Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved), 0);
  EXPECT_EQ(w, 192);
  EXPECT_EQ(h, 96);
  EXPECT_EQ(stride, 768);
  EXPECT_EQ(reserved, 0);
  int mismatches = 0;
  for (int i = 0; i < 192 * 96; ++i) {
    const uint8_t* s = c.source_frame + i * 4;
    const uint8_t* d = pixels + i * 4;
    if (d[0] != s[2] || d[1] != s[1] || d[2] != s[0] || d[3] != s[3]) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);

  // A crop of odd sizes, at its own size.
  ASSERT_EQ(Kestrova_Render_SetCrop(10, 10, 101, 51), 0);
  ASSERT_EQ(Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved), 0);
  EXPECT_EQ(w, 101);
  EXPECT_EQ(h, 51);
  EXPECT_EQ(stride, 404);

  // The same as a BMP file: header, then the BGRA rows of the region.
  kestrova_test::TempDir dir;
  const std::string path = dir.file("snap.bmp");
  const std::u16string wide = kplat::utf8_to_utf16(path);
  ASSERT_EQ(Kestrova_GetCurrentBitmap2(reinterpret_cast<const kestrova_char16*>(wide.c_str())), 0);
  const std::string bytes = kestrova_test::read_file(path);
  ASSERT_EQ(bytes.size(), 54u + 101u * 51u * 4u);
  const auto header = kestrova::bmp_header(101, 51);
  EXPECT_EQ(bytes.substr(0, 54), std::string(header.begin(), header.end()));
  for (int row = 0; row < 51; ++row) {
    const char* expected = reinterpret_cast<const char*>(c.source_frame) + ((10 + row) * 192 + 10) * 4;
    ASSERT_EQ(bytes.compare(54 + row * 404, 404, expected, 404), 0) << "row " << row;
  }

  // Refused paths write nothing and report -1.
  const char16_t empty[] = {0};
  const char16_t broken[] = {u'/', 0xD800, 0};
  EXPECT_EQ(Kestrova_GetCurrentBitmap2(reinterpret_cast<const kestrova_char16*>(empty)), -1);
  EXPECT_EQ(Kestrova_GetCurrentBitmap2(reinterpret_cast<const kestrova_char16*>(broken)), -1);
  const std::u16string missing = kplat::utf8_to_utf16(dir.file("none/snap.bmp"));
  EXPECT_EQ(Kestrova_GetCurrentBitmap2(reinterpret_cast<const kestrova_char16*>(missing.c_str())), -1);
  EXPECT_EQ(kestrova_test::read_file(path).size(), bytes.size()) << "the earlier file is kept";
}

// A snapshot is the picture the one-view preview shows, at the crop's size:
// in a view of exactly that size the two agree pixel for pixel, mirrored or
// not, odd sizes and a single pixel included (which the view shows filling
// its fitted rectangle).
TEST_F(LiveControlsTest, SnapshotIsThePictureShownAtTheCropSize) {
  struct Case {
    int32_t x, y, w, h;
    int32_t flip1, flip2;
  };
  const Case cases[] = {
      {3, 5, 159, 119, 1, 0}, {3, 5, 159, 119, 0, 0}, {81, 40, 160, 120, 1, 1}, {50, 60, 1, 1, 1, 0}, {0, 0, 1, 1, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " at " + std::to_string(k.x) + "," +
                 std::to_string(k.y) + " flips " + std::to_string(k.flip1) + std::to_string(k.flip2));
    items_[0] = make_item("bars601_sd.mp4", 0, 80000);
    SourceItem& item = items_[0];
    item.crop_x = k.x;
    item.crop_y = k.y;
    item.crop_w = k.w;
    item.crop_h = k.h;
    item.flip1 = k.flip1;
    item.flip2 = k.flip2;
    // A view of the crop's size (at least 40 x 30 pixels).
    const int32_t view_w = std::max(k.w, 40), view_h = std::max(k.h, 30);
    kplat::Window host = make_host_window(view_w, view_h);
    ASSERT_EQ(Kestrova_Render(&item, host, view_w, view_h, 1, 0, 0, 0), 0);
    settle();
    kplat::PresentedPicture shown;
    ASSERT_TRUE(kplat::latest_presented(main_view_window(), &shown));
    ASSERT_EQ(shown.width, view_w);
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0, stride = 0, reserved = 0;
    ASSERT_EQ(Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved), 0);
    ASSERT_EQ(w, k.w);
    ASSERT_EQ(h, k.h);
    // The view shows the crop fitted into it: the whole view when the sizes
    // agree, else a square of the single pixel in its middle.
    int differing = 0;
    for (int y = 0; y < view_h; ++y)
      for (int x = 0; x < view_w; ++x) {
        const int sx = k.w == view_w ? x : 0, sy = k.h == view_h ? y : 0;
        if (k.w != view_w && (x < (view_w - view_h) / 2 || x >= (view_w + view_h) / 2)) continue;
        const uint8_t* s = pixels + static_cast<ptrdiff_t>(sy) * stride + sx * 4;
        const uint8_t* v = shown.bgra.data() + (static_cast<size_t>(y) * view_w + x) * 4;
        if (std::abs(s[2] - v[0]) > 1 || std::abs(s[1] - v[1]) > 1 || std::abs(s[0] - v[2]) > 1) ++differing;
      }
    EXPECT_EQ(differing, 0);
    Kestrova_Destory();
    pump();
    kplat::destroy_window(host);
  }
}

// A snapshot shows the source in the colours it declares: the bars within
// 2 levels over the middle of each bar, for a BT.709 HD and a BT.601 SD
// source (read with the other matrix, up to 28 levels off).
TEST_F(LiveControlsTest, SnapshotsKeepTheSourceColours) {
  for (const char* file : {"bars709_hd.mp4", "bars601_sd.mp4"}) {
    SCOPED_TRACE(file);
    items_[0] = make_item(file, 0, 80000);
    ASSERT_EQ(Kestrova_Render(&items_[0], host_, 400, 300, 1, 0, 0, 0), 0);
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0, stride = 0, reserved = 0;
    ASSERT_EQ(Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved), 0);
    ASSERT_EQ(w, items_[0].media_info.width);
    // The host's RGBA back to BGRA.
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* s = pixels + static_cast<ptrdiff_t>(y) * stride + x * 4;
        uint8_t* d = &bgra[(static_cast<size_t>(y) * w + x) * 4];
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
      }
    EXPECT_LE(kestrova_test::media::colour_bars_difference(bgra.data(), w, h, w * 4), 2);
    Kestrova_Destory();
    pump();
  }
}

TEST_F(LiveControlsTest, AbortAfterAFailedConversionSetUpReturnsAtOnce) {
  CodecParameter params;
  std::memset(&params, 0, sizeof params);
  EXPECT_EQ(Kestrova_Convert(nullptr, 0, &params, 0, 0, 0, 0), -1);
  auto abort = std::async(std::launch::async, [] { return Kestrova_Abort(); });
  ASSERT_EQ(abort.wait_for(kestrova_test::scaled(std::chrono::seconds(10))), std::future_status::ready);
  EXPECT_EQ(abort.get(), 0);
}

// Who calls a control: the preview's own thread, or a second host thread
// while the preview's thread goes on pumping its messages.
enum class Caller { Own, Second };

int32_t call_as(Caller caller, const std::function<int32_t()>& control) {
  return caller == Caller::Own ? control() : call_on_second_thread(control);
}

const char* caller_name(Caller caller) { return caller == Caller::Own ? "preview's thread" : "second thread"; }

// What a control left: the preview's state after it and after two more
// buffers of the device have come back.
struct ControlOutcome {
  int32_t result = 0;
  int32_t stopped = 0;
  int64_t position = 0;
  int32_t paused = 0;
  bool device_paused = false;
  int device_queued = 0;
  int writes = 0;  // chunks written after the control
  uint32_t volume = 0;
  int open_devices = 0;
  int picture = -1;  // the source picture shown, -1 for none
  int32_t crop[4] = {};

  bool operator==(const ControlOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ControlOutcome& o) {
  return out << "result " << o.result << ", stopped " << o.stopped << ", position " << o.position << ", paused "
             << o.paused << ", device paused " << o.device_paused << ", queued " << o.device_queued << ", writes "
             << o.writes << ", volume " << std::hex << o.volume << std::dec << ", devices " << o.open_devices
             << ", picture " << o.picture << ", crop " << o.crop[0] << "," << o.crop[1] << "," << o.crop[2] << ","
             << o.crop[3];
}

TEST_F(LiveControlsTest, EachControlFromASecondThreadLeavesThePreviewAsOnItsOwnThread) {
  struct Control {
    const char* name;
    std::function<int32_t()> call;
  };
  const Control controls[] = {
      {"seek", [] { return Kestrova_RenderSeek(1500000); }},
      {"seek back to the start", [] { return Kestrova_RenderSeek(0); }},
      {"pause", [] { return Kestrova_Pause(); }},
      {"resume", [] { return Kestrova_Resume(); }},
      {"volume", [] { return Kestrova_Render_SetVolume(40); }},
      {"crop", [] { return Kestrova_Render_SetCrop(10, 10, 101, 51); }},
      {"abort", [] { return Kestrova_Abort(); }},
      {"destroy",
       [] {
         Kestrova_Destory();
         return 0;
       }},
  };
  items_[0] = make_item("v10.mkv", 0, 3000000);
  for (const Control& control : controls) {
    for (const bool paused : {false, true}) {
      ControlOutcome outcomes[2];
      for (const Caller caller : {Caller::Own, Caller::Second}) {
        SCOPED_TRACE(std::string(control.name) + (paused ? ", paused, " : ", playing, ") + caller_name(caller));
        SourceItem& item = items_[0];
        item.crop_x = item.crop_y = 0;
        item.crop_w = 192;
        item.crop_h = 96;
        ASSERT_EQ(Kestrova_Render(&item, host_, 400, 300, 1, 0, 0, 0), 0);
        // Five ticks played.
        for (int i = 0; i < 4; ++i) {
          ASSERT_EQ(kplat::test_audio_complete(1), 1);
          pump();
        }
        if (paused) {
          ASSERT_EQ(Kestrova_Pause(), 0);
        }
        const int writes = kplat::test_audio_state().writes;

        ControlOutcome& o = outcomes[caller == Caller::Own ? 0 : 1];
        o.result = call_as(caller, control.call);
        pump();
        kplat::test_audio_complete(2);
        pump();
        const std::shared_ptr<kestrova::ConverterObj> c = kestrova::global_converter_ref();
        if (c) {
          o.stopped = c->stopped.load();
          o.paused = c->paused.load();
        }
        o.position = Kestrova_GetCurrentTime();
        const kplat::TestAudioState device = kplat::test_audio_state();
        o.device_paused = device.paused;
        o.device_queued = device.queued;
        o.writes = device.writes - writes;
        o.volume = device.volume;
        o.open_devices = device.open_devices;
        o.crop[0] = item.crop_x;
        o.crop[1] = item.crop_y;
        o.crop[2] = item.crop_w;
        o.crop[3] = item.crop_h;
        if (c && c->stopped.load() == 0) {
          settle();
          kplat::PresentedPicture picture;
          if (kplat::latest_presented(main_view_window(), &picture)) o.picture = frame_in(picture, 0, 50, 400, 200);
        }
        Kestrova_Destory();
        pump();
      }
      EXPECT_EQ(outcomes[1], outcomes[0]) << control.name << (paused ? ", paused" : ", playing");
    }
  }
}

// The heap a preview leaves behind when it is ended on `caller`, per
// preview, over several previews whose sound was queued and partly played.
std::optional<double> heap_left_per_preview(SourceItem& item, kplat::Window host, Caller caller,
                                            const std::function<int32_t()>& end) {
  // The test device keeps every byte written: a new install forgets them.
  kplat::test_audio_install(1);
  const size_t before = mallinfo2().uordblks;
  constexpr int kPreviews = 6;
  for (int i = 0; i < kPreviews; ++i) {
    if (Kestrova_Render(&item, host, 400, 300, 1, 0, 0, 0) != 0) return std::nullopt;
    kplat::test_audio_complete(1);
    pump();
    // One completion waits in the queue, one buffer is on the device.
    kplat::test_audio_complete(1);
    if (call_as(caller, end) != 0) return std::nullopt;
    pump();
  }
  kplat::test_audio_install(1);
  const size_t after = mallinfo2().uordblks;
  return (static_cast<double>(after) - static_cast<double>(before)) / kPreviews;
}

TEST_F(LiveControlsTest, APreviewEndedFromASecondThreadLeavesNoQueuedSoundBehind) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  const std::pair<const char*, std::function<int32_t()>> ends[] = {
      {"abort", [] { return Kestrova_Abort(); }},
      {"destroy",
       [] {
         Kestrova_Destory();
         return 0;
       }},
  };
  // One preview first: what the first one of a process sets up stays.
  ASSERT_EQ(Kestrova_Render(&items_[0], host_, 400, 300, 1, 0, 0, 0), 0);
  Kestrova_Destory();
  pump();
  for (const auto& [name, end] : ends) {
    for (const Caller caller : {Caller::Own, Caller::Second}) {
      SCOPED_TRACE(std::string(name) + " on the " + caller_name(caller));
      const std::optional<double> left = heap_left_per_preview(items_[0], host_, caller, end);
      ASSERT_TRUE(left) << "a preview did not start or end";
      std::printf("%s on the %s: %.0f bytes of heap left per preview\n", name, caller_name(caller), *left);
      // One queued buffer is more than 8 KB.
      EXPECT_LT(*left, 2048.0);
      EXPECT_EQ(kplat::test_audio_state().open_devices, 0);
      EXPECT_EQ(pump(), 0) << "nothing of the previews is left to dispatch";
    }
  }
}

TEST_F(LiveControlsTest, ControlsFromASecondThreadMeetEveryReset) {
  items_[0] = make_item("v10.mkv", 0, 3000000);
  items_[1] = make_item("v10.mkv", 1000000, 3000000);
  struct End {
    const char* name;
    std::function<void()> end;
  };
  const End ends[] = {
      {"Kestrova_Abort", [] { Kestrova_Abort(); }},
      {"Kestrova_Destory", [] { Kestrova_Destory(); }},
      {"a new Kestrova_Render", [] {}},
  };
  // Every control in turn, as fast as it returns, on a second thread.
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::atomic<int> unexpected{0};
  std::thread controls([&] {
    for (int i = 0; !stop; ++i) {
      int32_t result = 0;
      switch (i % 6) {
        case 0: result = Kestrova_RenderSeek(int64_t{i} * 370000 % 4000000); break;
        case 1: result = Kestrova_Pause(); break;
        case 2: result = Kestrova_Resume(); break;
        case 3: result = Kestrova_Render_SetVolume(i % 101); break;
        case 4: result = Kestrova_Render_SetCrop(i % 50, i % 30, 101, 51); break;
        case 5: {
          uint8_t* pixels = nullptr;
          int32_t w = 0, h = 0, stride = 0, reserved = 0;
          result = Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved);
          break;
        }
      }
      if (result != 0 && result != -1) ++unexpected;
      ++calls;
    }
  });
  // With a sound device, and without one: then the preview's thread retries
  // the device before each tick of the timer clock.
  for (const int devices : {1, 0}) {
    kplat::test_audio_install(devices);
    for (const End& e : ends) {
      SCOPED_TRACE(std::string(e.name) + (devices ? ", a sound device" : ", no sound device"));
      ScopeDeadline deadline(std::chrono::seconds(60), std::string(e.name) + " beside a control thread");
      start_two_views(items_, 2);
      const int before = calls;
      // The preview's thread plays on and edits the crop with the mouse.
      for (int step = 0; calls < before + 12 || step < 10; ++step) {
        kplat::test_audio_complete(1);
        mouse(kplat::kMsgMouseMove, 100 + step % 50, 60);
        pump();
        ASSERT_LT(step, 100000) << "the control thread makes no progress";
      }
      e.end();
      pump();
    }
  }
  stop = true;
  controls.join();
  EXPECT_EQ(unexpected, 0);
  Kestrova_Destory();
  pump();
  EXPECT_EQ(kplat::test_audio_state().open_devices, 0);
  EXPECT_EQ(pump(), 0);
}

}  // namespace
