// The cubic interior kernels (slots 39-46 and the 64-bit set, slots 47-48):
// one row driver over element type and layout, calling the named passes.
#include "resize/cubic_rows.h"

#include "resize/kernel_table.h"

namespace kresize {
namespace {

// The passes a kernel of element type T (work and weight type W) calls.
template <class T, class W>
struct CubicPassSet {
  // Fills 4 x width work values, with neighbouring taps a fixed four elements apart, so no stride
  // argument is needed.
  void (*horizontal4)(const T*, int32_t, const int32_t*, const W*, W*);
  // Takes the stride because a three-channel pixel may span three or four source elements. The
  // output is packed three per pixel either way, so a work row holds 3 x width values.
  void (*horizontal3)(const T*, int32_t, int32_t, const int32_t*, const W*, W*);
  // Summation order depends on the column: with width 10, columns 0-7 use the grouped order and
  // columns 8 and 9 the other. Floating-point sums depend on order, so merging the two would
  // change result bits.
  void (*horizontal1)(const T*, int32_t, const int32_t*, const W*, W*);
  // The int32_t counts elements, not pixels. The first W pointer is the four row weights, the rest
  // the work rows from index - 1 to index + 2.
  void (*vertical)(T*, int32_t, const W*, const W*, const W*, const W*, const W*);
  // The int32_t counts pixels here: each reads three packed work values and advances the
  // destination by four elements.
  void (*verticalAc4)(T*, int32_t, const W*, const W*, const W*, const W*, const W*);
};
// Initialization is positional, so the names must follow the member order. horizontal4 and
// horizontal1 share a signature, as do vertical and verticalAc4, so a swapped pair would still
// compile.
#define KRESIZE_CUBIC_PASS_SET(sfx, T, W)                                                   \
  constexpr CubicPassSet<T, W> cubic_passes_##sfx{                                          \
      resize_cubic_hpass_##sfx##_c4, resize_cubic_hpass_##sfx##_c3,                         \
      resize_cubic_hpass_##sfx##_c1, resize_cubic_vpass_##sfx, resize_cubic_vpass_##sfx##_ac4};
// W also sets the size of the work rows: floats for every set but 64f, which needs doubles.
KRESIZE_CUBIC_PASS_SET(8u, uint8_t, float)
KRESIZE_CUBIC_PASS_SET(16u, uint16_t, float)
KRESIZE_CUBIC_PASS_SET(16s, int16_t, float)
KRESIZE_CUBIC_PASS_SET(32f, float, float)
KRESIZE_CUBIC_PASS_SET(64f, double, double)
#undef KRESIZE_CUBIC_PASS_SET

// Row driver. Ch 4, 3 (pixelStride 3 or 4) or 1.
template <class T, class W, int Ch>
void row_cubic(const CubicPassSet<T, W>& passes, const void* pSrc, void* pDst, int32_t srcStep,
               int32_t dstStep, int32_t width, int32_t height, const int32_t* rowOffsets,
               const int32_t* columnIndices, const W* rowWeights, const W* columnWeights,
               void* const work[4], int32_t pixelStride) {
  // The pointers are typed before any step is added, so srcStep, dstStep and the row offsets count
  // elements, not bytes. A 640-byte step of uint16_t must arrive as 320.
  const T* src = static_cast<const T*>(pSrc);
  T* dst = static_cast<T*>(pDst);
  // False only for three channels at stride 4, the one case where packed work rows and destination
  // pixels differ in layout.
  const bool plain = Ch != 3 || pixelStride == 3;
  // Nothing is clamped here: each column reads one tap before its index and two after, so the
  // caller must keep the window far enough inside the source. Column indices are element offsets
  // too.
  auto resample = [&](ptrdiff_t offset, void* out) {
    W* o = static_cast<W*>(out);
    if constexpr (Ch == 4)
      passes.horizontal4(src + offset, width, columnIndices, columnWeights, o);
    else if constexpr (Ch == 3)
      passes.horizontal3(src + offset, width, pixelStride, columnIndices, columnWeights, o);
    else
      passes.horizontal1(src + offset, width, columnIndices, columnWeights, o);
  };
  // The ring reorders row pointers instead of copying data, so the rows must come from this
  // argument and not from work.
  auto vertical = [&](int32_t j, void* const rows[4]) {
    // Widening before the multiplication keeps j * dstStep from overflowing 32 bits on large
    // pictures.
    T* out = dst + ptrdiff_t(j) * dstStep;
    const W* rw = rowWeights + 4 * ptrdiff_t(j);
    const W* r[4] = {static_cast<const W*>(rows[0]), static_cast<const W*>(rows[1]),
                     static_cast<const W*>(rows[2]), static_cast<const W*>(rows[3])};
    // For width 100 and three channels the plain pass gets 300 elements; the other gets 100 pixels
    // and leaves every fourth destination element as it was.
    if (plain)
      passes.vertical(out, width * Ch, rw, r[0], r[1], r[2], r[3]);
    else
      passes.verticalAc4(out, width, rw, r[0], r[1], r[2], r[3]);
  };
  // With step 100 and offsets 100, 300, the ring first resamples rows 0, 100 and 200, then 300 for
  // the first output row. Offset 300 rotates by two and resamples only 400 and 500; a repeated
  // offset resamples nothing. rowOffsets[0] is read before height is tested, so at least one row
  // is required, and offsets must advance in the direction of srcStep.
  cubic_ring(rowOffsets, srcStep, height, work, resample, vertical);
}

// Turns the run-time channel count into a template argument. Every count other than 3 takes the
// four-channel path, so single-channel data must use the c1 kernels.
template <class T, class W>
void row_cubic_cn(const CubicPassSet<T, W>& passes, const void* pSrc, void* pDst,
                  int32_t srcStep, int32_t dstStep, int32_t width, int32_t height,
                  const int32_t* rowOffsets, const int32_t* columnIndices, const W* rowWeights,
                  const W* columnWeights, void* const work[4], int32_t pixelStride,
                  int32_t channelCount) {
  if (channelCount == 3)
    row_cubic<T, W, 3>(passes, pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,
                       columnIndices, rowWeights, columnWeights, work, pixelStride);
  else
    row_cubic<T, W, 4>(passes, pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,
                       columnIndices, rowWeights, columnWeights, work, 4);
}

}  // namespace

// ---- scalar named passes (the 8u c4 horizontal and 8u vertical passes are
// in cubic_passes_sse2.cpp) ------------------------------------------------------
#define KRESIZE_CUBIC_HPASS_34(sfx, T, W)                                                      \
  void resize_cubic_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride,      \
                                     const int32_t* columnIndices, const W* columnWeights,     \
                                     W* out) {                                                 \
    cubic_hpass_scalar<T, W, 3>(srcRow, width, pixelStride, columnIndices, columnWeights, out); \
  }                                                                                            \
  void resize_cubic_hpass_##sfx##_c1(const T* srcRow, int32_t width,                           \
                                     const int32_t* columnIndices, const W* columnWeights,     \
                                     W* out) {                                                 \
    cubic_hpass_scalar<T, W, 1>(srcRow, width, 1, columnIndices, columnWeights, out);          \
  }                                                                                            \
  void resize_cubic_vpass_##sfx##_ac4(T* dst, int32_t pixels, const W* rowWeight, const W* a,  \
                                      const W* b, const W* c, const W* d) {                    \
    cubic_vpass_ac4_scalar<T, W, CubicRound<T>>(dst, pixels, rowWeight, a, b, c, d);           \
  }
// Kept apart from the macro above because 8u must not expand it: its two passes are defined
// elsewhere, and a second definition would break the link.
#define KRESIZE_CUBIC_HPASS_C4_VPASS(sfx, T, W)                                                \
  void resize_cubic_hpass_##sfx##_c4(const T* srcRow, int32_t width,                           \
                                     const int32_t* columnIndices, const W* columnWeights,     \
                                     W* out) {                                                 \
    cubic_hpass_scalar<T, W, 4>(srcRow, width, 4, columnIndices, columnWeights, out);          \
  }                                                                                            \
  void resize_cubic_vpass_##sfx(T* dst, int32_t count, const W* rowWeight, const W* a,         \
                                const W* b, const W* c, const W* d) {                          \
    cubic_vpass_scalar<T, W, CubicRound<T>>(dst, count, rowWeight, a, b, c, d);                \
  }
KRESIZE_CUBIC_HPASS_34(8u, uint8_t, float)
KRESIZE_CUBIC_HPASS_34(16u, uint16_t, float)
KRESIZE_CUBIC_HPASS_C4_VPASS(16u, uint16_t, float)
KRESIZE_CUBIC_HPASS_34(16s, int16_t, float)
KRESIZE_CUBIC_HPASS_C4_VPASS(16s, int16_t, float)
KRESIZE_CUBIC_HPASS_34(32f, float, float)
KRESIZE_CUBIC_HPASS_C4_VPASS(32f, float, float)
KRESIZE_CUBIC_HPASS_34(64f, double, double)
KRESIZE_CUBIC_HPASS_C4_VPASS(64f, double, double)
#undef KRESIZE_CUBIC_HPASS_34
#undef KRESIZE_CUBIC_HPASS_C4_VPASS

// ---- kernels ------------------------------------------------------------------------
#define KRESIZE_ROW_CUBIC(sfx, T)                                                              \
  void resize_row_cubic_##sfx##_cn(KRESIZE_CUBIC_KERNEL_ARGS) {                                \
    void* const work[4] = {work1, work2, work3, work4};                                        \
    row_cubic_cn<T, float>(cubic_passes_##sfx, pSrc, pDst, srcStep, dstStep, width, height,    \
                           rowOffsets, columnIndices, rowWeights, columnWeights, work,         \
                           pixelStride, channelCount);                                         \
  }                                                                                            \
  void resize_row_cubic_##sfx##_c1(KRESIZE_CUBIC_KERNEL_ARGS) {                                \
    void* const work[4] = {work1, work2, work3, work4};                                        \
    row_cubic<T, float, 1>(cubic_passes_##sfx, pSrc, pDst, srcStep, dstStep, width, height,    \
                           rowOffsets, columnIndices, rowWeights, columnWeights, work, 1);     \
  }
KRESIZE_ROW_CUBIC(8u, uint8_t)
KRESIZE_ROW_CUBIC(16u, uint16_t)
KRESIZE_ROW_CUBIC(32f, float)
KRESIZE_ROW_CUBIC(16s, int16_t)
#undef KRESIZE_ROW_CUBIC

// The 64-bit kernels share the table's kernel type; their weight entries are
// four doubles.
void resize_row_cubic_64f_cn(KRESIZE_CUBIC_KERNEL_ARGS) {
  // Each buffer must hold width x channels doubles, twice the bytes of the float kernels.
  void* const work[4] = {work1, work2, work3, work4};
  // The casts convert no values: the tables must already contain doubles, with the weights of
  // entry i starting 32 x i bytes in.
  row_cubic_cn<double, double>(cubic_passes_64f, pSrc, pDst, srcStep, dstStep, width, height,
                               rowOffsets, columnIndices,
                               reinterpret_cast<const double*>(rowWeights),
                               reinterpret_cast<const double*>(columnWeights), work, pixelStride,
                               channelCount);
}
// Ignores the channelCount and pixelStride arguments, as the layout is fixed at one element per
// pixel.
void resize_row_cubic_64f_c1(KRESIZE_CUBIC_KERNEL_ARGS) {
  void* const work[4] = {work1, work2, work3, work4};
  row_cubic<double, double, 1>(cubic_passes_64f, pSrc, pDst, srcStep, dstStep, width, height,
                               rowOffsets, columnIndices,
                               reinterpret_cast<const double*>(rowWeights),
                               reinterpret_cast<const double*>(columnWeights), work, 1);
}

}  // namespace kresize
