// The named padding and column-sum helpers of the super-sampling engines.
#include "resize/super/super.h"
#include "resize/super/super_rows.h"

namespace kresize {

// Values move as raw 4-byte units, so float and integer sums both fit. With n = 3, left = 2 and
// right = 1, a b c becomes a a a b c c; the row needs room for all left + n + right entries, and n
// must be at least 1.
void super_pad_row_c1(void* row, int32_t n, int32_t left, int32_t right) {
  super::pad_row(static_cast<uint32_t*>(row), n, left, right, 1, 1);
}
void super_pad_row_c4(void* row, int32_t n, int32_t left, int32_t right) {
  super::pad_row(static_cast<uint32_t*>(row), n, left, right, 4, 4);
}
// At a stride of 4 only three values per entry are moved, and the fourth keeps whatever the row
// held there.
void super_pad_row_c3(void* row, int32_t n, int32_t left, int32_t right, int32_t pixelStride) {
  super::pad_row(static_cast<uint32_t*>(row), n, left, right, pixelStride == 4 ? 4 : 3, 3);
}

// S has to match BlockSum<T>, the type column_sums writes through out. In the c3 form at a stride
// of 4, every fourth value of out stays unwritten.
#define KRESIZE_COLSUM(type, T, S)                                                           \
  void super_colsum_##type##_c1(const T* src, int32_t srcStep, int32_t width, int32_t rows,  \
                                S* out) {                                                    \
    super::column_sums(src, srcStep, width, rows, out, 1, 1);                                \
  }                                                                                          \
  void super_colsum_##type##_c4(const T* src, int32_t srcStep, int32_t width, int32_t rows,  \
                                S* out) {                                                    \
    super::column_sums(src, srcStep, width, rows, out, 4, 4);                                \
  }                                                                                          \
  void super_colsum_##type##_c3(const T* src, int32_t srcStep, int32_t width, int32_t rows,  \
                                S* out, int32_t pixelStride) {                               \
    super::column_sums(src, srcStep, width, rows, out, 3, pixelStride == 4 ? 4 : 3);         \
  }

// Unsigned 16-bit sums fit up to 65537 rows, as 65537 * 65535 = 2^32 - 1.
KRESIZE_COLSUM(8u, uint8_t, uint32_t)
KRESIZE_COLSUM(16u, uint16_t, uint32_t)
KRESIZE_COLSUM(16s, int16_t, int32_t)
KRESIZE_COLSUM(32f, float, float)

}  // namespace kresize
