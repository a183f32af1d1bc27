// Geometry of the crop editor, free of windows and locks: the nine zones of
// the crop rectangle in view pixels with their cursors, the clamps of a drag,
// the mapping between picture and view pixels, and the words of the crop
// message.
//
// Rectangles are corner and spans: a span is last minus first pixel, so a
// rectangle covers columns left .. left + span_w inclusive.
#pragma once

#include <cstdint>

#include "ui/window.h"

namespace kestrova {

constexpr int32_t CROP_MIN_SIZE = 20;     // smallest span in view pixels while dragging
constexpr int32_t CROP_HIT_MARGIN = 6;    // an edge or corner is hit within this many view pixels
constexpr int32_t CROP_HANDLE_SIZE = 12;  // side of a handle square

// Zones: 0 none, 1 top-left, 2 top, 3 top-right, 4 left, 5 bottom-left,
// 6 bottom, 7 bottom-right, 8 right, 9 inside (moves the whole rectangle).
constexpr int32_t CROP_ZONE_NONE = 0;
constexpr int32_t CROP_ZONE_INSIDE = 9;

struct CropRect {
  int32_t x = 0, y = 0, span_w = 0, span_h = 0;
};

// Changes a drag makes to the rectangle at the press: left, top, span width,
// span height.
struct CropDeltas {
  int32_t left = 0, top = 0, span_w = 0, span_h = 0;
};

struct CropHit {
  int32_t zone = CROP_ZONE_NONE;  // the zone found, or the previous one when none matched
  kplat::CursorId cursor = kplat::CursorId::Arrow;
};

// The cursor shown over a zone (the arrow outside 1..9).
kplat::CursorId crop_zone_cursor(int32_t zone);

// Hit test of a pointer against the view rectangle. The column is decided
// first (left, right, then the middle one's top and bottom handles); the
// inside is tested outside those, so it takes in the rest of the middle
// column. No match keeps `previous_zone` and shows the arrow.
CropHit crop_hit_test(int32_t x, int32_t y, const CropRect& view_rect, int32_t previous_zone);

// The deltas of a drag by (dx, dy) from the press in `zone`, clamped so that
// spans keep CROP_MIN_SIZE where the view allows it and the rectangle stays
// inside the view of view_w x view_h. `current` is the rectangle now (a move
// uses its spans). Returns false for a zone outside 1..9.
bool crop_drag_deltas(int32_t zone, int32_t dx, int32_t dy, const CropRect& at_press, const CropRect& current,
                      int32_t view_w, int32_t view_h, CropDeltas* deltas);

// The rectangle in picture pixels after a drag: the picture rectangle at the
// press plus the view deltas scaled to the picture (truncating).
CropRect map_deltas_to_picture(const CropRect& picture_at_press, const CropDeltas& deltas, int32_t picture_w,
                               int32_t picture_h, int32_t view_w, int32_t view_h);

// A rectangle in picture pixels scaled to the view (truncating).
CropRect picture_rect_to_view(const CropRect& picture_rect, int32_t picture_w, int32_t picture_h, int32_t view_w,
                              int32_t view_h);

// The words of the crop message: x << 16 | y and width << 16 | height, 16 bits each.
uint32_t crop_message_wparam(int32_t x, int32_t y);
uint32_t crop_message_lparam(int32_t width, int32_t height);

}  // namespace kestrova
