#include "work_buffers.h"

#include <cstring>
#include <limits>

#if __has_include("resize/resize.h")
#include "resize/resize.h"
#define KESTROVA_HAVE_RESIZE 1
#endif

namespace kestrova {

uint8_t* make_work_buffer(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dst_w, int32_t dst_h) {
#ifdef KESTROVA_HAVE_RESIZE
  int32_t size = 0;
  const int32_t status = kresize::resize_buffer_size_dispatch({x, y, w, h}, {0, 0, dst_w, dst_h}, 4,
                                                              kresize::INTERP_LINEAR, &size);
  if (status < 0 || size <= 0) return nullptr;
  return static_cast<uint8_t*>(kresize::aligned_malloc(size));
#else
  (void)x, (void)y, (void)w, (void)h, (void)dst_w, (void)dst_h;
  return nullptr;
#endif
}

void release_work_buffer(uint8_t*& buffer) {
#ifdef KESTROVA_HAVE_RESIZE
  kresize::aligned_free(buffer);
#endif
  buffer = nullptr;
}

void copy_picture_bytes(const uint8_t* source, uint8_t* destination, uint64_t length) {
  if (!source || !destination || length == 0) return;
#ifdef KESTROVA_HAVE_RESIZE
  if (length <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    kresize::byte_copy_dispatch(source, destination, static_cast<int32_t>(length));
    return;
  }
#endif
  std::memcpy(destination, source, length);
}

}  // namespace kestrova
