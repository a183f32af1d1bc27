// Devices, surfaces, stretch copies and presents.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "ui/surface.h"
#include "ui/test_hooks.h"
#include "ui_test_util.h"

using namespace kplat;

namespace {

// Draws into offscreen surfaces, copies them to a back buffer and compares what a present leaves
// readable for the window. Drawing builds the window, graphics object and device that most tests
// start from, fill writes a surface through its lock, and at reads a pixel of the presented
// picture. The fixture resets the failure hook and the row padding, which are set through free
// functions and would otherwise carry over into the next test. Surfaces obtained in a test are
// released there, before Drawing lets go of the device.
struct Drawing {
  Window window = kNoWindow;
  Graphics* graphics = nullptr;
  Device* device = nullptr;

  // Failures are not reported here, since gtest's fatal assertions cannot be used in a
  // constructor. A refused call leaves graphics or device null, and each test checks the pointer
  // it needs.
  Drawing(int width, int height) {
    kplat::register_window_class({"Drawing", 0, ui_test::record_proc});
    WindowCreate create;
    create.class_name = "Drawing";
    create.width = width;
    create.height = height;
    window = create_window(create);
    graphics = create_graphics();
    PresentParams params;
    params.back_buffer_width = width;
    params.back_buffer_height = height;
    params.device_window = window;
    if (graphics) graphics->create_device(DeviceType::Hardware, kDeviceMultithreaded, params, &device);
  }
  ~Drawing() {
    if (device) device->release();
    if (graphics) graphics->release();
  }
};

// Sets each pixel from its coordinates, stepping rows by the locked pitch because padding can make
// a row longer than width * 4. A failed assertion here returns from fill only; the calling test
// goes on.
void fill(Surface* surface, const std::function<uint32_t(int, int)>& pixel) {
  LockedRect locked;
  ASSERT_EQ(surface->lock(&locked, kLockNoSysLock), kOk);
  for (int y = 0; y < surface->height(); ++y)
    for (int x = 0; x < surface->width(); ++x) {
      uint32_t v = pixel(x, y);
      std::memcpy(locked.bits + y * locked.pitch + x * 4, &v, 4);
    }
  ASSERT_EQ(surface->unlock(), kOk);
}

// Presented rows are tightly packed, so the offset uses the width where a locked surface needs its
// pitch. The coordinates are not checked against the picture.
uint32_t at(const PresentedPicture& p, int x, int y) {
  uint32_t v;
  std::memcpy(&v, &p.bgra[(static_cast<size_t>(y) * p.width + x) * 4], 4);
  return v;
}

class SurfaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_graphics_failure_hook(nullptr);
    set_surface_row_padding(0);
  }
};

}  // namespace

TEST_F(SurfaceTest, PresentReadsBackThroughPaddedPitch) {
  // Set before the device and surface are created; the 10-pixel rows below then have a pitch of 52
  // bytes.
  set_surface_row_padding(12);
  Drawing d(10, 6);
  ASSERT_NE(d.device, nullptr);
  Surface* offscreen = nullptr;
  ASSERT_EQ(d.device->create_offscreen_surface(10, 6, &offscreen), kOk);
  LockedRect locked;
  ASSERT_EQ(offscreen->lock(&locked, 0), kOk);
  EXPECT_EQ(locked.pitch, 10 * 4 + 12);
  EXPECT_EQ(offscreen->lock(&locked, 0), kErrInvalidCall) << "already locked";
  ASSERT_EQ(offscreen->unlock(), kOk);
  EXPECT_EQ(offscreen->unlock(), kErrInvalidCall);
  // Each pixel gets its own value, so a shifted row or column shows up: (0,0) is 0x00010203 and
  // (9,5) is 0x005A141E, presented as 0xFF5A141E once alpha is forced opaque.
  fill(offscreen, [](int x, int y) { return 0x00010203u * static_cast<uint32_t>(x + 1) + (y << 20); });

  Surface* back = nullptr;
  ASSERT_EQ(d.device->back_buffer(&back), kOk);
  PresentedPicture before;
  EXPECT_FALSE(latest_presented(d.window, &before));
  ASSERT_EQ(d.device->begin_scene(), kOk);
  ASSERT_EQ(d.device->stretch_rect(offscreen, nullptr, back, nullptr, StretchFilter::None), kOk);
  ASSERT_EQ(d.device->end_scene(), kOk);
  // Presenting from a second thread exercises the wait across threads; Drawing asked for a
  // multithreaded device.
  std::thread presenter([&] { EXPECT_EQ(d.device->present(), kOk); });
  PresentedPicture shown;
  ASSERT_TRUE(wait_presented(d.window, 0, 5000, &shown));
  presenter.join();
  ASSERT_EQ(shown.width, 10);
  ASSERT_EQ(shown.height, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(at(shown, x, y), (0x00010203u * (x + 1) + (y << 20)) | 0xFF000000u) << x << "," << y;

  // The next present has a higher serial.
  ASSERT_EQ(d.device->present(), kOk);
  PresentedPicture again;
  // Passing the last serial seen makes the wait skip the picture already shown.
  ASSERT_TRUE(wait_presented(d.window, shown.serial, 1000, &again));
  EXPECT_GT(again.serial, shown.serial);
  back->release();
  offscreen->release();

  // A destroyed window shows nothing more.
  destroy_window(d.window);
  EXPECT_NE(d.device->present(), kOk);
  EXPECT_FALSE(latest_presented(d.window, &again));
}

TEST_F(SurfaceTest, StretchNearestAndLinear) {
  Drawing d(4, 2);
  ASSERT_NE(d.device, nullptr);
  Surface *src = nullptr, *dst = nullptr;
  ASSERT_EQ(d.device->create_offscreen_surface(2, 1, &src), kOk);
  ASSERT_EQ(d.device->create_offscreen_surface(4, 2, &dst), kOk);
  fill(src, [](int x, int) { return x == 0 ? 0u : 0x00FFFFFFu; });

  // Returns the blue bytes of one row. The unlock matters, because a stretch copy refuses a locked
  // surface.
  auto row = [&](int y) {
    LockedRect locked;
    EXPECT_EQ(dst->lock(&locked, 0), kOk);
    std::vector<int> blues;
    for (int x = 0; x < 4; ++x) blues.push_back(locked.bits[y * locked.pitch + x * 4]);
    dst->unlock();
    return blues;
  };
  ASSERT_EQ(d.device->stretch_rect(src, nullptr, dst, nullptr, StretchFilter::Linear), kOk);
  // Pixel centres map to source positions -0.25, 0.25, 0.75 and 1.25. The ends clamp to 0 and 255,
  // and the middle two blend to 63.75 and 191.25, rounded to 64 and 191.
  EXPECT_EQ(row(0), (std::vector<int>{0, 64, 191, 255}));
  EXPECT_EQ(row(1), row(0));
  ASSERT_EQ(d.device->stretch_rect(src, nullptr, dst, nullptr, StretchFilter::None), kOk);
  EXPECT_EQ(row(0), (std::vector<int>{0, 0, 255, 255}));

  // Into a sub-rectangle only.
  fill(dst, [](int, int) { return 0x00404040u; });
  // The single target pixel (3,1) covers the whole source, so its centre falls midway between 0
  // and 255 and gives 128.
  Rect one{3, 1, 1, 1};
  ASSERT_EQ(d.device->stretch_rect(src, nullptr, dst, &one, StretchFilter::Linear), kOk);
  EXPECT_EQ(row(0), (std::vector<int>{64, 64, 64, 64}));
  EXPECT_EQ(row(1), (std::vector<int>{64, 64, 64, 128}));

  // Columns 3 and 4 are asked of a surface 4 wide, and the copy is refused, not clipped.
  Rect outside{3, 1, 2, 1};
  EXPECT_EQ(d.device->stretch_rect(src, nullptr, dst, &outside, StretchFilter::None), kErrInvalidCall);
  LockedRect locked;
  ASSERT_EQ(src->lock(&locked, 0), kOk);
  EXPECT_EQ(d.device->stretch_rect(src, nullptr, dst, nullptr, StretchFilter::None), kErrInvalidCall);
  src->unlock();
  src->release();
  dst->release();
}

TEST_F(SurfaceTest, ClearAndScenes) {
  Drawing d(3, 2);
  ASSERT_NE(d.device, nullptr);
  ASSERT_EQ(d.device->clear(kClearTarget, 0x00112233), kOk);
  ASSERT_EQ(d.device->present(), kOk);
  PresentedPicture shown;
  ASSERT_TRUE(latest_presented(d.window, &shown));
  // The clear colour had zero alpha, yet the presented pixel is opaque.
  EXPECT_EQ(at(shown, 2, 1), 0xFF112233u);
  // Scenes must pair up: an end without a begin and a begin inside an open scene are both refused.
  EXPECT_EQ(d.device->end_scene(), kErrInvalidCall);
  EXPECT_EQ(d.device->begin_scene(), kOk);
  EXPECT_EQ(d.device->begin_scene(), kErrInvalidCall);
}

TEST_F(SurfaceTest, FailureHookFailsChosenCalls) {
  int device_calls = 0;
  set_graphics_failure_hook([&](GraphicsCall call) -> HResult {
    // The counter moves only for device creation, since && stops at other calls. Drawing's attempt
    // and the next one fail, and the third succeeds.
    if (call == GraphicsCall::CreateDevice && ++device_calls <= 2) return kErrNotAvailable;
    if (call == GraphicsCall::Lock) return kErrFail;
    return kOk;
  });
  Drawing d(8, 8);
  ASSERT_NE(d.graphics, nullptr);
  EXPECT_EQ(d.device, nullptr) << "the first attempt fails";
  PresentParams params;
  params.device_window = d.window;
  Device* device = nullptr;
  EXPECT_EQ(d.graphics->create_device(DeviceType::Hardware, 0, params, &device), kErrNotAvailable);
  ASSERT_EQ(d.graphics->create_device(DeviceType::Reference, 0, params, &device), kOk);
  Surface* surface = nullptr;
  ASSERT_EQ(device->create_offscreen_surface(8, 8, &surface), kOk);
  EXPECT_EQ(surface->width(), 8) << "a zero back-buffer size takes the window's";
  LockedRect locked;
  EXPECT_EQ(surface->lock(&locked, 0), kErrFail);
  surface->release();
  device->release();

  set_graphics_failure_hook([](GraphicsCall call) { return call == GraphicsCall::CreateGraphics ? kErrFail : kOk; });
  EXPECT_EQ(create_graphics(), nullptr);
}

TEST_F(SurfaceTest, DeviceNeedsAWindow) {
  Graphics* graphics = create_graphics();
  ASSERT_NE(graphics, nullptr);
  PresentParams params;
  // A handle that no window has. The back-buffer size is filled in so that the window is the only
  // thing wrong.
  params.device_window = 0x7FFFFFF0;
  params.back_buffer_width = 4;
  params.back_buffer_height = 4;
  Device* device = nullptr;
  EXPECT_EQ(graphics->create_device(DeviceType::Hardware, 0, params, &device), kErrInvalidCall);
  EXPECT_EQ(device, nullptr);
  graphics->release();
}
