// The linear kernels that the engine never selects: the alternative set
// (slots 15-22) and the 64-bit float set (slots 31 and 32). Each kernel is
// the shared row driver over one set of scalar passes.
#include "resize/kernel_table.h"
#include "resize/linear_alt_rows.h"
#include "resize/linear_driver.h"
#include "resize/linear_rows.h"

namespace kresize {

// ---- passes ------------------------------------------------------------------------
#define KRESIZE_ALT_Q14_PASSES(sfx, T, Arith)                                                 \
  void resize_linear_alt_hpass_##sfx##_c4(const T* srcRow, int32_t width,                     \
                                          const int32_t* columnIndices,                       \
                                          const Q14Pair* columnWeights, Arith::Work* out) {   \
    linear_hpass_scalar<Arith, 4>(srcRow, width, 4, columnIndices, columnWeights, out);       \
  }                                                                                           \
  void resize_linear_alt_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride, \
                                          const int32_t* columnIndices,                       \
                                          const Q14Pair* columnWeights, Arith::Work* out) {   \
    linear_hpass_scalar<Arith, 3>(srcRow, width, pixelStride, columnIndices, columnWeights,   \
                                  out);                                                       \
  }                                                                                           \
  void resize_linear_alt_hpass_##sfx##_c1(const T* srcRow, int32_t width,                     \
                                          const int32_t* columnIndices,                       \
                                          const Q14Pair* columnWeights, Arith::Work* out) {   \
    linear_hpass_scalar<Arith, 1>(srcRow, width, 1, columnIndices, columnWeights, out);       \
  }                                                                                           \
  void resize_linear_alt_vpass_##sfx(T* dst, int32_t count, int32_t weight,                   \
                                     const Arith::Work* a, const Arith::Work* b) {            \
    linear_vpass_scalar<Arith>(dst, count, Arith::RowWeight(weight), a, b);                   \
  }                                                                                           \
  void resize_linear_alt_vpass_##sfx##_ac4(T* dst, int32_t pixels, int32_t weight,            \
                                           const Arith::Work* a, const Arith::Work* b) {      \
    linear_vpass_ac4_scalar<Arith>(dst, pixels, Arith::RowWeight(weight), a, b);              \
  }
// The driver widens the row weight to int32 for the call, and the vertical passes narrow it back
// to Arith::RowWeight; 0x4000, the weight for 1.0, fits both uint16 and int16. For elements 100
// and 200 with weights (12288, 4096), the 8u horizontal pass stores 2048128 >> 8 = 8000, which is
// 125 x 64, and its vertical pass shifts by 20 to remove both the Q14 scale and the 64. The 16-bit
// policies get 2056192 >> 14 = 125 straight away, so their work rows carry no extra fraction bits
// into the vertical pass.
KRESIZE_ALT_Q14_PASSES(8u, uint8_t, LinearQ14)
KRESIZE_ALT_Q14_PASSES(16u, uint16_t, LinearQ14Once<uint16_t>)
KRESIZE_ALT_Q14_PASSES(16s, int16_t, LinearQ14Once<int16_t>)
#undef KRESIZE_ALT_Q14_PASSES

void resize_linear_alt_hpass_32f_c1(const float* srcRow, int32_t width,
                                    const int32_t* columnIndices, const float* columnFractions,
                                    float* out) {
  // The policy forwards its horizontal blend to LinearFloat<float>, so a + (b - a) x f applies
  // here; the weighted form is used vertically.
  linear_hpass_scalar<LinearFloatWeighted, 1>(srcRow, width, 1, columnIndices, columnFractions,
                                              out);
}
// The count is in elements, not pixels: the driver passes width x channels, so one function serves
// one, three and four packed channels. With a = 10, b = 20 and a fraction of 0.25 the result is
// 7.5 + 5 = 12.5.
void resize_linear_alt_vpass_32f(float* dst, int32_t count, float fraction, const float* a,
                                 const float* b) {
  linear_vpass_scalar<LinearFloatWeighted>(dst, count, fraction, a, b);
}
// Takes a pixel count, unlike the plain vertical pass. The driver picks it for three channels when
// pixelStride is not 3.
void resize_linear_alt_vpass_32f_ac4(float* dst, int32_t pixels, float fraction, const float* a,
                                     const float* b) {
  linear_vpass_ac4_scalar<LinearFloatWeighted>(dst, pixels, fraction, a, b);
}

// The stride is the constant 4 because the horizontal4 slot of LinearPasses has no stride
// parameter.
void resize_linear_hpass_64f_c4(const double* srcRow, int32_t width, const int32_t* columnIndices,
                                const double* columnFractions, double* out) {
  linear_hpass_scalar<LinearDouble, 4>(srcRow, width, 4, columnIndices, columnFractions, out);
}
// The stride is a run-time argument here, since three-channel pixels may lie 3 or 4 elements
// apart.
void resize_linear_hpass_64f_c3(const double* srcRow, int32_t width, int32_t pixelStride,
                                const int32_t* columnIndices, const double* columnFractions,
                                double* out) {
  linear_hpass_scalar<LinearDouble, 3>(srcRow, width, pixelStride, columnIndices,
                                       columnFractions, out);
}
void resize_linear_hpass_64f_c1(const double* srcRow, int32_t width, const int32_t* columnIndices,
                                const double* columnFractions, double* out) {
  linear_hpass_scalar<LinearDouble, 1>(srcRow, width, 1, columnIndices, columnFractions, out);
}
// Work values are already doubles and LinearDouble applies no rounding policy, so the blend is
// stored as computed; a fraction of 0 returns row a unchanged for finite input.
void resize_linear_vpass_64f(double* dst, int32_t count, double fraction, const double* a,
                             const double* b) {
  linear_vpass_scalar<LinearDouble>(dst, count, fraction, a, b);
}
void resize_linear_vpass_64f_ac4(double* dst, int32_t pixels, double fraction, const double* a,
                                 const double* b) {
  linear_vpass_ac4_scalar<LinearDouble>(dst, pixels, fraction, a, b);
}

// ---- pass sets -------------------------------------------------------------------------
namespace {

// Entries are positional and must follow the member order of LinearPasses: horizontal 4, 3 and 1,
// the pair pass, then the two vertical passes. The null pair pass makes the driver run two
// single-row passes when neither source row can be reused. The type arguments matter as much as
// the functions, because the driver casts its untyped weight and work pointers to them.
constexpr LinearPasses<uint8_t, int16_t, uint16_t, Q14Pair, int32_t> alt8u{
    resize_linear_alt_hpass_8u_c4, resize_linear_alt_hpass_8u_c3, resize_linear_alt_hpass_8u_c1,
    nullptr, resize_linear_alt_vpass_8u, resize_linear_alt_vpass_8u_ac4};
// Work rows hold uint16 values and the weights are Q14 integers, so arrays of float fractions
// prepared for LinearFloat<uint16_t> cannot be passed to this set.
constexpr LinearPasses<uint16_t, uint16_t, uint16_t, Q14Pair, int32_t> alt16u{
    resize_linear_alt_hpass_16u_c4, resize_linear_alt_hpass_16u_c3,
    resize_linear_alt_hpass_16u_c1, nullptr, resize_linear_alt_vpass_16u,
    resize_linear_alt_vpass_16u_ac4};
// Row weights are read as int16 and work values stay signed, which keeps negative elements correct
// through the arithmetic shift in LinearQ14Once<int16_t>.
constexpr LinearPasses<int16_t, int16_t, int16_t, Q14Pair, int32_t> alt16s{
    resize_linear_alt_hpass_16s_c4, resize_linear_alt_hpass_16s_c3,
    resize_linear_alt_hpass_16s_c1, nullptr, resize_linear_alt_vpass_16s,
    resize_linear_alt_vpass_16s_ac4};
// Mixes the shared four- and three-channel horizontal passes with its own one-channel and vertical
// passes. This works because both sides exchange plain float work rows and take float fractions.
constexpr LinearPasses<float, float, float, float, float> alt32f{
    resize_linear_hpass_32f_c4, resize_linear_hpass_32f_c3, resize_linear_alt_hpass_32f_c1,
    nullptr, resize_linear_alt_vpass_32f, resize_linear_alt_vpass_32f_ac4};
// Weight arrays and both work rows are read as doubles, so the caller must size them for 8-byte
// entries. Steps and row offsets are added to double pointers and therefore count elements, not
// bytes.
constexpr LinearPasses<double, double, double, double, double> linear64f{
    resize_linear_hpass_64f_c4, resize_linear_hpass_64f_c3, resize_linear_hpass_64f_c1,
    nullptr, resize_linear_vpass_64f, resize_linear_vpass_64f_ac4};

}  // namespace

// ---- kernels ---------------------------------------------------------------------------
#define KRESIZE_UNINDEXED_KERNELS(cn, c1, set)                                                 \
  void cn(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,       \
          int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,             \
          const void* rowWeights, const void* columnWeights, void* workA, void* workB,         \
          int32_t pixelStride, int32_t channelCount) {                                         \
    linear_row_driver_cn(set, pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,         \
                         columnIndices, rowWeights, columnWeights, workA, workB, pixelStride,  \
                         channelCount);                                                        \
  }                                                                                            \
  void c1(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,       \
          int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,             \
          const void* rowWeights, const void* columnWeights, void* workA, void* workB,         \
          int32_t, int32_t) {                                                                  \
    linear_row_driver<1>(set, pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,         \
                         columnIndices, rowWeights, columnWeights, workA, workB, 1);           \
  }
// The driver reads rowOffsets[0] before its loop, so at least one entry is needed, and offsets
// must advance in the direction of srcStep, because an offset that goes back is treated as a
// repeat and reuses the current work rows. With a positive step S and offsets 0, 0, S, 3S, the
// first row resamples source rows 0 and 1, the second reuses both, the third keeps row 1 and adds
// row 2, and the fourth resamples rows 4 and 3. workA and workB must be separate buffers, since
// their roles are swapped.
KRESIZE_UNINDEXED_KERNELS(resize_row_linear_alt_8u_cn, resize_row_linear_alt_8u_c1, alt8u)
KRESIZE_UNINDEXED_KERNELS(resize_row_linear_alt_16u_cn, resize_row_linear_alt_16u_c1, alt16u)
KRESIZE_UNINDEXED_KERNELS(resize_row_linear_alt_32f_cn, resize_row_linear_alt_32f_c1, alt32f)
KRESIZE_UNINDEXED_KERNELS(resize_row_linear_alt_16s_cn, resize_row_linear_alt_16s_c1, alt16s)
KRESIZE_UNINDEXED_KERNELS(resize_row_linear_64f_cn, resize_row_linear_64f_c1, linear64f)
#undef KRESIZE_UNINDEXED_KERNELS

}  // namespace kresize
