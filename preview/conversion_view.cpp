// The conversion preview: a view in the host's preview window that shows the
// conversion's output pictures scaled to the view.
#include <cstdlib>
#include <new>

#include "render.h"
#include "scale_rect.h"
#include "video_view.h"
#include "work_buffers.h"

namespace kestrova {

void create_conversion_view(ConverterObj* converter) {
  ConverterObj& c = *converter;
  c.main_view = new (std::nothrow) VideoView;
  if (!c.main_view) return;
  // A view that cannot be made shows nothing; the conversion goes on.
  create_view_window(c.host_window, c.main_w, c.main_h, c.main_view, 0, 0);
  if (c.main_w <= 0 || c.main_h <= 0) return;
  c.preview_frame = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(c.main_w) * c.main_h * 4, 1));
  release_work_buffer(c.preview_work);
  c.preview_work = make_work_buffer(0, 0, c.params.width, c.params.height, c.main_w, c.main_h);
}

void present_conversion_preview(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (!c.main_view || !c.preview_frame || !c.preview_work || !c.output_frame) return;
  const int32_t out_w = c.params.width;
  const int32_t out_h = c.params.height;
  scale_rect(c.preview_frame, c.main_w, Rect{0, 0, c.main_w, c.main_h}, c.output_frame, out_w, out_h,
             Rect{0, 0, out_w, out_h}, c.preview_work);
  present_frame(c.main_view, c.preview_frame);
}

}  // namespace kestrova
