// Picture work buffers of the controller: resize scratch space from the resize
// library's size query and aligned allocator, and the byte copy of ring data.
#pragma once

#include <cstdint>

namespace kestrova {

// A resize work buffer for scaling the region (x, y, w, h) of a picture into
// a dst_w x dst_h picture (four channels, linear interpolation); null when
// the size query fails or memory runs out.
uint8_t* make_work_buffer(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dst_w, int32_t dst_h);
// Releases a buffer of make_work_buffer and clears the pointer.
void release_work_buffer(uint8_t*& buffer);
// Frees a picture buffer of std::calloc and puts a zeroed one of `bytes` in
// its place (null for 0 bytes or when memory runs out).
void replace_picture_buffer(uint8_t*& buffer, uint64_t bytes);
// Copies length bytes between buffers that do not overlap.
void copy_picture_bytes(const uint8_t* source, uint8_t* destination, uint64_t length);

}  // namespace kestrova
