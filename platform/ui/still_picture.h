// Still pictures (PNG, JPEG, BMP, GIF) decoded from files and drawn stretched
// over a whole 32-bit BGRA picture with bilinear filtering. The files are
// untrusted: only those four kinds reach the decoder, and only within a size
// limit.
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

// The largest picture decoded: its size is read from the file's header and
// a larger one is refused before any pixel is decoded.
constexpr int STILL_PICTURE_MAX_SIDE = 16384;
constexpr int64_t STILL_PICTURE_MAX_PIXELS = 64LL * 1024 * 1024;
// No picture within those limits needs a larger file.
constexpr int64_t STILL_PICTURE_MAX_FILE_BYTES = STILL_PICTURE_MAX_PIXELS * 4 + 1024 * 1024;

enum class StillPictureLoad {
  kDecoded,
  kUnreadable,    // missing, not a regular file, unreadable, or damaged
  kNotSupported,  // not a PNG, JPEG, BMP or GIF file
  kTooLarge,      // beyond the limits above; width and height say its size
};

// Whether the file begins like one of the kinds above (PNG, JPEG, BMP, GIF);
// false when it cannot be read. Opened and read like decode_still_picture.
KPLAT_API bool is_still_picture_file(const std::string& path);

// Decodes the file (a GIF gives its first frame). The file is opened without
// waiting (a FIFO or device is refused, never read) and read once.
KPLAT_API StillPictureLoad decode_still_picture(const std::string& path, StillPicture* picture);

// Draws the picture stretched over the whole destination (width x height,
// rows `stride` bytes apart) without keeping its aspect ratio, bilinear, each
// pixel taking the picture's own colour and alpha.
KPLAT_API void draw_still_picture(const StillPicture& picture, uint8_t* destination, int width,
                                  int height, int stride);

}  // namespace kplat
