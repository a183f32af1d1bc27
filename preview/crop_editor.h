// The crop editor: the one crop setter of the preview (the host's calls and
// the mouse both end in it), and the mouse editing of the crop rectangle in
// the main view of a two-view preview.
#pragma once

#include <cstdint>

#include "converter.h"
#include "ui/window.h"

namespace kestrova {

struct VideoView;

// Stores a crop for the current item of the global converter: 0, or -1 for a
// negative corner, a corner outside the picture or an empty size, and with
// nothing stored when no preview or conversion of items runs (a conversion's
// items from the end of its set-up on). The size is cut to the picture. A
// running conversion makes its next picture with the new crop. A change
// from the host also moves the main view's rectangle; a change from the
// mouse is posted to the notify window; a preview's views are redrawn at
// once. `*callback` gets the crop callback to call after a stored change:
// the caller calls it once it holds none of the converter's locks, so that
// the host may take snapshots from it (the snapshot store's lock comes
// before the state lock).
int32_t set_crop(int32_t x, int32_t y, int32_t width, int32_t height, int32_t from_mouse, PlainCallback* callback);

// Handles a mouse message of crop_edit_view's window (moves, presses,
// releases and leaving). The caller passes every message on to the default
// handling afterwards, and calls the returned crop callback (null when the
// crop did not change) once it holds no lock of the converter.
PlainCallback handle_crop_mouse(VideoView* view, uint32_t message, kplat::LParam lparam);

// The editor's steps, for the view at the pointer's view coordinates.
void begin_crop_drag(VideoView* view, int32_t x, int32_t y);
PlainCallback track_crop_mouse(VideoView* view, int32_t x, int32_t y);

// Draws the main view's rectangle over the picture of the main view (under
// the view's lock) with the converter's current border phase.
void draw_view_crop_overlay(VideoView* view, uint8_t* picture, int32_t width, int32_t height, int32_t phase);

}  // namespace kestrova
