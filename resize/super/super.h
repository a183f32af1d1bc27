// Super-sampling (area average) engines of the resize library.
//
// Every destination pixel is the mean of the source area it covers; source
// pixels cut by the area's border count with their covered part. The engines
// take all state as arguments, allocate nothing, report nothing and use only
// the caller's 16-byte aligned work buffer as one accumulation row. Row steps
// are in bytes and may be negative.
//
// Every named engine takes one SuperArgs: src (first source pixel read), dst
// (window origin), srcStep, dstStep, srcSpan (pixels read per source row),
// dstWidth, dstHeight, topEdge, bottomEdge, leftEdge, rightEdge (window
// rows/columns outside the picture, replicated from its edge), xFraction,
// yFraction (fractional engines only: coverage of window column/row 0),
// xRatio, yRatio (source pixels per destination pixel, >= 1), areaFactor
// (scale of the sums), pixelStride (three-channel engines only: 3 or 4),
// buffer.
#pragma once

#include <cstdint>

#include "resize/cpu_level.h"

namespace kresize {

// What an engine works on (the fields above, in that order). The integer
// engines ignore the fractions, all but the three-channel ones pixelStride.
template <class T>
struct SuperArgs {
  const T* src;
  T* dst;
  int32_t srcStep, dstStep, srcSpan;
  int32_t dstWidth, dstHeight;
  int32_t topEdge, bottomEdge, leftEdge, rightEdge;
  double xFraction, yFraction;
  double xRatio, yRatio;
  double areaFactor;
  int32_t pixelStride;
  void* buffer;
};

#define KRESIZE_SUPER_FRACTIONAL(name, T) void name(const SuperArgs<T>& a);
#define KRESIZE_SUPER_FRACTIONAL_C3(name, T) void name(const SuperArgs<T>& a);
#define KRESIZE_SUPER_INTEGER(name, T) void name(const SuperArgs<T>& a);
#define KRESIZE_SUPER_INTEGER_C3(name, T) void name(const SuperArgs<T>& a);

#define KRESIZE_SUPER_FAMILY(type, T)                                  \
  KRESIZE_SUPER_FRACTIONAL(resize_super_##type##_c4, T)                \
  KRESIZE_SUPER_FRACTIONAL_C3(resize_super_##type##_c3, T)             \
  KRESIZE_SUPER_FRACTIONAL(resize_super_##type##_c1, T)                \
  KRESIZE_SUPER_INTEGER(resize_super_##type##_c4_int, T)               \
  KRESIZE_SUPER_INTEGER_C3(resize_super_##type##_c3_int, T)            \
  KRESIZE_SUPER_INTEGER(resize_super_##type##_c1_int, T)

KRESIZE_SUPER_FAMILY(8u, uint8_t)
KRESIZE_SUPER_FAMILY(16u, uint16_t)
KRESIZE_SUPER_FAMILY(16s, int16_t)
KRESIZE_SUPER_FAMILY(32f, float)

// Vector forms of the four-channel 8-bit engines (the same bits as the scalar
// family), which the named engines above call in its place: the form of the
// processor's level (SSE2, or AVX2 on processors that have it).
KRESIZE_SUPER_FRACTIONAL(resize_super_8u_c4_sse2, uint8_t)
KRESIZE_SUPER_FRACTIONAL(resize_super_8u_c4_avx2, uint8_t)
KRESIZE_SUPER_INTEGER(resize_super_8u_c4_int_sse2, uint8_t)
KRESIZE_SUPER_INTEGER(resize_super_8u_c4_int_avx2, uint8_t)
extern const LevelTable<decltype(&resize_super_8u_c4_sse2)> super_8u_c4_forms;
extern const LevelTable<decltype(&resize_super_8u_c4_int_sse2)> super_8u_c4_int_forms;

#undef KRESIZE_SUPER_FAMILY
#undef KRESIZE_SUPER_FRACTIONAL
#undef KRESIZE_SUPER_FRACTIONAL_C3
#undef KRESIZE_SUPER_INTEGER
#undef KRESIZE_SUPER_INTEGER_C3

// ---- accumulation-row padding ------------------------------------------------
// Turns the n real entries at the start of row into `left` copies of the first
// entry, the n entries and `right` copies of the last one. Entries are 4-byte
// values copied bit for bit (1, 4, or pixelStride values per entry, of which
// the three-channel form copies the first three).
void super_pad_row_c1(void* row, int32_t n, int32_t left, int32_t right);
void super_pad_row_c4(void* row, int32_t n, int32_t left, int32_t right);
void super_pad_row_c3(void* row, int32_t n, int32_t left, int32_t right, int32_t pixelStride);

// ---- column sums of the integer-ratio engines ----------------------------------
// out (16-byte aligned) receives, per element of the width pixels, the sum over
// `rows` rows (>= 1) from src; it is overwritten, not added to. Integer types
// sum into 32-bit values (unsigned for 8u and 16u, signed for 16s), floats in
// single precision.
void super_colsum_8u_c1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, uint32_t* out);
void super_colsum_8u_c4(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, uint32_t* out);
void super_colsum_8u_c3(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, uint32_t* out,
                        int32_t pixelStride);
void super_colsum_16u_c1(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, uint32_t* out);
void super_colsum_16u_c4(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, uint32_t* out);
void super_colsum_16u_c3(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, uint32_t* out,
                         int32_t pixelStride);
void super_colsum_16s_c1(const int16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* out);
void super_colsum_16s_c4(const int16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* out);
void super_colsum_16s_c3(const int16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* out,
                         int32_t pixelStride);
void super_colsum_32f_c1(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* out);
void super_colsum_32f_c4(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* out);
void super_colsum_32f_c3(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* out,
                         int32_t pixelStride);

// ---- power-of-two block averages for one-channel float pictures --------------
// (pSrc, pDst, srcStep, dstStep, srcSpan, dstHeight, areaFactor, pBuffer):
// averages whole blocks of rx columns by ry rows, rx and ry from {2, 4, 8, 16}.
using SuperPow2Kernel = void (*)(const float* pSrc, float* pDst, int32_t srcStep, int32_t dstStep,
                                 int32_t srcSpan, int32_t dstHeight, double areaFactor,
                                 void* pBuffer);
// Index of an integer ratio 0..16 into the kernel table's axes: 2 -> 0,
// 4 -> 1, 8 -> 2, 16 -> 3, every other ratio -1.
extern const int32_t super_ratio_map[17];
// Entry map[rx] + 4 * map[ry] is the kernel for x ratio rx and y ratio ry.
extern const SuperPow2Kernel super_pow2_table[16];

void super_pow2_32f_c1_k0(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k1(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k2(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k3(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k4(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k5(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k6(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k7(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k8(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k9(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k10(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k11(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k12(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k13(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k14(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);
void super_pow2_32f_c1_k15(const float*, float*, int32_t, int32_t, int32_t, int32_t, double, void*);

}  // namespace kresize
