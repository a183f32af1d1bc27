// The preview player as the controller reaches it (preview_player.h),
// registered when the preview library is loaded.
#include <cstdlib>

#include "audio_render.h"
#include "converter.h"
#include "preview_controls.h"
#include "preview_player.h"
#include "render.h"
#include "video_view.h"
#include "work_buffers.h"

namespace kestrova {
namespace {

// Holds no state of its own: everything lives in the converter passed in, so one constant instance
// serves every call.
class LinkedPreviewPlayer final : public PreviewPlayer {
 public:
  void release(ConverterObj& c) const override {
    if (c.audio_render) {
      close_audio_render(c.audio_render);
      // Cleared only if it still points to this converter's renderer; the comparison needs the
      // pointer, so the field is nulled last.
      if (global_audio_render == c.audio_render) global_audio_render = nullptr;
      c.audio_render = nullptr;
    }
    for (VideoView** view : {&c.main_view, &c.result_view}) {
      if (!*view) continue;
      // The crop editor's pointer is dropped before the view it refers to is released.
      if (crop_edit_view == *view) crop_edit_view = nullptr;
      release_video_view(*view);
      *view = nullptr;
    }
    std::free(c.preview_frame);
    c.preview_frame = nullptr;
    std::free(c.result_frame);
    c.result_frame = nullptr;
    release_work_buffer(c.preview_work);
  }
  // Qualified because the member of the same name would otherwise hide the free function.
  void stop_pause_timer(ConverterObj& c) const override { kestrova::stop_pause_timer(&c); }
  int32_t abort(ConverterObj& c) const override { return abort_preview(&c); }
  void create_conversion_view(ConverterObj& c) const override { kestrova::create_conversion_view(&c); }
  void present_conversion_view(ConverterObj& c) const override { present_conversion_preview(&c); }
};

const LinkedPreviewPlayer linked_player;
// The comma expression makes registration run as this constant is initialised, after linked_player
// above it.
[[maybe_unused]] const bool player_registered = (register_preview_player(&linked_player), true);

}  // namespace
}  // namespace kestrova
