// The preview player: set-up, the playback tick and the render thread.
//
// A preview plays the host's item list as one stream, ten ticks a second.
// Each tick moves 100 ms of PCM to the audio renderer and the picture of
// that instant into `source_frame`, then asks the render thread for a pass,
// which fits, scales and shows it in the view windows. The ticks run on the
// host's thread that called the set-up (from the audio renderer's window and
// timer); the render thread only draws.
//
// Locks, always taken in this order: `state_lock` (tick, seek, crop setter,
// snapshot, abort), `render_lock` (one render pass; the tick while it
// changes the item), `frame_lock` (`source_frame` and the current item's crop
// between the tick or crop setter and the render pass).
#pragma once

#include <cstdint>

#include <kestrova/kestrova.h>

#include "converter.h"

namespace kestrova {

// Sets up the preview on `converter` (new and made global by the caller) and
// runs its first tick: 0, RENDER_ERR_NO_ITEMS, RENDER_ERR_MEMORY (renderer),
// RENDER_ERR_FRAME_MEMORY (views and buffers), RENDER_ERR_WINDOW,
// RENDER_ERR_GRAPHICS (drawing device). A null `items` counts as no items. After
// a failure the converter is left not running until its reset.
int32_t prepare_render(ConverterObj* converter, SourceItem* items, int32_t item_count, WindowHandle main_parent,
                       int32_t main_width, int32_t main_height, WindowHandle result_parent, int32_t result_width,
                       int32_t result_height);

// One step of playback: 0, or -1 when the end of the list was reached or the
// item's decoder was found stuck (killed, logged once).
int32_t render_tick(ConverterObj* converter);

// Opens the current item: starts its decoder channel (open_item_channel) and
// sizes the item's picture buffers for the views. Returns the start's result.
int32_t open_preview_item(ConverterObj& converter);

// Asks the render thread for a pass, unless it is busy or has been told to
// end (the request only moves the command from idle).
void request_render_pass(ConverterObj* converter);

// The render thread: one pass per request until the command reads -1.
int32_t render_thread_entry(ConverterObj* converter);
// One pass: builds the main (and result) picture and presents it.
void render_pass(ConverterObj* converter);

// The main view's size for a picture of w x h in an area of mw x mh (the
// picture's aspect, each side at least 1 pixel).
void fit_main_view(int32_t w, int32_t h, int32_t mw, int32_t mh, int32_t* out_w, int32_t* out_h);

// The conversion preview: a view in the host's window with the preview
// picture and its work buffer (conversions with a preview parent).
void create_conversion_view(ConverterObj* converter);
// Scales the conversion's output picture to the preview and shows it.
void present_conversion_preview(ConverterObj* converter);

}  // namespace kestrova
