/*
 * Gives each view a child window with its own Direct3D device and shows 32-bit pictures in it.
 * create_view_window makes the window first, because the device is bound to it. present_frame then
 * moves a picture from memory to an offscreen surface, on to the back buffer and to the window.
 * The crop is kept in picture and in view coordinates under `view_lock`, and mouse messages of the
 * view being edited go from the window procedure to the crop editor.
 */
#include "video_view.h"

#include <cstring>

#include "converter.h"
#include "crop_editor.h"
#include "log.h"

namespace kestrova {

// The view whose window feeds the crop editor, or null when there is none. It does not own the
// view, and destroy_video_view clears it when that view goes.
VideoView* crop_edit_view = nullptr;

namespace {

constexpr const char* kViewClassName = "Video View Windows";

// Nulling the pointer makes a second release harmless and lets present_frame refuse a view that
// has been torn down.
template <typename T>
void release(T*& object) {
  if (object) object->release();
  object = nullptr;
}

}  // namespace

// A failure after the window was created leaves the window and any device objects in `view`, for
// destroy_video_view to release.
int32_t create_view_window(kplat::Window parent, int32_t width, int32_t height, VideoView* view, int32_t x,
                           int32_t y) {
  if (!view) return VIEW_ERR_WINDOW;
  view->parent = parent;
  view->view_width = width;
  view->view_height = height;
  // A repeated registration fails; the class from the first one stays.
  kplat::register_window_class({kViewClassName, kplat::kClassDoubleClicks, view_window_proc});
  kplat::WindowCreate create;
  create.class_name = kViewClassName;
  create.title = kViewClassName;
  create.ex_style = kplat::kExStyleTopmost;
  create.style = kplat::kStyleChild | kplat::kStyleClipSiblings | kplat::kStyleClipChildren;
  create.x = x;
  create.y = y;
  create.width = width;
  create.height = height;
  create.parent = parent;
  // A view needs a parent and a picture of at least one pixel.
  if (parent == kplat::kNoWindow || width <= 0 || height <= 0) return VIEW_ERR_WINDOW;
  view->hwnd = kplat::create_window(create);
  if (view->hwnd == kplat::kNoWindow) return VIEW_ERR_WINDOW;
  kplat::set_window_value(view->hwnd, reinterpret_cast<intptr_t>(view));
  // Four bytes a pixel: a 640 x 360 view has rows of 2560 bytes and a picture of 921600.
  // present_frame relies on both values.
  view->row_bytes = width * 4;
  view->surface_bytes = view->row_bytes * height;
  if (create_d3d_device(view) != kplat::kOk) return VIEW_ERR_D3D;
  kplat::show_window(view->hwnd, true);
  return 0;
}

// Needs the view's window and size already set. The back buffer and the offscreen surface both get
// the view's size, so present_frame copies one to the other without scaling.
kplat::HResult create_d3d_device(VideoView* view) {
  view->d3d = kplat::create_graphics();
  if (!view->d3d) return kplat::kErrFail;
  view->present_params = kplat::PresentParams{};
  view->present_params.back_buffer_width = view->view_width;
  view->present_params.back_buffer_height = view->view_height;
  view->present_params.device_window = view->hwnd;
  view->present_params.windowed = true;

  struct Attempt {
    kplat::DeviceType type;
    uint32_t flags;
  };
  // Tried in order: hardware vertex processing, software vertex processing, then the reference
  // device. Each asks for a multithreaded device, as the preview is set up on the host's thread
  // and drawn on the render thread.
  static constexpr Attempt kAttempts[3] = {
      {kplat::DeviceType::Hardware, kplat::kDeviceHardwareVertexProcessing | kplat::kDeviceMultithreaded},
      {kplat::DeviceType::Hardware, kplat::kDeviceSoftwareVertexProcessing | kplat::kDeviceMultithreaded},
      {kplat::DeviceType::Reference, kplat::kDeviceSoftwareVertexProcessing | kplat::kDeviceMultithreaded},
  };
  kplat::HResult result = kplat::kErrFail;
  for (int i = 0; i < 3; ++i) {
    result = view->d3d->create_device(kAttempts[i].type, kAttempts[i].flags, view->present_params, &view->d3d_device);
    if (result == kplat::kOk) break;
    view->d3d_device = nullptr;
    log_write(i < 2 ? 2 : 3, "D3D Unable to Create Direct3D Device, result = %ld.\n", static_cast<long>(result));
    // Only the last failure returns, so the code after the loop always has a device.
    if (i == 2) return result;
  }
  if ((result = view->d3d_device->clear(kplat::kClearTarget, 0)) != kplat::kOk) return result;
  if ((result = view->d3d_device->back_buffer(&view->render_target)) != kplat::kOk) return result;
  return view->d3d_device->create_offscreen_surface(view->view_width, view->view_height, &view->surface);
}

// `picture` must hold view_height rows of row_bytes each, without padding.
kplat::HResult present_frame(VideoView* view, const uint8_t* picture) {
  if (!view || !view->surface || !view->render_target || !view->d3d_device || !picture) return kplat::kErrFail;
  kplat::LockedRect locked;
  kplat::HResult result = view->surface->lock(&locked, kplat::kLockNoSysLock);
  if (result != kplat::kOk) return result;
  // The surface's pitch may be wider than a picture row. With rows of 404 bytes and a pitch of
  // 448, row 2 is read at 808 and written at 896, so a single block copy would skew the picture.
  if (locked.pitch == view->row_bytes) {
    std::memcpy(locked.bits, picture, static_cast<size_t>(view->surface_bytes));
  } else {
    for (int32_t row = 0; row < view->view_height; ++row)
      std::memcpy(locked.bits + static_cast<ptrdiff_t>(row) * locked.pitch,
                  picture + static_cast<ptrdiff_t>(row) * view->row_bytes, static_cast<size_t>(view->row_bytes));
  }
  if ((result = view->surface->unlock()) != kplat::kOk) return result;
  if ((result = view->d3d_device->begin_scene()) != kplat::kOk) return result;
  if ((result = view->d3d_device->stretch_rect(view->surface, nullptr, view->render_target, nullptr,
                                               kplat::StretchFilter::None)) != kplat::kOk)
    return result;
  if ((result = view->d3d_device->end_scene()) != kplat::kOk) return result;
  view->d3d_device->present();
  return kplat::kOk;
}

// `view_lock` does not cover present_frame, so no render pass may still be drawing into the view
// when this is called. A second call on the same view finds nothing left to release.
void destroy_video_view(VideoView* view) {
  if (!view) return;
  { std::lock_guard guard(view->view_lock); }  // no crop update is left half done
  // Cleared before the window is destroyed, so messages that arrive during the destruction no
  // longer reach the editor with this view.
  if (crop_edit_view == view) crop_edit_view = nullptr;
  if (view->hwnd != kplat::kNoWindow) kplat::destroy_window(view->hwnd);
  view->hwnd = kplat::kNoWindow;
  // Surfaces go before the device that made them, and the device before the Direct3D object.
  release(view->surface);
  release(view->render_target);
  release(view->d3d_device);
  release(view->d3d);
}

void release_video_view(VideoView* view) {
  destroy_video_view(view);
  delete view;
}

// Keeps the crop twice, in picture pixels and scaled to the view. Multiplying before dividing
// keeps the precision: x 480 of a 1920 wide picture in a 640 wide view gives 480 * 640 / 1920 =
// 160. The result is truncated, so x 1 gives 0.
void set_view_crop(VideoView* view, int32_t picture_w, int32_t picture_h, int32_t x, int32_t y, int32_t span_w,
                   int32_t span_h) {
  if (!view || picture_w <= 0 || picture_h <= 0) return;
  std::lock_guard guard(view->view_lock);
  view->source_w = picture_w;
  view->source_h = picture_h;
  view->src_x = x;
  view->src_y = y;
  view->src_span_w = span_w;
  view->src_span_h = span_h;
  view->view_left = x * view->view_width / picture_w;
  view->view_top = y * view->view_height / picture_h;
  view->view_span_w = span_w * view->view_width / picture_w;
  view->view_span_h = span_h * view->view_height / picture_h;
}

kplat::LResult view_window_proc(kplat::Window window, uint32_t message, kplat::WParam wparam,
                                kplat::LParam lparam) {
  // The crop editor takes the mouse messages of crop_edit_view's window
  // here, before the default handling. The view is looked at under the
  // running preview's state lock: a reset on another thread stops the
  // preview before it frees the view. The crop callback runs once the lock
  // is let go.
  PlainCallback crop_callback = nullptr;
  // The shared reference keeps the converter alive until the procedure returns, even if another
  // thread replaces the global one.
  if (const std::shared_ptr<ConverterObj> global = global_converter_ref()) {
    ConverterObj& c = *global;
    auto state = lock_if_ready(c, c.state_lock);
    VideoView* editor = crop_edit_view;
    if (c.stopped.load() == 0 && editor && editor->hwnd == window)
      crop_callback = handle_crop_mouse(editor, message, lparam);
  }
  if (crop_callback) crop_callback();
  // Runs for messages the crop editor has seen as well, so handling there never replaces the
  // default.
  return kplat::default_window_proc(window, message, wparam, lparam);
}

}  // namespace kestrova
