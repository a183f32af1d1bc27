// Still pictures (PNG, JPEG, BMP, GIF) decoded from files and drawn stretched
// over a whole 32-bit BGRA picture with bilinear filtering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../kernel/kernel.h"

namespace kplat {

// Starts the picture decoder once per process; safe to call from several
// threads at once. Decoding fails until it has run.
KPLAT_API bool still_picture_startup();

struct StillPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // width * 4 bytes per row, top row first
};

// Decodes the file (a GIF gives its first frame). False for a missing,
// unreadable or unknown file.
KPLAT_API bool decode_still_picture(const std::string& path, StillPicture* picture);

// Draws the picture stretched over the whole destination (width x height,
// rows `stride` bytes apart) without keeping its aspect ratio, bilinear, each
// pixel taking the picture's own colour and alpha.
KPLAT_API void draw_still_picture(const StillPicture& picture, uint8_t* destination, int width,
                                  int height, int stride);

}  // namespace kplat
