// The picture side of a snapshot, free of the converter: which part of the
// picture a crop gives, copying it out, the byte order the host asks for,
// and the 32-bit top-down BMP file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrova {

constexpr int32_t BMP_HEADER_SIZE = 54;

struct SnapshotRegion {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The region a snapshot copies for a crop of a picture_w x picture_h
// picture: the crop itself, at its own size down to a single pixel, as the
// preview and the conversion show it. False (nothing to copy) when the crop
// is empty or not inside the picture.
bool snapshot_region(int32_t crop_x, int32_t crop_y, int32_t crop_w, int32_t crop_h, int32_t picture_w,
                     int32_t picture_h, SnapshotRegion* region);

// Copies the region's rows of a BGRA picture whose rows are picture_w x 4
// bytes into `destination` (region.width x region.height x 4 bytes, rows
// without padding).
void copy_snapshot_region(const uint8_t* picture, int32_t picture_w, const SnapshotRegion& region,
                          uint8_t* destination);

// Swaps bytes 0 and 2 of each pixel: BGRA becomes RGBA and back.
void swap_red_blue(uint8_t* pixels, int32_t width, int32_t height);

// The 54-byte header of a width x height 32-bit BMP with rows top-down.
std::array<uint8_t, BMP_HEADER_SIZE> bmp_header(int32_t width, int32_t height);

// Host text of a path (UTF-16, NUL-terminated) as UTF-8. False for a null or
// empty path, an unpaired surrogate or text without a terminator within the
// longest path the host can pass.
bool wide_path_to_utf8(const char16_t* path, std::string* utf8);

// Writes the header and the BGRA rows to a temporary file beside `path`
// (created without following links), then renames it over `path`, so a
// failed write leaves any previous file as it was. False when anything
// failed; no temporary file is left then.
bool write_bmp_file(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height);

}  // namespace kestrova
