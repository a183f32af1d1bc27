/*
 * Scales a crop of one picture into a rectangle of another, both with 4 bytes per pixel and rows
 * packed without padding. The plain form checks the geometry and passes shifted pointers to the
 * resize. The form on black zeroes the surroundings, calls the plain form, and on failure zeroes
 * the whole picture and tries once more.
 */
#include "scale_rect.h"

#include <algorithm>
#include <cstring>

#include "resize/resize.h"

namespace kestrova {

// The sums are made in 64 bits so that a large x + w cannot wrap round and pass. Requiring
// positive sizes also keeps the scale factors from dividing by zero.
bool crop_inside_picture(const Rect& crop, int32_t width, int32_t height) {
  return crop.w > 0 && crop.h > 0 && crop.x >= 0 && crop.y >= 0 && int64_t{crop.x} + crop.w <= width &&
         int64_t{crop.y} + crop.h <= height;
}

int32_t scale_rect(uint8_t* dst, int32_t dst_width, const Rect& dst_rect, const uint8_t* src, int32_t src_width,
                   int32_t src_height, const Rect& crop, uint8_t* work) {
  if (!dst || !src || !work) return kresize::STATUS_NULL_POINTER;
  if (!crop_inside_picture(crop, src_width, src_height) || dst_rect.w <= 0 || dst_rect.h <= 0 ||
      dst_rect.x < 0 || dst_rect.y < 0 || int64_t{dst_rect.x} + dst_rect.w > dst_width ||
      int64_t{src_width} * 4 > INT32_MAX || int64_t{dst_width} * 4 > INT32_MAX)
    return kresize::STATUS_BAD_SIZE;
  // The check above keeps both steps within int32_t, which the resize call casts them to: the
  // widest picture is 536870911 pixels.
  const int64_t src_step = int64_t{src_width} * 4;
  const int64_t dst_step = int64_t{dst_width} * 4;
  // For a crop at (10, 2) in a picture 100 wide, the corner lies 2 * 400 + 40 = 840 bytes in.
  const uint8_t* corner = src + crop.y * src_step + int64_t{crop.x} * 4;
  uint8_t* target = dst + dst_rect.y * dst_step + int64_t{dst_rect.x} * 4;
  // The source handed to the resize starts at the crop corner and ends at the
  // picture's edges: its reads past the crop stay inside the picture.
  const int32_t visible_w = src_width - crop.x;
  const int32_t visible_h = src_height - crop.y;
  return kresize::resize_8u_c4_dispatch(
      corner, visible_w, visible_h, static_cast<int32_t>(src_step), kresize::ResizeRect{0, 0, crop.w, crop.h}, target,
      static_cast<int32_t>(dst_step), kresize::ResizeRect{0, 0, dst_rect.w, dst_rect.h},
      static_cast<double>(dst_rect.w) / crop.w, static_cast<double>(dst_rect.h) / crop.h, 0.0, 0.0,
      kresize::INTERP_LINEAR, work);
}

namespace {

// Clears the pixels of a width x height picture outside `keep` (clamped to
// the picture).
void clear_outside(uint8_t* picture, int32_t width, int32_t height, const Rect& keep) {
  const int64_t step = int64_t{width} * 4;
  const int32_t x0 = std::clamp(keep.x, 0, width);
  const int32_t y0 = std::clamp(keep.y, 0, height);
  // The lower bound x0 keeps the cleared widths from going negative: in a picture 100 wide, a
  // rectangle at x = 120 gives x0 = x1 = 100, so its rows are cleared whole.
  const auto x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{keep.x} + keep.w, x0, width));
  const auto y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{keep.y} + keep.h, y0, height));
  std::memset(picture, 0, static_cast<size_t>(y0 * step));
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = picture + y * step;
    std::memset(row, 0, static_cast<size_t>(x0) * 4);
    std::memset(row + int64_t{x1} * 4, 0, static_cast<size_t>(width - x1) * 4);
  }
  std::memset(picture + y1 * step, 0, static_cast<size_t>((height - y1) * step));
}

}  // namespace

int32_t scale_rect_on_black(uint8_t* dst, int32_t dst_width, int32_t dst_height, const Rect& dst_rect,
                            const uint8_t* src, int32_t src_width, int32_t src_height, const Rect& crop,
                            uint8_t* work) {
  // Sizes of zero or less get this status too, and must stop here because clear_outside clamps
  // between 0 and the size.
  if (!dst || dst_width <= 0 || dst_height <= 0) return kresize::STATUS_NULL_POINTER;
  // The rectangle itself is left uncleared, since a successful resize writes it.
  clear_outside(dst, dst_width, dst_height, dst_rect);
  const int32_t status = scale_rect(dst, dst_width, dst_rect, src, src_width, src_height, crop, work);
  if (status == kresize::STATUS_OK) return status;
  // The rectangle may not have been written whole: clear all of it first.
  std::memset(dst, 0, static_cast<size_t>(int64_t{dst_width} * 4 * dst_height));
  // Bad geometry fails again here before writing, which leaves the picture black and returns the
  // error.
  return scale_rect(dst, dst_width, dst_rect, src, src_width, src_height, crop, work);
}

}  // namespace kestrova
