// The render thread: builds the preview's pictures from `source_frame` and
// shows them in the view windows.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "crop_editor.h"
#include "effect_chain.h"
#include "fit_rect.h"
#include "render.h"
#include "scale_rect.h"
#include "video_view.h"

namespace kestrova {

namespace {

constexpr auto kCommandPoll = std::chrono::milliseconds(10);
constexpr int32_t kAntsPhaseLimit = 1000;

void clear_picture(uint8_t* picture, int32_t w, int32_t h) {
  if (picture && w > 0 && h > 0) std::memset(picture, 0, static_cast<size_t>(w) * h * 4);
}

bool view_has_crop_geometry(VideoView* view) {
  if (!view) return false;
  std::lock_guard guard(view->view_lock);
  return view->source_w > 0 && view->source_h > 0;
}

// The crop overlay of the main view's picture: the blinking border swaps
// its colours in one pass out of four.
void advance_crop_overlay(ConverterObj& c, const SourceItem& item) {
  if (c.ants_phase > kAntsPhaseLimit) c.ants_phase = 0;
  if (item.disable_video != 0 || item.media_info.has_video != 1 || !view_has_crop_geometry(c.main_view)) return;
  c.ants_phase += 1;
  draw_view_crop_overlay(c.main_view, c.output_frame, c.main_w, c.main_h, c.ants_phase % 4);
}

// Two views: the whole picture in the main view, the cropped, fitted picture
// with effects in the result view.
void render_two_views(ConverterObj& c, const SourceItem& item) {
  clear_picture(c.result_frame, c.result_w, c.result_h);
  const int32_t w = item.media_info.width;
  const int32_t h = item.media_info.height;
  if (item.disable_video == 0 && c.source_frame && w > 0 && h > 0) {
    int64_t fw, fh;
    if (int64_t{w} * c.main_h > int64_t{h} * c.main_w) {
      fw = c.main_w;
      fh = int64_t{h} * c.main_w / w;
    } else {
      fw = int64_t{w} * c.main_h / h;
      fh = c.main_h;
    }
    fw = std::min<int64_t>(fw, c.main_w);
    fh = std::min<int64_t>(fh, c.main_h);
    const Rect whole_view{static_cast<int32_t>((c.main_w - fw) >> 1), static_cast<int32_t>((c.main_h - fh) >> 1),
                          static_cast<int32_t>(fw), static_cast<int32_t>(fh)};
    {
      std::lock_guard frame(c.frame_lock);
      scale_rect(c.output_frame, c.main_w, whole_view, c.source_frame, w, h, Rect{0, 0, w, h}, c.preview_work);
    }
    {
      // The crop changes under the frame lock (set_crop).
      std::lock_guard frame(c.frame_lock);
      fit_item_rectangle(item, c.result_w, c.result_h, c.fit_rect);
      // The result view scales the crop less its last column and row.
      const Rect crop{item.crop_x, item.crop_y, item.crop_w - 1, item.crop_h - 1};
      if (c.result_frame)
        scale_rect(c.result_frame, c.result_w, c.fit_rect, c.source_frame, w, h, crop, c.crop_work);
    }
    if (c.result_frame) apply_effects(&c, c.result_frame, c.result_w, c.result_h);
  }
  advance_crop_overlay(c, item);
  present_frame(c.main_view, c.output_frame);
  present_frame(c.result_view, c.result_frame);
}

// One view: the cropped, fitted picture with effects.
void render_one_view(ConverterObj& c, const SourceItem& item) {
  const int32_t w = item.media_info.width;
  const int32_t h = item.media_info.height;
  if (item.disable_video == 0 && c.source_frame && w > 0 && h > 0) {
    {
      std::lock_guard frame(c.frame_lock);
      fit_item_rectangle(item, c.main_w, c.main_h, c.fit_rect);
      scale_rect(c.output_frame, c.main_w, c.fit_rect, c.source_frame, w, h,
                 Rect{item.crop_x, item.crop_y, item.crop_w, item.crop_h}, c.crop_work);
    }
    apply_effects(&c, c.output_frame, c.main_w, c.main_h);
  }
  present_frame(c.main_view, c.output_frame);
}

}  // namespace

void render_pass(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (!c.items || c.item_index < 0 || c.item_index >= c.item_count) return;
  const SourceItem& item = c.items[c.item_index];
  clear_picture(c.output_frame, c.main_w, c.main_h);
  if (c.result_view)
    render_two_views(c, item);
  else
    render_one_view(c, item);
}

int32_t render_thread_entry(ConverterObj* converter) {
  ConverterObj& c = *converter;
  for (;;) {
    const int32_t command = c.render_command.load();
    if (command == -1) return 0;
    if (command != 1) {
      std::this_thread::sleep_for(kCommandPoll);
      continue;
    }
    std::lock_guard render(c.render_lock);
    // Only a pending request is taken: an end command set meanwhile stays.
    int32_t pending = 1;
    if (!c.render_command.compare_exchange_strong(pending, 0)) continue;
    // A request made during the pass stays: the picture the tick read
    // meanwhile may be newer than the one this pass showed.
    render_pass(converter);
  }
}

}  // namespace kestrova
