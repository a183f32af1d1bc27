/*
 * Allocates, frees and copies picture memory under two separate schemes: resize work buffers come
 * from the resize library's aligned allocator and picture buffers from the C heap, so each must go
 * back through its own function here.
 */
#include "work_buffers.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "resize/resize.h"

namespace kestrova {

uint8_t* make_work_buffer(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dst_w, int32_t dst_h) {
  int32_t size = 0;
  const int32_t status = kresize::resize_buffer_size_dispatch({x, y, w, h}, {0, 0, dst_w, dst_h}, 4,
                                                              kresize::INTERP_LINEAR, &size);
  if (status < 0 || size <= 0) return nullptr;
  return static_cast<uint8_t*>(kresize::aligned_malloc(size));
}

void release_work_buffer(uint8_t*& buffer) {
  kresize::aligned_free(buffer);
  buffer = nullptr;
}

void replace_picture_buffer(uint8_t*& buffer, uint64_t bytes) {
  // The old buffer goes first, so both never take up memory at once; its contents are lost even
  // when the new allocation fails.
  std::free(buffer);
  buffer = bytes ? static_cast<uint8_t*>(std::calloc(1, bytes)) : nullptr;
}

void copy_picture_bytes(const uint8_t* source, uint8_t* destination, uint64_t length) {
  if (!source || !destination || length == 0) return;
  // The dispatched copy takes a signed 32-bit length; from 2147483648 bytes on, memcpy does the
  // whole copy.
  if (length <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    kresize::byte_copy_dispatch(source, destination, static_cast<int32_t>(length));
    return;
  }
  std::memcpy(destination, source, length);
}

}  // namespace kestrova
