#include "crop_editor.h"

#include <algorithm>
#include <mutex>

#include <kestrova/kestrova.h>

#include "converter.h"
#include "crop_geometry.h"
#include "crop_overlay.h"
#include "render.h"
#include "video_view.h"

namespace kestrova {
namespace {

bool has_geometry(const VideoView& view) { return view.source_w > 0 && view.source_h > 0; }

CropRect view_rect(const VideoView& v) { return {v.view_left, v.view_top, v.view_span_w, v.view_span_h}; }

void show_cursor(kplat::CursorId cursor) { kplat::set_cursor(kplat::load_cursor(cursor)); }

// Applies the deltas of a drag to the rectangle at the press, keeps it
// inside the picture, moves the view rectangle along and stores the crop;
// returns the crop callback to call (set_crop).
PlainCallback map_crop_to_source(VideoView* view, const CropDeltas& deltas) {
  CropRect picture;
  {
    std::lock_guard guard(view->view_lock);
    const CropRect at_press{view->drag_source_rect[0], view->drag_source_rect[1], view->drag_source_rect[2],
                            view->drag_source_rect[3]};
    picture = map_deltas_to_picture(at_press, deltas, view->source_w, view->source_h, view->view_width,
                                    view->view_height);
    // Truncation may reach one picture pixel past an edge; the crop and the
    // rectangle drawn from it stay inside the picture.
    picture.x = std::clamp(picture.x, 0, view->source_w - 1);
    picture.y = std::clamp(picture.y, 0, view->source_h - 1);
    picture.span_w = std::clamp(picture.span_w, 0, view->source_w - 1 - picture.x);
    picture.span_h = std::clamp(picture.span_h, 0, view->source_h - 1 - picture.y);
    view->src_x = picture.x;
    view->src_y = picture.y;
    view->src_span_w = picture.span_w;
    view->src_span_h = picture.span_h;
    const CropRect shown =
        picture_rect_to_view(picture, view->source_w, view->source_h, view->view_width, view->view_height);
    view->view_left = shown.x;
    view->view_top = shown.y;
    view->view_span_w = shown.span_w;
    view->view_span_h = shown.span_h;
  }
  PlainCallback callback = nullptr;
  set_crop(picture.x, picture.y, picture.span_w + 1, picture.span_h + 1, 1, &callback);
  return callback;
}

}  // namespace

int32_t set_crop(int32_t x, int32_t y, int32_t width, int32_t height, int32_t from_mouse, PlainCallback* callback) {
  *callback = nullptr;
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  ConverterObj* converter = global.get();
  if (!converter) return -1;
  ConverterObj& c = *converter;
  {
    // Held from the check of the running preview or conversion on: a reset
    // on another thread waits for the change instead of freeing the items or
    // views under it; a conversion's loop replaces the item's decoder under
    // it and reads the crop under the frame lock.
    std::lock_guard state(c.state_lock);
    // Without a running preview or conversion there is no item to crop.
    if (c.stopped.load() == 1) return -1;
    const bool converting = c.run_mode == RUN_MODE_CONVERSION;
    if (!converting && c.run_mode != RUN_MODE_PREVIEW) return -1;
    // A conversion's items are its own from the end of its set-up on (a
    // picture sequence never makes them so: it has no crop).
    if (converting && c.conversion_items_ready.load() == 0) return -1;
    if (!c.items || c.item_index < 0 || c.item_index >= c.item_count) return -1;
    SourceItem& item = c.items[c.item_index];
    const int32_t picture_w = item.media_info.width;
    const int32_t picture_h = item.media_info.height;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x >= picture_w || y >= picture_h) return -1;
    width = std::min(width, picture_w - x);
    height = std::min(height, picture_h - y);
    {
      std::lock_guard frame(c.frame_lock);
      item.crop_x = x;
      item.crop_y = y;
      item.crop_w = width;
      item.crop_h = height;
    }
    if (c.result_view && c.main_view && !from_mouse)
      set_view_crop(c.main_view, picture_w, picture_h, x, y, width - 1, height - 1);
    // The views show the change at once, also when no tick draws them any
    // more (the preview past the end of its list).
    if (c.run_mode == RUN_MODE_PREVIEW) request_render_pass(&c);
    *callback = c.crop_callback.load();
  }
  if (from_mouse && c.notify_window)
    kplat::post_message(c.notify_window, MSG_CROP_CHANGED, crop_message_wparam(x, y),
                        crop_message_lparam(width, height));
  return 0;
}

void begin_crop_drag(VideoView* view, int32_t x, int32_t y) {
  std::lock_guard guard(view->view_lock);
  view->drag_x = x;
  view->drag_y = y;
  view->drag_source_rect[0] = view->src_x;
  view->drag_source_rect[1] = view->src_y;
  view->drag_source_rect[2] = view->src_span_w;
  view->drag_source_rect[3] = view->src_span_h;
  view->drag_view_rect[0] = view->view_left;
  view->drag_view_rect[1] = view->view_top;
  view->drag_view_rect[2] = view->view_span_w;
  view->drag_view_rect[3] = view->view_span_h;
}

PlainCallback track_crop_mouse(VideoView* view, int32_t x, int32_t y) {
  CropDeltas deltas;
  {
    std::lock_guard guard(view->view_lock);
    if (!view->dragging) {
      const CropHit hit = crop_hit_test(x, y, view_rect(*view), view->hit_zone);
      view->hit_zone = hit.zone;
      show_cursor(hit.cursor);
      return nullptr;
    }
    const CropRect at_press{view->drag_view_rect[0], view->drag_view_rect[1], view->drag_view_rect[2],
                            view->drag_view_rect[3]};
    if (!crop_drag_deltas(view->hit_zone, x - view->drag_x, y - view->drag_y, at_press, view_rect(*view),
                          view->view_width, view->view_height, &deltas))
      return nullptr;
  }
  return map_crop_to_source(view, deltas);
}

PlainCallback handle_crop_mouse(VideoView* view, uint32_t message, kplat::LParam lparam) {
  if (!view) return nullptr;
  {
    // Until the view has a geometry there is no rectangle to edit.
    std::lock_guard guard(view->view_lock);
    if (!has_geometry(*view)) return nullptr;
  }
  const int32_t x = kplat::point_x(lparam);
  const int32_t y = kplat::point_y(lparam);
  switch (message) {
    case kplat::kMsgMouseMove:
      return track_crop_mouse(view, x, y);
    case kplat::kMsgLButtonDown:
    case kplat::kMsgRButtonDown:
      {
        std::lock_guard guard(view->view_lock);
        view->dragging = 1;
      }
      begin_crop_drag(view, x, y);
      kplat::track_mouse_leave(view->hwnd);
      break;
    case kplat::kMsgLButtonUp:
    case kplat::kMsgRButtonUp:
      {
        std::lock_guard guard(view->view_lock);
        view->dragging = 0;
      }
      return track_crop_mouse(view, x, y);
    case kplat::kMsgNcMouseLeave:
    case kplat::kMsgMouseLeave: {
      // A leave message carries no pointer position: the drag ends without
      // a hit test.
      std::lock_guard guard(view->view_lock);
      view->dragging = 0;
      break;
    }
    default:
      break;
  }
  return nullptr;
}

void draw_view_crop_overlay(VideoView* view, uint8_t* picture, int32_t width, int32_t height, int32_t phase) {
  if (!view || !picture) return;
  std::lock_guard guard(view->view_lock);
  if (!has_geometry(*view)) return;
  draw_crop_overlay(picture, width, height, view->view_left, view->view_top, view->view_span_w, view->view_span_h,
                    phase);
}

}  // namespace kestrova
