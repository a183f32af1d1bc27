// Drawing services: a graphics object that makes devices for windows, each
// with one back buffer, offscreen 32-bit surfaces (bytes B, G, R, X per
// pixel, rows of `pitch` bytes), lock/unlock, clear, stretch copy, scenes and
// present to the device window. Everything is done in memory; a present
// keeps the picture for the window and shows it on the display when there is
// one. Objects are reference counted: release() drops one reference.
// Devices are safe to use from several threads.
#pragma once

#include <cstdint>

#include "window.h"

namespace kplat {

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kErrFail = static_cast<HResult>(0x80004005u);
constexpr HResult kErrOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kErrInvalidCall = static_cast<HResult>(0x8876086Cu);
constexpr HResult kErrNotAvailable = static_cast<HResult>(0x8876086Au);

// Every call that can fail, for the test failure hook (test_hooks.h).
enum class GraphicsCall {
  CreateGraphics,
  CreateDevice,
  Clear,
  GetBackBuffer,
  CreateSurface,
  Lock,
  Unlock,
  BeginScene,
  EndScene,
  StretchRect,
  Present,
};

enum class DeviceType { Hardware = 1, Reference = 2 };
// Behaviour flags of create_device; accepted and recorded, all devices are
// software devices.
constexpr uint32_t kDeviceMultithreaded = 0x04;
constexpr uint32_t kDeviceSoftwareVertexProcessing = 0x20;
constexpr uint32_t kDeviceHardwareVertexProcessing = 0x40;

constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kLockNoSysLock = 0x800;

enum class StretchFilter { None = 0, Point = 1, Linear = 2 };

struct PresentParams {
  int back_buffer_width = 0;   // 0: the window's client width
  int back_buffer_height = 0;  // 0: the window's client height
  Window device_window = kNoWindow;
  bool windowed = true;
};

struct LockedRect {
  int pitch = 0;  // bytes from one row to the next
  uint8_t* bits = nullptr;
};

class RefCounted {
 public:
  virtual void add_ref() = 0;
  virtual void release() = 0;

 protected:
  virtual ~RefCounted() = default;
};

class Surface : public RefCounted {
 public:
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Whole-surface lock; a surface that is already locked fails.
  virtual HResult lock(LockedRect* locked, uint32_t flags) = 0;
  virtual HResult unlock() = 0;
};

class Device : public RefCounted {
 public:
  // Fills the back buffer with colour 0x00RRGGBB when flags has kClearTarget.
  virtual HResult clear(uint32_t flags, uint32_t color) = 0;
  // The back buffer, with a reference added for the caller.
  virtual HResult back_buffer(Surface** surface) = 0;
  virtual HResult create_offscreen_surface(int width, int height, Surface** surface) = 0;
  // Copies a rectangle (nullptr: the whole surface) onto another, stretched:
  // None and Point take the nearest pixel, Linear filters bilinearly.
  // Rectangles must lie inside their surfaces; locked surfaces fail.
  virtual HResult stretch_rect(Surface* source, const Rect* source_rect, Surface* destination,
                               const Rect* destination_rect, StretchFilter filter) = 0;
  virtual HResult begin_scene() = 0;
  virtual HResult end_scene() = 0;
  // Shows the back buffer in the device window.
  virtual HResult present() = 0;
};

class Graphics : public RefCounted {
 public:
  virtual HResult create_device(DeviceType type, uint32_t behaviour_flags,
                                const PresentParams& params, Device** device) = 0;
};

// nullptr when the drawing services cannot start (or a test hook says so).
KPLAT_API Graphics* create_graphics();

}  // namespace kplat
