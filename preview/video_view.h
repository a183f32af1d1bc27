// A view window: a child of a host window with its own drawing device, an
// offscreen surface of the window's size and the crop geometry the crop
// editor works on. Pictures given to it are BGRA of exactly the view's size;
// they are copied into the surface and presented unscaled.
#pragma once

#include <cstdint>
#include <mutex>

#include <kestrova/kestrova.h>

#include "ui/surface.h"
#include "ui/window.h"

namespace kestrova {

constexpr int32_t VIEW_ERR_WINDOW = RENDER_ERR_WINDOW;
constexpr int32_t VIEW_ERR_D3D = RENDER_ERR_GRAPHICS;

struct VideoView {
  // Crop rectangle in view pixels: left column, top row and the distances
  // from the first to the last column and row.
  int32_t view_left = 0, view_top = 0, view_span_w = 0, view_span_h = 0;
  kplat::Graphics* d3d = nullptr;
  kplat::Device* d3d_device = nullptr;
  kplat::Surface* render_target = nullptr;  // the device's back buffer
  kplat::Surface* surface = nullptr;        // offscreen, the view's size
  kplat::PresentParams present_params;
  int32_t view_width = 0, view_height = 0;
  int32_t surface_bytes = 0;  // row_bytes * view_height
  int32_t row_bytes = 0;      // view_width * 4
  // Crop editor state at a button press.
  int32_t drag_x = 0, drag_y = 0;
  int32_t drag_source_rect[4] = {};
  int32_t drag_view_rect[4] = {};
  // Crop rectangle in picture pixels (corner and spans) and the picture size
  // it refers to; source_w/source_h 0 = no crop geometry yet.
  int32_t src_x = 0, src_y = 0, src_span_w = 0, src_span_h = 0;
  int32_t source_w = 0, source_h = 0;
  int32_t hit_zone = 0;
  std::mutex view_lock;  // the crop fields, between the host's thread and the render thread
  int32_t dragging = 0;
  kplat::Window hwnd = kplat::kNoWindow;
  kplat::Window parent = kplat::kNoWindow;
};

// The main view of a two-view preview, whose crop the mouse edits (or null).
extern VideoView* crop_edit_view;

// Creates the view's window in `parent` at (x, y) with the given size and
// its device: 0, VIEW_ERR_WINDOW or VIEW_ERR_D3D. What a failing step made
// stays until destroy_video_view.
int32_t create_view_window(kplat::Window parent, int32_t width, int32_t height, VideoView* view, int32_t x,
                           int32_t y);
// Device, back buffer and offscreen surface for the view's window: 0 or the
// failing call's result.
kplat::HResult create_d3d_device(VideoView* view);
// Shows a picture of view_width x view_height: 0 or the failing call's result.
kplat::HResult present_frame(VideoView* view, const uint8_t* picture);
// Destroys the window and releases the device objects (the object stays).
void destroy_video_view(VideoView* view);
// Destroys the view's window and device, then frees it.
void release_video_view(VideoView* view);

// Gives a view its crop geometry: picture size, corner and spans in picture
// pixels; the view rectangle follows by scaling to the view's size.
void set_view_crop(VideoView* view, int32_t picture_w, int32_t picture_h, int32_t x, int32_t y, int32_t span_w,
                   int32_t span_h);

kplat::LResult view_window_proc(kplat::Window window, uint32_t message, kplat::WParam wparam,
                                kplat::LParam lparam);

}  // namespace kestrova
