// The linear interior kernels: one row driver over element type and layout.
#include <type_traits>

#include "resize/kernel_table.h"
#include "resize/linear_driver.h"
#include "resize/linear_rows.h"

namespace kresize {
namespace {

// The passes a kernel of element type T calls.
template <class T>
using LinearPassSet =
    LinearPasses<T, typename LinearArith<T>::Work, typename LinearArith<T>::RowWeight,
                 typename LinearArith<T>::ColumnWeight,
                 std::conditional_t<std::is_same_v<T, uint8_t>, int32_t, float>>;

// Declared without a general body: only the specialisations below define it, so a new element type
// needs its own. They must stand before the row kernels that call them.
template <class T>
const LinearPassSet<T>& linear_passes();

// 8-bit: the vector forms of the processor's level.
template <>
const LinearPassSet<uint8_t>& linear_passes<uint8_t>() {
  // Built once, on the first call, by copying from linear_8u_forms. That table is
  // constant-initialised, so its entries are already in place whenever this runs, even during
  // start-up of another file.
  static const LevelTable<LinearPassSet<uint8_t>> sets = [] {
    LevelTable<LinearPassSet<uint8_t>> t{};
    for (int32_t level = 0; level < CPU_LEVEL_COUNT; ++level) {
      const Linear8uForms& f = linear_8u_forms[level];
      // Only the four-channel passes and the plain vertical pass change with the level. The
      // three-channel, one-channel and fourth-element-keeping passes are the same scalar functions
      // in each set.
      t[level] = {f.horizontal,     resize_linear_hpass_8u_c3, resize_linear_hpass_8u_c1,
                  f.horizontalPair, f.vertical,                resize_linear_vpass_8u_ac4};
    }
    return t;
  }();
  // The sets are built once, but the choice among them is made by this call each time a kernel
  // asks for its passes.
  return for_this_cpu(sets);
}
// The initialisers are positional: horizontal passes for four, three and one channels, the paired
// horizontal pass, then the two vertical passes. The paired slot is null because no float form of
// it exists, so a driver must test it before calling. No processor level is involved, hence one
// constant set per type.
#define KRESIZE_FLOAT_PASS_SET(sfx, T)                                                     \
  template <>                                                                              \
  const LinearPassSet<T>& linear_passes<T>() {                                             \
    static constexpr LinearPassSet<T> set{                                                 \
        resize_linear_hpass_##sfx##_c4, resize_linear_hpass_##sfx##_c3,                    \
        resize_linear_hpass_##sfx##_c1, nullptr,                                           \
        resize_linear_vpass_##sfx,      resize_linear_vpass_##sfx##_ac4};                  \
    return set;                                                                            \
  }
// The suffix picks the functions and T the set's pointer types, so a mismatched pair does not
// compile.
KRESIZE_FLOAT_PASS_SET(16u, uint16_t)
KRESIZE_FLOAT_PASS_SET(16s, int16_t)
KRESIZE_FLOAT_PASS_SET(32f, float)
#undef KRESIZE_FLOAT_PASS_SET

template <class T, int Ch>
void row_linear(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,
                int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,
                const void* rowWeights, const void* columnWeights, void* workA, void* workB,
                int32_t pixelStride) {
  // The passes are looked up once per kernel call, not per row. Ch is fixed at compile time, while
  // the weights stay untyped pointers up to the driver.
  linear_row_driver<Ch>(linear_passes<T>(), pSrc, pDst, srcStep, dstStep, width, height,
                        rowOffsets, columnIndices, rowWeights, columnWeights, workA, workB,
                        pixelStride);
}

// Counterpart of row_linear for a channel count known only at run time: one instance per element
// type covers the layouts, and channelCount goes to the driver as an ordinary argument.
template <class T>
void row_linear_cn(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,
                   int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,
                   const void* rowWeights, const void* columnWeights, void* workA, void* workB,
                   int32_t pixelStride, int32_t channelCount) {
  linear_row_driver_cn(linear_passes<T>(), pSrc, pDst, srcStep, dstStep, width, height,
                       rowOffsets, columnIndices, rowWeights, columnWeights, workA, workB,
                       pixelStride, channelCount);
}

}  // namespace

void resize_linear_hpass_8u_c3(const uint8_t* srcRow, int32_t width, int32_t pixelStride,
                               const int32_t* columnIndices, const Q14Pair* columnWeights,
                               int16_t* out) {
  // With pixelStride 4, a column at offset c blends elements c to c + 2 with c + 4 to c + 6 and
  // skips c + 3. The output is still packed, three values per column.
  linear_hpass_scalar<LinearQ14, 3>(srcRow, width, pixelStride, columnIndices, columnWeights, out);
}
void resize_linear_hpass_8u_c1(const uint8_t* srcRow, int32_t width, const int32_t* columnIndices,
                               const Q14Pair* columnWeights, int16_t* out) {
  // The stride of 1 only fills the parameter; for one channel the template takes its tap distance
  // from Ch.
  linear_hpass_scalar<LinearQ14, 1>(srcRow, width, 1, columnIndices, columnWeights, out);
}
void resize_linear_vpass_8u_ac4(uint8_t* dst, int32_t pixels, int32_t weight, const int16_t* a,
                                const int16_t* b) {
  // The weight arrives as int32 so that this function has the same parameter types as the plain
  // vertical pass; the cast returns it to the width LinearQ14 works with. Pixel 2 reads work
  // values 6 to 8 and writes dst[8] to dst[10], leaving dst[11].
  linear_vpass_ac4_scalar<LinearQ14>(dst, pixels, uint16_t(weight), a, b);
}

// Defines what the header's KRESIZE_LINEAR_FLOAT_PASSES declares, so the two signature lists must
// change together. Integer elements also pass through float work rows here, and each column
// carries a single fraction instead of a Q14Pair.
#define KRESIZE_FLOAT_PASSES(sfx, T)                                                          \
  void resize_linear_hpass_##sfx##_c4(const T* srcRow, int32_t width,                         \
                                      const int32_t* columnIndices,                           \
                                      const float* columnFractions, float* out) {             \
    linear_hpass_scalar<LinearFloat<T>, 4>(srcRow, width, 4, columnIndices, columnFractions,  \
                                           out);                                              \
  }                                                                                           \
  void resize_linear_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride,    \
                                      const int32_t* columnIndices,                           \
                                      const float* columnFractions, float* out) {             \
    linear_hpass_scalar<LinearFloat<T>, 3>(srcRow, width, pixelStride, columnIndices,         \
                                           columnFractions, out);                             \
  }                                                                                           \
  void resize_linear_hpass_##sfx##_c1(const T* srcRow, int32_t width,                         \
                                      const int32_t* columnIndices,                           \
                                      const float* columnFractions, float* out) {             \
    linear_hpass_scalar<LinearFloat<T>, 1>(srcRow, width, 1, columnIndices, columnFractions,  \
                                           out);                                              \
  }                                                                                           \
  void resize_linear_vpass_##sfx(T* dst, int32_t count, float fraction, const float* a,       \
                                 const float* b) {                                            \
    linear_vpass_scalar<LinearFloat<T>>(dst, count, fraction, a, b);                          \
  }                                                                                           \
  void resize_linear_vpass_##sfx##_ac4(T* dst, int32_t pixels, float fraction, const float* a, \
                                       const float* b) {                                      \
    linear_vpass_ac4_scalar<LinearFloat<T>>(dst, pixels, fraction, a, b);                     \
  }
// A further element type needs a line here, one in the header's declarations and one among the
// pass sets above.
KRESIZE_FLOAT_PASSES(16u, uint16_t)
KRESIZE_FLOAT_PASSES(16s, int16_t)
KRESIZE_FLOAT_PASSES(32f, float)
#undef KRESIZE_FLOAT_PASSES

constinit const LevelTable<Linear8uForms> linear_8u_forms = level_table(
    Linear8uForms{resize_linear_hpass_8u_c4, resize_linear_hpass_8u_c4_pair,
                  resize_linear_vpass_8u},
    CPU_LEVEL_AVX2,
    Linear8uForms{resize_linear_hpass_8u_c4_avx2, resize_linear_hpass_8u_c4_pair_avx2,
                  resize_linear_vpass_8u_avx2});

// Gives each kernel the same parameter list, whatever its body needs, so they share one function
// type. The body is called in place and may be a function template instance or a lambda.
#define KRESIZE_ROW_LINEAR(name, body)                                                         \
  void name(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,     \
            int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,          \
            const void* rowWeights, const void* columnWeights, void* workA, void* workB,       \
            [[maybe_unused]] int32_t pixelStride, [[maybe_unused]] int32_t channelCount) {    \
    body(pSrc, pDst, srcStep, dstStep, width, height, rowOffsets, columnIndices, rowWeights,   \
         columnWeights, workA, workB, pixelStride, channelCount);                             \
  }
// Adapts row_linear to that common list: the two trailing arguments are ignored and the stride is
// fixed at 1. The lambda sits behind its own macro because the comma in row_linear<T, 1> is not
// inside parentheses and would otherwise split the argument of KRESIZE_ROW_LINEAR.
#define KRESIZE_C1(T)                                                                         \
  [](const void* s, void* d, int32_t ss, int32_t ds, int32_t w, int32_t h, const int32_t* ro, \
     const int32_t* ci, const void* rw, const void* cw, void* wa, void* wb, int32_t,          \
     int32_t) { row_linear<T, 1>(s, d, ss, ds, w, h, ro, ci, rw, cw, wa, wb, 1); }

// The _cn kernels take stride and channel count from the caller; the _c1 kernels disregard both
// and run with the count compiled in.
KRESIZE_ROW_LINEAR(resize_row_linear_8u_cn, row_linear_cn<uint8_t>)
KRESIZE_ROW_LINEAR(resize_row_linear_16u_cn, row_linear_cn<uint16_t>)
KRESIZE_ROW_LINEAR(resize_row_linear_32f_cn, row_linear_cn<float>)
KRESIZE_ROW_LINEAR(resize_row_linear_16s_cn, row_linear_cn<int16_t>)
KRESIZE_ROW_LINEAR(resize_row_linear_8u_c1, KRESIZE_C1(uint8_t))
KRESIZE_ROW_LINEAR(resize_row_linear_16u_c1, KRESIZE_C1(uint16_t))
KRESIZE_ROW_LINEAR(resize_row_linear_32f_c1, KRESIZE_C1(float))
KRESIZE_ROW_LINEAR(resize_row_linear_16s_c1, KRESIZE_C1(int16_t))
#undef KRESIZE_ROW_LINEAR
#undef KRESIZE_C1

}  // namespace kresize
