// The crop rectangle drawn over a BGRA picture: a dashed border whose two
// colours swap with the phase, and eight square handles. Everything is
// clipped to the picture, so a rectangle or handle that reaches past an edge
// never writes outside it.
#pragma once

#include <cstdint>

namespace kestrova {

// Border of the rectangle with left column l, top row t and spans sw x sh in
// a picture of width x height (rows of width x 4 bytes), then the handles.
// Phase 0 draws the dashes white on black, any other phase black on white.
void draw_crop_overlay(uint8_t* picture, int32_t width, int32_t height, int32_t l, int32_t t, int32_t sw,
                       int32_t sh, int32_t phase);

// A 12 x 12 handle with its top-left corner at (x, y): black first and last
// rows and columns of the visible part, white inside.
void draw_crop_handle(uint8_t* picture, int32_t width, int32_t height, int32_t x, int32_t y);

}  // namespace kestrova
