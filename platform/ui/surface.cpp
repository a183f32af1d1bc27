// In-memory devices and surfaces; a present hands the back buffer to the
// window's kept picture (and through it to the display).
#include "surface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "presented.h"
#include "test_hooks.h"

namespace kplat {

namespace {

// Implements the drawing services on plain memory. A graphics object makes devices, a device owns
// a back buffer and draws into surfaces, and present copies that buffer out and hands it to the
// window's kept picture. Calls that can fail first ask the failure hook, before checking arguments
// or changing anything. Each surface has a mutex for its locked flag, and each device has one that
// serialises its own clears, copies, scene changes and the copying in present.
std::mutex g_hook_lock;
GraphicsFailureHook g_hook;
std::atomic<int> g_row_padding{0};

HResult injected_failure(GraphicsCall call) {
  GraphicsFailureHook hook;
  {
    std::lock_guard guard(g_hook_lock);
    // Copied so that the hook runs without this lock and may itself replace the hook.
    hook = g_hook;
  }
  return hook ? hook(call) : kOk;
}

// An object starts with one reference, which belongs to its creator; the release that takes the
// count from 1 to 0 deletes it.
template <class Interface>
class Counted : public Interface {
 public:
  void add_ref() override { refs_.fetch_add(1); }
  void release() override {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

 private:
  std::atomic<int> refs_{1};
};

class MemorySurface final : public Counted<Surface> {
 public:
  // Rows may be longer than their pixels: a width of 10 with 8 bytes of padding gives a pitch of
  // 48, so rows must be stepped by pitch, not width * 4.
  MemorySurface(int width, int height, int padding)
      : width_(width), height_(height), pitch_(width * 4 + padding),
        pixels_(static_cast<size_t>(pitch_) * height, 0) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  HResult lock(LockedRect* locked, uint32_t) override {
    if (HResult hr = injected_failure(GraphicsCall::Lock)) return hr;
    if (!locked) return kErrInvalidCall;
    std::lock_guard guard(mutex_);
    if (locked_) return kErrInvalidCall;
    // The flag outlives the mutex guard: while the caller works through bits, it makes clear,
    // stretch_rect and a second lock fail.
    locked_ = true;
    locked->pitch = pitch_;
    locked->bits = pixels_.data();
    return kOk;
  }
  HResult unlock() override {
    // An injected failure leaves the surface locked.
    if (HResult hr = injected_failure(GraphicsCall::Unlock)) return hr;
    std::lock_guard guard(mutex_);
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    return kOk;
  }
  bool is_locked() {
    std::lock_guard guard(mutex_);
    return locked_;
  }
  int pitch() const { return pitch_; }
  uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(pitch_) * y; }

 private:
  int width_, height_, pitch_;
  std::vector<uint8_t> pixels_;
  std::mutex mutex_;
  bool locked_ = false;
};

// Empty rectangles are refused too, so the stretch functions never divide by zero.
bool inside(const Rect& r, const MemorySurface& s) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= s.width() &&
         r.y + r.height <= s.height();
}

void stretch_nearest(MemorySurface& src, const Rect& sr, MemorySurface& dst, const Rect& dr) {
  for (int y = 0; y < dr.height; ++y) {
    // Rounds down: 2 source rows stretched to 4 are taken as 0, 0, 1, 1. The product is 64-bit so
    // that large sizes do not overflow.
    int sy = sr.y + static_cast<int>(static_cast<int64_t>(y) * sr.height / dr.height);
    const uint8_t* in = src.row(sy);
    uint8_t* out = dst.row(dr.y + y) + dr.x * 4;
    for (int x = 0; x < dr.width; ++x) {
      int sx = sr.x + static_cast<int>(static_cast<int64_t>(x) * sr.width / dr.width);
      std::memcpy(out + x * 4, in + sx * 4, 4);
    }
  }
}

// Bilinear sampling at pixel centres, edges clamped.
void stretch_linear(MemorySurface& src, const Rect& sr, MemorySurface& dst, const Rect& dr) {
  double fx = static_cast<double>(sr.width) / dr.width;
  double fy = static_cast<double>(sr.height) / dr.height;
  for (int y = 0; y < dr.height; ++y) {
    // Stretching 2 rows to 4 gives -0.25, 0.25, 0.75 and 1.25, clamped to 0, 0.25, 0.75 and 1. The
    // clamp is to the source rectangle, so pixels outside it never blend in.
    double py = std::clamp((y + 0.5) * fy - 0.5, 0.0, sr.height - 1.0);
    int y0 = static_cast<int>(py);
    int y1 = std::min(y0 + 1, sr.height - 1);
    double wy = py - y0;
    const uint8_t* r0 = src.row(sr.y + y0) + sr.x * 4;
    const uint8_t* r1 = src.row(sr.y + y1) + sr.x * 4;
    uint8_t* out = dst.row(dr.y + y) + dr.x * 4;
    for (int x = 0; x < dr.width; ++x) {
      double px = std::clamp((x + 0.5) * fx - 0.5, 0.0, sr.width - 1.0);
      int x0 = static_cast<int>(px);
      int x1 = std::min(x0 + 1, sr.width - 1);
      double wx = px - x0;
      for (int c = 0; c < 4; ++c) {
        double top = r0[x0 * 4 + c] * (1 - wx) + r0[x1 * 4 + c] * wx;
        double bottom = r1[x0 * 4 + c] * (1 - wx) + r1[x1 * 4 + c] * wx;
        // The weights add up to 1, so the result stays within 0 to 255 and the cast cannot wrap.
        out[x * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
}

class MemoryDevice final : public Counted<Device> {
 public:
  MemoryDevice(Window window, int width, int height)
      : window_(window), back_(new MemorySurface(width, height, g_row_padding.load())) {}
  // Drops only the device's own reference; a back buffer a caller still holds outlives the device.
  ~MemoryDevice() override { back_->release(); }

  HResult clear(uint32_t flags, uint32_t color) override {
    if (HResult hr = injected_failure(GraphicsCall::Clear)) return hr;
    if (!(flags & kClearTarget)) return kOk;
    std::lock_guard guard(mutex_);
    if (back_->is_locked()) return kErrInvalidCall;
    // Lowest byte first gives the B, G, R, X order: 0x00112233 is stored as 33 22 11 00.
    uint8_t pixel[4] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                        static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 24)};
    for (int y = 0; y < back_->height(); ++y)
      for (int x = 0; x < back_->width(); ++x) std::memcpy(back_->row(y) + x * 4, pixel, 4);
    return kOk;
  }

  HResult back_buffer(Surface** surface) override {
    if (HResult hr = injected_failure(GraphicsCall::GetBackBuffer)) return hr;
    if (!surface) return kErrInvalidCall;
    back_->add_ref();
    *surface = back_;
    return kOk;
  }

  HResult create_offscreen_surface(int width, int height, Surface** surface) override {
    if (HResult hr = injected_failure(GraphicsCall::CreateSurface)) return hr;
    if (!surface || width <= 0 || height <= 0) return kErrInvalidCall;
    *surface = new (std::nothrow) MemorySurface(width, height, g_row_padding.load());
    return *surface ? kOk : kErrOutOfMemory;
  }

  HResult stretch_rect(Surface* source, const Rect* source_rect, Surface* destination,
                       const Rect* destination_rect, StretchFilter filter) override {
    if (HResult hr = injected_failure(GraphicsCall::StretchRect)) return hr;
    auto* src = dynamic_cast<MemorySurface*>(source);
    auto* dst = dynamic_cast<MemorySurface*>(destination);
    // The casts give null for a null surface or one of another class. A surface cannot be copied
    // onto itself, as overlapping pixels would be overwritten before they were read.
    if (!src || !dst || src == dst) return kErrInvalidCall;
    Rect sr = source_rect ? *source_rect : Rect{0, 0, src->width(), src->height()};
    Rect dr = destination_rect ? *destination_rect : Rect{0, 0, dst->width(), dst->height()};
    if (!inside(sr, *src) || !inside(dr, *dst)) return kErrInvalidCall;
    std::lock_guard guard(mutex_);
    if (src->is_locked() || dst->is_locked()) return kErrInvalidCall;
    // At equal sizes the bilinear result would be the source pixels themselves, so the plain copy
    // does.
    if (filter == StretchFilter::Linear && (sr.width != dr.width || sr.height != dr.height))
      stretch_linear(*src, sr, *dst, dr);
    else
      stretch_nearest(*src, sr, *dst, dr);
    return kOk;
  }

  HResult begin_scene() override {
    if (HResult hr = injected_failure(GraphicsCall::BeginScene)) return hr;
    std::lock_guard guard(mutex_);
    // Scenes do not nest: begin and end must alternate. The drawing calls do not check for an open
    // scene.
    if (in_scene_) return kErrInvalidCall;
    in_scene_ = true;
    return kOk;
  }

  HResult end_scene() override {
    if (HResult hr = injected_failure(GraphicsCall::EndScene)) return hr;
    std::lock_guard guard(mutex_);
    if (!in_scene_) return kErrInvalidCall;
    in_scene_ = false;
    return kOk;
  }

  HResult present() override {
    if (HResult hr = injected_failure(GraphicsCall::Present)) return hr;
    if (!is_window(window_)) return kErrInvalidCall;
    int w = back_->width(), h = back_->height();
    // Rows are packed without their padding, as keep_presented expects. Working on a copy also
    // leaves the back buffer's own X bytes unchanged and lets the hand-over run without the device
    // mutex.
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 4);
    {
      std::lock_guard guard(mutex_);
      for (int y = 0; y < h; ++y) std::memcpy(&picture[static_cast<size_t>(y) * w * 4], back_->row(y), w * 4);
    }
    for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 0xFF;  // the X byte is not shown
    detail::keep_presented(window_, picture.data(), w, h);
    return kOk;
  }

 private:
  Window window_;
  MemorySurface* back_;
  std::mutex mutex_;
  bool in_scene_ = false;
};

class MemoryGraphics final : public Counted<Graphics> {
 public:
  HResult create_device(DeviceType, uint32_t, const PresentParams& params, Device** device) override {
    if (HResult hr = injected_failure(GraphicsCall::CreateDevice)) return hr;
    if (!device) return kErrInvalidCall;
    if (!params.windowed) return kErrNotAvailable;
    int w = params.back_buffer_width, h = params.back_buffer_height;
    int cw = 0, ch = 0;
    // Asked even when both sizes are given, so a window whose size cannot be had is refused.
    if (!client_size(params.device_window, &cw, &ch)) return kErrInvalidCall;
    // Each side falls back separately: 0 x 200 for a 640 x 480 client area gives 640 x 200. An
    // empty client area leaves 0, which is refused below.
    if (w == 0) w = cw;
    if (h == 0) h = ch;
    if (w <= 0 || h <= 0) return kErrInvalidCall;
    *device = new (std::nothrow) MemoryDevice(params.device_window, w, h);
    return *device ? kOk : kErrOutOfMemory;
  }
};

}  // namespace

Graphics* create_graphics() {
  if (injected_failure(GraphicsCall::CreateGraphics) != kOk) return nullptr;
  return new (std::nothrow) MemoryGraphics;
}

void set_graphics_failure_hook(GraphicsFailureHook hook) {
  std::lock_guard guard(g_hook_lock);
  g_hook = std::move(hook);
}

// A negative padding would make the pitch shorter than a row's pixels, so it counts as 0.
void set_surface_row_padding(int bytes) { g_row_padding = std::max(bytes, 0); }

}  // namespace kplat
