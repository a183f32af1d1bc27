#include "crop_geometry.h"

#include <cstdlib>

namespace kestrova {
namespace {

bool near(int32_t value, int32_t target) { return std::abs(value - target) <= CROP_HIT_MARGIN; }

// Left or top edge moved by d: stops at the view's first pixel, then keeps
// the minimum span (the later clamp wins).
int32_t clamp_leading(int32_t d, int32_t start, int32_t span) {
  if (start + d < 0) d = -start;
  if (span - d < CROP_MIN_SIZE) d = span - CROP_MIN_SIZE;
  return d;
}

// Right or bottom edge moved by d: keeps the minimum span, then stops at the
// view's last pixel (the later clamp wins).
int32_t clamp_trailing(int32_t d, int32_t start, int32_t span, int32_t extent) {
  if (span + d < CROP_MIN_SIZE) d = CROP_MIN_SIZE - span;
  if (start + span + d >= extent) d = extent - span - start - 1;
  return d;
}

// The whole rectangle moved by d stays inside the view.
int32_t clamp_move(int32_t d, int32_t start, int32_t span, int32_t extent) {
  if (start + d < 0) d = -start;
  if (start + span + d >= extent) d = extent - span - start - 1;
  return d;
}

}  // namespace

kplat::CursorId crop_zone_cursor(int32_t zone) {
  using kplat::CursorId;
  switch (zone) {
    case 1:
    case 7:
      return CursorId::SizeNwse;
    case 3:
    case 5:
      return CursorId::SizeNesw;
    case 2:
    case 6:
      return CursorId::SizeNs;
    case 4:
    case 8:
      return CursorId::SizeWe;
    case 9:
      return CursorId::Hand;
    default:
      return CursorId::Arrow;
  }
}

CropHit crop_hit_test(int32_t x, int32_t y, const CropRect& r, int32_t previous_zone) {
  const int32_t left = r.x, top = r.y, right = r.x + r.span_w, bottom = r.y + r.span_h;
  const int32_t middle_x = r.x + r.span_w / 2, middle_y = r.y + r.span_h / 2;
  int32_t zone = CROP_ZONE_NONE;
  if (near(x, left)) {
    zone = near(y, top) ? 1 : near(y, middle_y) ? 4 : near(y, bottom) ? 5 : CROP_ZONE_NONE;
  } else if (near(x, right)) {
    zone = near(y, top) ? 3 : near(y, middle_y) ? 8 : near(y, bottom) ? 7 : CROP_ZONE_NONE;
  } else if (near(x, middle_x) && (near(y, top) || near(y, bottom))) {
    zone = near(y, top) ? 2 : 6;
  } else if (left + 7 < x && x < right - 7 && top + 7 < y && y < bottom - 7) {
    // The middle column away from its two handles is inside too: a press
    // on the centre line moves the rectangle.
    zone = CROP_ZONE_INSIDE;
  }
  if (zone == CROP_ZONE_NONE) return {previous_zone, kplat::CursorId::Arrow};
  return {zone, crop_zone_cursor(zone)};
}

bool crop_drag_deltas(int32_t zone, int32_t dx, int32_t dy, const CropRect& p, const CropRect& current,
                      int32_t view_w, int32_t view_h, CropDeltas* deltas) {
  CropDeltas d;
  switch (zone) {
    case 1:
      dx = clamp_leading(dx, p.x, p.span_w);
      dy = clamp_leading(dy, p.y, p.span_h);
      d = {dx, dy, -dx, -dy};
      break;
    case 2:
      dy = clamp_leading(dy, p.y, p.span_h);
      d = {0, dy, 0, -dy};
      break;
    case 3:
      dx = clamp_trailing(dx, p.x, p.span_w, view_w);
      dy = clamp_leading(dy, p.y, p.span_h);
      d = {0, dy, dx, -dy};
      break;
    case 4:
      dx = clamp_leading(dx, p.x, p.span_w);
      d = {dx, 0, -dx, 0};
      break;
    case 5:
      dx = clamp_leading(dx, p.x, p.span_w);
      dy = clamp_trailing(dy, p.y, p.span_h, view_h);
      d = {dx, 0, -dx, dy};
      break;
    case 6:
      dy = clamp_trailing(dy, p.y, p.span_h, view_h);
      d = {0, 0, 0, dy};
      break;
    case 7:
      dx = clamp_trailing(dx, p.x, p.span_w, view_w);
      dy = clamp_trailing(dy, p.y, p.span_h, view_h);
      d = {0, 0, dx, dy};
      break;
    case 8:
      dx = clamp_trailing(dx, p.x, p.span_w, view_w);
      d = {0, 0, dx, 0};
      break;
    case 9:
      dx = clamp_move(dx, p.x, current.span_w, view_w);
      dy = clamp_move(dy, p.y, current.span_h, view_h);
      d = {dx, dy, 0, 0};
      break;
    default:
      return false;
  }
  // A view smaller than the minimum span lets the minimum clamp push an edge
  // past the view's first pixel; the rectangle stays inside the view instead.
  if (p.x + d.left < 0) {
    d.span_w += p.x + d.left;
    d.left = -p.x;
  }
  if (p.y + d.top < 0) {
    d.span_h += p.y + d.top;
    d.top = -p.y;
  }
  if (p.span_w + d.span_w < 0) d.span_w = -p.span_w;
  if (p.span_h + d.span_h < 0) d.span_h = -p.span_h;
  *deltas = d;
  return true;
}

CropRect map_deltas_to_picture(const CropRect& at_press, const CropDeltas& d, int32_t picture_w, int32_t picture_h,
                               int32_t view_w, int32_t view_h) {
  if (view_w <= 0 || view_h <= 0) return at_press;
  return {at_press.x + picture_w * d.left / view_w, at_press.y + picture_h * d.top / view_h,
          at_press.span_w + picture_w * d.span_w / view_w, at_press.span_h + picture_h * d.span_h / view_h};
}

CropRect picture_rect_to_view(const CropRect& r, int32_t picture_w, int32_t picture_h, int32_t view_w,
                              int32_t view_h) {
  if (picture_w <= 0 || picture_h <= 0) return {};
  return {r.x * view_w / picture_w, r.y * view_h / picture_h, r.span_w * view_w / picture_w,
          r.span_h * view_h / picture_h};
}

uint32_t crop_message_wparam(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x & 0xFFFF) << 16) | static_cast<uint32_t>(y & 0xFFFF);
}

uint32_t crop_message_lparam(int32_t width, int32_t height) { return crop_message_wparam(width, height); }

}  // namespace kestrova
