// Snapshots of the current picture: the current item's picture at its own
// resolution, cropped, with the item's effects, for the host as a buffer or
// as a BMP file.
#pragma once

#include <cstdint>

namespace kestrova {

// Takes a snapshot of the global converter into the process's snapshot
// buffer (valid until the next snapshot, whatever happens to the converter
// meanwhile): 0, or -1 without a current picture, with a crop that does not
// lie inside the picture, or when the buffer cannot be allocated. `rgba`
// swaps the bytes of each pixel to R, G, B, A. Any thread may call it while
// another runs, resets or replaces the converter.
int32_t snapshot_frame(uint8_t** pixels, int32_t* width, int32_t* height, int32_t* stride, int32_t* reserved,
                       bool rgba);

// Takes a snapshot and writes it as a 32-bit BMP file: 0, or -1 for a path
// that is empty or not valid text, a file that a job of this or another
// process writes or reads (logged), a failed snapshot or a failed write (a
// previous file at the path is then kept).
int32_t snapshot_to_bmp(const char16_t* path);

}  // namespace kestrova
