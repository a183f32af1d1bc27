// Set-up results and layouts: the refusals with their codes and log lines,
// the two-view layout, and the main view's fit.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "audio_render.h"
#include "preview_harness.h"
#include "preview_player.h"
#include "render.h"
#include "test_support.h"
#include "video_view.h"

using namespace preview_test;

// A failed allocation returns null, as in a plain build, instead of ending
// the program: one test asks for a picture that no memory holds.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace {

class SetupTest : public testing::Test {
 protected:
  void SetUp() override {
    kplat::test_audio_install(1);
    reset_render_ends();
    host_ = make_host_window(400, 400);
    result_host_ = make_host_window(320, 240);
  }
  void TearDown() override {
    kplat::set_graphics_failure_hook({});
    Kestrova_Destory();
    pump();
    kplat::destroy_window(host_);
    kplat::destroy_window(result_host_);
    kplat::test_audio_remove();
  }
  kplat::Window host_ = kplat::kNoWindow;
  kplat::Window result_host_ = kplat::kNoWindow;
  // The preview reads the host's items until TearDown resets it.
  SourceItem items_[2] = {};
};

TEST(MainViewFit, KeepsThePictureAspectAndOnePixelAtLeast) {
  struct Case {
    int w, h, mw, mh, fw, fh;
  } cases[] = {
      {192, 96, 400, 400, 400, 200},   {1280, 720, 400, 400, 400, 225}, {96, 192, 400, 300, 150, 300},
      {10000, 1, 400, 300, 400, 1},    {1, 10000, 400, 300, 1, 300},    {640, 480, 640, 480, 640, 480},
  };
  for (const Case& c : cases) {
    int fw = 0, fh = 0;
    kestrova::fit_main_view(c.w, c.h, c.mw, c.mh, &fw, &fh);
    EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h;
  }
}

TEST_F(SetupTest, WrongRecordSizeLeavesTheRunningPreviewAlone) {
  items_[0] = make_item("v10.mkv", 0, 2000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), 0);
  const std::shared_ptr<kestrova::ConverterObj> running = kestrova::global_converter_ref();
  SourceItem wrong = item;
  wrong.size = 6495;
  EXPECT_EQ(Kestrova_Render(&wrong, host_, 400, 400, 1, 0, 0, 0), RENDER_ERR_ITEM_SIZE);
  EXPECT_EQ(kestrova::global_converter_ref(), running);
  EXPECT_EQ(running->stopped.load(), 0);
  ASSERT_EQ(kplat::test_audio_complete(1), 1);
  pump();
  EXPECT_EQ(running->frame_counter, 2);
}

// Times whose sum would overflow the preview's clock (a negative duration),
// that start before the file or at its end, or end far past it are refused
// with -1 and a line naming the field; the running preview plays on.
TEST_F(SetupTest, ItemTimesOutOfRangeLeaveTheRunningPreviewAlone) {
  items_[0] = make_item("v10.mkv", 0, 2000000);
  ASSERT_EQ(Kestrova_Render(&items_[0], host_, 400, 400, 1, 0, 0, 0), 0);
  const std::shared_ptr<kestrova::ConverterObj> running = kestrova::global_converter_ref();
  const int64_t running_duration = Kestrova_GetDuration();
  struct Case {
    int64_t start, end;
    std::string logged;
    bool length_known = true;  // else the item's file has no known length
  };
  const int64_t file_end = items_[0].media_info.duration;
  ASSERT_GT(file_end, 0);
  const std::string past_end = " is past the file's end at " + std::to_string(file_end);
  const Case cases[] = {
      {0, INT64_MAX, "output of 9223372036854775807 us", false},
      {-1000000, 1000000, "item 1: start_time -1000000 is negative"},
      {0, -1000000, "item 1: end_time -1000000 is not after start_time 0"},
      {file_end, file_end + 1000000,
       "item 1: start_time " + std::to_string(file_end) + " is not before the file's end at " +
           std::to_string(file_end)},
      {0, 100 * file_end, "item 1: end_time " + std::to_string(100 * file_end) + past_end},
      {0, file_end + 1000001, "item 1: end_time " + std::to_string(file_end + 1000001) + past_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    SourceItem list[2] = {items_[0], items_[0]};
    list[1].start_time = c.start;
    list[1].end_time = c.end;
    if (!c.length_known) list[1].media_info.duration = 0;
    const size_t log_mark = log_text().size();
    EXPECT_EQ(Kestrova_Render(list, host_, 400, 400, 2, 0, 0, 0), KESTROVA_FAILED);
    EXPECT_NE(log_text().substr(log_mark).find(c.logged), std::string::npos) << log_text().substr(log_mark);
    EXPECT_EQ(kestrova::global_converter_ref(), running);
    EXPECT_EQ(Kestrova_GetDuration(), running_duration);
    EXPECT_EQ(running->stopped.load(), 0);
  }
  // An end within the tolerance of a short stream is played, padded. The
  // preview reads the host's items while it runs: they outlive the test body.
  items_[1] = items_[0];
  items_[1].end_time = file_end + 500000;
  EXPECT_EQ(Kestrova_Render(items_, host_, 400, 400, 2, 0, 0, 0), 0);
  EXPECT_EQ(Kestrova_GetDuration(), 2000000 + file_end + 500000);
}

// Refused before anything is made: the running preview plays on with its
// one view, and a first call leaves no converter behind.
TEST_F(SetupTest, NoItemsCreateNothing) {
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  const std::shared_ptr<kestrova::ConverterObj> before = kestrova::global_converter_ref();
  const auto refuse_all = [&] {
    for (auto [items, count] : {std::pair<SourceItem*, int>{&item, 0}, {&item, -3}, {nullptr, 1}, {nullptr, 0}})
      EXPECT_EQ(Kestrova_Render(items, host_, 400, 400, count, 0, 0, 0), RENDER_ERR_NO_ITEMS);
  };
  refuse_all();
  EXPECT_EQ(kestrova::global_converter_ref(), before);
  EXPECT_TRUE(kplat::window_children(host_).empty());

  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), 0);
  const std::shared_ptr<kestrova::ConverterObj> running = kestrova::global_converter_ref();
  const kplat::Window view = running->main_view->hwnd;
  refuse_all();
  EXPECT_EQ(kestrova::global_converter_ref(), running);
  EXPECT_EQ(running->stopped.load(), 0);
  EXPECT_EQ(kplat::window_children(host_), std::vector<kplat::Window>{view});
  EXPECT_EQ(Kestrova_RenderSeek(0), 0);
}

TEST_F(SetupTest, WindowAndDeviceFailures) {
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), 0);
  const std::shared_ptr<kestrova::ConverterObj> running = kestrova::global_converter_ref();
  // No parent, no such window, a size below 1: refused, the preview plays on.
  EXPECT_EQ(Kestrova_Render(&item, 0, 400, 400, 1, 0, 0, 0), RENDER_ERR_WINDOW);
  EXPECT_EQ(Kestrova_Render(&item, 0x7FFF0000u, 400, 400, 1, 0, 0, 0), RENDER_ERR_WINDOW);
  EXPECT_EQ(Kestrova_Render(&item, host_, 0, 400, 1, 0, 0, 0), RENDER_ERR_WINDOW);
  EXPECT_EQ(Kestrova_Render(&item, host_, 400, -1, 1, 0, 0, 0), RENDER_ERR_WINDOW);
  EXPECT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, result_host_, 0, 240), RENDER_ERR_WINDOW);
  EXPECT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0x7FFF0000u, 320, 240), RENDER_ERR_WINDOW);
  EXPECT_EQ(kestrova::global_converter_ref(), running);
  EXPECT_EQ(running->stopped.load(), 0);
  Kestrova_Destory();

  const size_t log_mark = log_text().size();
  kplat::set_graphics_failure_hook([](kplat::GraphicsCall call) {
    return call == kplat::GraphicsCall::CreateDevice ? kplat::kErrNotAvailable : kplat::kOk;
  });
  EXPECT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), RENDER_ERR_GRAPHICS);
  const std::string log = log_text().substr(log_mark);
  const std::string line =
      "D3D Unable to Create Direct3D Device, result = " + std::to_string(kplat::kErrNotAvailable) + ".\n";
  EXPECT_EQ(count_of(log, "  *  " + line), 2);
  EXPECT_EQ(count_of(log, " *** " + line), 1);
  EXPECT_EQ(kestrova::global_converter_ref()->stopped.load(), 1);
  // A reset after the failed set-up releases what it made.
  Kestrova_Destory();
  EXPECT_TRUE(kplat::window_children(host_).empty());
  EXPECT_EQ(kestrova::global_audio_render, nullptr);
}

// Item 0's picture buffer of a size that no memory holds: the set-up fails
// with its code and a line instead of playing without pictures.
TEST_F(SetupTest, APictureBufferThatCannotBeAllocatedFailsTheSetUp) {
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  // 4 TiB: more than memory and swap, and than a sanitizer's largest block.
  item.media_info.width = item.media_info.height = 1 << 20;
  item.crop_w = item.crop_h = 1 << 20;
  const size_t log_mark = log_text().size();
  EXPECT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), RENDER_ERR_FRAME_MEMORY);
  EXPECT_NE(log_text().substr(log_mark).find("Preview picture buffers of 1048576x1048576"), std::string::npos)
      << log_text().substr(log_mark);
  EXPECT_EQ(kestrova::global_converter_ref()->stopped.load(), 1);
}

TEST_F(SetupTest, TwoViewsShowTheWholePictureAndTheCroppedResult) {
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, result_host_, 320, 240), 0);
  kestrova::ConverterObj& c = current();
  ASSERT_NE(c.result_view, nullptr);
  EXPECT_EQ(kestrova::crop_edit_view, c.main_view);
  kplat::Rect rect;
  ASSERT_TRUE(kplat::window_rect(c.main_view->hwnd, &rect));
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 100);
  EXPECT_EQ(rect.width, 400);
  EXPECT_EQ(rect.height, 200);
  EXPECT_EQ(c.main_view->source_w, 192);
  EXPECT_EQ(c.main_view->view_span_w, 191 * 400 / 192);
  EXPECT_EQ(c.main_view->view_span_h, 95 * 200 / 96);

  kplat::PresentedPicture main, result;
  ASSERT_TRUE(next_picture(c.main_view->hwnd, 0, &main));
  ASSERT_TRUE(next_picture(c.result_view->hwnd, 0, &result));
  EXPECT_EQ(main.width, 400);
  EXPECT_EQ(main.height, 200);
  EXPECT_EQ(frame_in(main, 0, 0, 400, 200), 0);
  // The result: the crop (2:1) fitted into 320 x 240, bars above and below.
  EXPECT_EQ(frame_in(result, 0, 40, 320, 160), 0);
  EXPECT_TRUE(black(result, 0, 0, 320, 40));
  EXPECT_TRUE(black(result, 0, 200, 320, 40));
}

TEST_F(SetupTest, TwoViewsWithAnAudioOnlyFirstItem) {
  items_[0] = make_item("audio_only.wav", 0, 1000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, result_host_, 320, 240), 0);
  kestrova::ConverterObj& c = current();
  kplat::Rect rect;
  ASSERT_TRUE(kplat::window_rect(c.main_view->hwnd, &rect));
  EXPECT_EQ(rect.width, 400);
  EXPECT_EQ(rect.height, 400);
  EXPECT_EQ(c.main_view->source_w, 0) << "no crop geometry";
  EXPECT_EQ(item.disable_video, 1) << "written back into the host's record";
  kplat::PresentedPicture main;
  ASSERT_TRUE(next_picture(c.main_view->hwnd, 0, &main));
  EXPECT_TRUE(black(main, 0, 0, 400, 400));
}

TEST_F(SetupTest, AnItemThatIsAFifoStartsNoDecoderAndShowsBlack) {
  // A decoder would block for ever opening a FIFO.
  kestrova_test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("clip.mkv").c_str(), 0600), 0);
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  kplat::copy_utf16(item.path, 260, kplat::utf8_to_utf16(dir.file("clip.mkv")));
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), 0);
  EXPECT_EQ(running_decoders(), 0);
  EXPECT_GE(count_of(log_text(), "Refused decoder input " + dir.file("clip.mkv") + ": it is a FIFO"), 1);
  kplat::PresentedPicture main;
  ASSERT_TRUE(next_picture(current().main_view->hwnd, 0, &main));
  EXPECT_TRUE(black(main, 0, 0, main.width, main.height));
}

TEST_F(SetupTest, EmptyHostCropShowsBlackAndGivesNoGeometry) {
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  item.crop_w = 0;
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), 0);
  kplat::PresentedPicture picture;
  ASSERT_TRUE(next_picture(main_view_window(), 0, &picture));
  EXPECT_TRUE(black(picture, 0, 0, 400, 400));

  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, result_host_, 320, 240), 0);
  EXPECT_EQ(current().main_view->source_w, 0);
  kplat::PresentedPicture result;
  ASSERT_TRUE(next_picture(current().result_view->hwnd, 0, &result));
  EXPECT_TRUE(black(result, 0, 0, 320, 240));
}

// The conversion reaches its view through the player that the preview
// library registered; the converter's destruction releases the view.
TEST_F(SetupTest, ConversionPreviewViewShowsTheOutputScaled) {
  const kestrova::PreviewPlayer* player = kestrova::preview_player();
  ASSERT_NE(player, nullptr) << "the preview library registers its player";
  kestrova::ConverterObj* c = kestrova::converter_create();
  ASSERT_NE(c, nullptr);
  c->host_window = host_;
  c->main_w = 160;
  c->main_h = 120;
  c->params.width = 320;
  c->params.height = 240;
  c->output_frame = static_cast<uint8_t*>(std::calloc(320 * 240 * 4, 1));
  for (int i = 0; i < 320 * 240; ++i) c->output_frame[i * 4 + 1] = 200;  // green
  player->create_conversion_view(*c);
  ASSERT_NE(c->main_view, nullptr);
  const kplat::Window view = c->main_view->hwnd;
  kplat::Rect rect;
  ASSERT_TRUE(kplat::window_rect(view, &rect));
  EXPECT_EQ(rect.width, 160);
  EXPECT_EQ(rect.height, 120);
  player->present_conversion_view(*c);
  kplat::PresentedPicture picture;
  ASSERT_TRUE(kplat::latest_presented(view, &picture));
  EXPECT_EQ(picture.width, 160);
  EXPECT_EQ(picture.bgra[(60 * 160 + 80) * 4 + 1], 200);
  kestrova::converter_destroy(c);
  EXPECT_FALSE(kplat::is_window(view));
}

}  // namespace

TEST_F(SetupTest, PreviewStopsWhenItsParentWindowGoesAway) {
  items_[0] = make_item("v10.mkv", 0, 1000000);
  SourceItem& item = items_[0];
  ASSERT_EQ(Kestrova_Render(&item, host_, 400, 400, 1, 0, 0, 0), 0);
  Kestrova_SetMsgHWND(result_host_);
  kestrova::ConverterObj& c = current();
  const kplat::Window view = main_view_window();
  ASSERT_EQ(kplat::test_audio_complete(1), 1);
  pump();
  const int32_t ticks = c.frame_counter;
  EXPECT_EQ(ticks, 2);

  kplat::destroy_window(host_);  // e.g. the window manager closed it
  EXPECT_FALSE(kplat::is_window(view));
  // Every completion from now on finds the parent gone: nothing plays on.
  for (int i = 0; i < 3; ++i) {
    kplat::test_audio_complete(1);
    pump();
  }
  EXPECT_EQ(c.stopped.load(), 1);
  EXPECT_EQ(c.frame_counter, ticks);
  EXPECT_EQ(render_ends(), 0) << "a lost window is not the end of the items";
  EXPECT_EQ(count_of(log_text(), "Preview window is gone; the preview stops"), 1);
  Kestrova_Destory();  // releases the rest without touching the lost views
  EXPECT_EQ(Kestrova_GetCurrentTime(), 0);
}
