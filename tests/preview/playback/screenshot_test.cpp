// The preview on a real X server (a private Xvfb named by
// KESTROVA_TEST_DISPLAY): the view window inside the host's window shows the
// fitted picture of the current tick.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <kestrova/kestrova_window.h>

#include "media_fixtures.h"
#include "preview_harness.h"
#include "test_support.h"

// Xlib last: its macros clash with names in the layer's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_find.h"

using namespace preview_test;

namespace {

int quiet_errors(Display*, XErrorEvent*) { return 0; }

// A screenshot of the host window as BGRA rows.
bool screenshot(Display* display, ::Window window, int w, int h, kplat::PresentedPicture* out) {
  XImage* image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return false;
  out->width = w;
  out->height = h;
  out->bgra.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* p = out->bgra.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = pixel & 0xFF;
      p[1] = (pixel >> 8) & 0xFF;
      p[2] = (pixel >> 16) & 0xFF;
    }
  XDestroyImage(image);
  return true;
}

}  // namespace

TEST(PreviewScreenshot, HostWindowShowsThePlayingPicture) {
  if (!kestrova_test::use_test_display()) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set";
  kplat::test_audio_install(1);

  const std::string title = "kestrova-preview-test-" + std::to_string(getpid());
  const kplat::Window host = make_host_window(400, 300, title);
  ASSERT_NE(host, kplat::kNoWindow);
  SourceItem item = make_item("v10.mkv", 0, 2000000);
  ASSERT_EQ(Kestrova_Render(&item, host, 400, 300, 1, 0, 0, 0), 0);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(kplat::test_audio_complete(1), 1);
    pump();
  }
  // The fifth tick shows source picture 4, the one of its time (after the
  // passes of the earlier ticks).
  kplat::PresentedPicture presented;
  int shown = -1;
  for (uint64_t serial = 0; shown != 4 && next_picture(main_view_window(), serial, &presented);
       serial = presented.serial)
    shown = frame_in(presented, 0, 50, 400, 200);
  ASSERT_EQ(shown, 4);

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(quiet_errors);
  kplat::PresentedPicture shot;
  int seen = -1;
  const auto deadline = std::chrono::steady_clock::now() + kestrova_test::scaled(std::chrono::seconds(30));
  while (std::chrono::steady_clock::now() < deadline) {
    pump();
    const ::Window top = kestrova_test::find_titled_below(display, DefaultRootWindow(display), title);
    if (top && screenshot(display, top, 400, 300, &shot)) {
      seen = frame_in(shot, 0, 50, 400, 200);
      if (seen == shown && black(shot, 0, 0, 400, 50)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  EXPECT_EQ(seen, shown);
  EXPECT_TRUE(black(shot, 0, 0, 400, 50));
  if (const char* keep = std::getenv("KESTROVA_PREVIEW_SHOT")) {
    // For a person to look at: a binary PPM of the screenshot.
    if (FILE* f = std::fopen(keep, "wb")) {
      std::fprintf(f, "P6\n%d %d\n255\n", shot.width, shot.height);
      for (size_t i = 0; i < shot.bgra.size(); i += 4) {
        const uint8_t rgb[3] = {shot.bgra[i + 2], shot.bgra[i + 1], shot.bgra[i]};
        std::fwrite(rgb, 1, 3, f);
      }
      std::fclose(f);
    }
  }

  Kestrova_Destory();
  pump();
  kplat::destroy_window(host);
  kplat::test_audio_remove();
}

TEST(PreviewScreenshot, HostsOwnXWindowHoldsThePreviewUntilItIsDestroyed) {
  if (!kestrova_test::use_test_display()) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(quiet_errors);
  kplat::test_audio_install(1);

  // The host's window as its toolkit would make it, on its own connection.
  const ::Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
  XMapWindow(display, own);
  XSync(display, False);
  const KestrovaWindow parent = KestrovaHost_WrapX11Window(own);
  ASSERT_NE(parent, 0u);
  SourceItem item = make_item("v10.mkv", 0, 2000000);
  ASSERT_EQ(Kestrova_Render(&item, parent, 400, 300, 1, 0, 0, 0), 0);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(kplat::test_audio_complete(1), 1);
    pump();
  }
  // The picture reaches the screen inside the host's window.
  kplat::PresentedPicture shot;
  int seen = -1;
  const auto deadline = std::chrono::steady_clock::now() + kestrova_test::scaled(std::chrono::seconds(30));
  while (seen != 4 && std::chrono::steady_clock::now() < deadline) {
    pump();
    if (screenshot(display, own, 400, 300, &shot)) seen = frame_in(shot, 0, 50, 400, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(seen, 4);

  // The host destroys its window: the preview stops without an end message.
  kestrova::ConverterObj& c = current();
  const int32_t ticks = c.frame_counter;
  reset_render_ends();
  XDestroyWindow(display, own);
  XSync(display, False);
  const auto gone_by = std::chrono::steady_clock::now() + kestrova_test::scaled(std::chrono::seconds(30));
  while (KestrovaHost_IsWindow(parent) && std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(KestrovaHost_IsWindow(parent), 0);
  kplat::test_audio_complete(1);
  pump();
  EXPECT_EQ(c.stopped.load(), 1);
  EXPECT_EQ(c.frame_counter, ticks);
  EXPECT_EQ(render_ends(), 0);

  Kestrova_Destory();
  pump();
  XCloseDisplay(display);
  kplat::test_audio_remove();
}
