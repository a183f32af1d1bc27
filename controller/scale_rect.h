// Scaling of an item's crop rectangle of a source picture into a rectangle of
// a target picture (both BGRA, 4 bytes per pixel, rows of width * 4 bytes),
// with the resize library's linear interpolation.
#pragma once

#include <cstdint>

#include "fit_rect.h"

namespace kestrova {

// Scales `crop` of `src` (src_width x src_height) into `dst_rect` of `dst`
// (dst_width pixels per row). Pixels of `dst` outside `dst_rect` are left as
// they are. The resize sees only the part of the picture from the crop
// corner to its right and bottom edges, so it never reads outside the
// picture. Returns the resize status; a crop that is empty or does not lie
// inside the picture gives STATUS_BAD_SIZE and writes nothing.
int32_t scale_rect(uint8_t* dst, int32_t dst_width, const Rect& dst_rect, const uint8_t* src, int32_t src_width,
                   int32_t src_height, const Rect& crop, uint8_t* work);

// scale_rect into a dst_width x dst_height picture that is black outside
// the scaled rectangle. Only the bars around `dst_rect` are cleared when the
// resize writes the rectangle whole; otherwise the whole picture is cleared
// and scaled into again, so the result is that of clearing first.
int32_t scale_rect_on_black(uint8_t* dst, int32_t dst_width, int32_t dst_height, const Rect& dst_rect,
                            const uint8_t* src, int32_t src_width, int32_t src_height, const Rect& crop,
                            uint8_t* work);

// Whether `crop` is a non-empty rectangle inside a width x height picture.
bool crop_inside_picture(const Rect& crop, int32_t width, int32_t height);

}  // namespace kestrova
