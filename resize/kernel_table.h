// The table of interior row kernels that every interpolating kind shares.
//
// 65 named slots, grouped by family; within each block of eight the order
// is 8u, 16u, 32f, 16s for interleaved pictures, then the same four for one
// channel. Each slot records its family and holds a pointer of that
// family's type; the engines pick their slot by name (KernelSlotPair per
// element type), never by position.
#pragma once

#include <array>
#include <cstdint>

namespace kresize {

// Nearest neighbour: gathers pixels through the maps.
// (source, destination at the window origin, destination step in elements,
//  width, height, rowOffsets, columnIndices, pixelStride)
using NearestRowKernel = void (*)(const void* pSrc, void* pDst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, const int32_t* rowOffsets,
                                  const int32_t* columnIndices, int32_t pixelStride);

// Two-tap linear interior. Weights are Q14 (8u) or float fractions (other
// types); the work rows hold one resampled source row each.
using LinearRowKernel = void (*)(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep,
                                 int32_t width, int32_t height, const int32_t* rowOffsets,
                                 const int32_t* columnIndices, const void* rowWeights,
                                 const void* columnWeights, void* workA, void* workB,
                                 int32_t pixelStride, int32_t channelCount);

// Four-tap cubic interior: four float weights per row and column, four work rows.
using CubicRowKernel = void (*)(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep,
                                int32_t width, int32_t height, const int32_t* rowOffsets,
                                const int32_t* columnIndices, const float* rowWeights,
                                const float* columnWeights, void* work1, void* work2, void* work3,
                                void* work4, int32_t pixelStride, int32_t channelCount);

// Six-tap Lanczos interior: six float weights per row and column, six work rows.
using LanczosRowKernel = void (*)(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep,
                                  int32_t width, int32_t height, const int32_t* rowOffsets,
                                  const int32_t* columnIndices, const float* rowWeights,
                                  const float* columnWeights, void* work1, void* work2,
                                  void* work3, void* work4, void* work5, void* work6,
                                  int32_t pixelStride, int32_t channelCount);

// Lanczos kernels that also compute edge rows and columns (never indexed):
// the arguments of LanczosRowKernel plus the readable margins, the source
// size and the single-row mode, before pixelStride.
using LanczosAltRowKernel = void (*)(const void* pSrc, void* pDst, int32_t srcStep,
                                     int32_t dstStep, int32_t width, int32_t height,
                                     const int32_t* rowOffsets, const int32_t* columnIndices,
                                     const float* rowWeights, const float* columnWeights,
                                     void* work1, void* work2, void* work3, void* work4,
                                     void* work5, void* work6, int32_t leftReadable,
                                     int32_t topReadable, int32_t srcWidth, int32_t srcHeight,
                                     int32_t singleRowAdvance, int32_t pixelStride,
                                     int32_t channelCount);
// Lanczos on 64-bit float pictures (never indexed): double weights and work rows.
using LanczosRow64fKernel = void (*)(const void* pSrc, void* pDst, int32_t srcStep,
                                     int32_t dstStep, int32_t width, int32_t height,
                                     const int32_t* rowOffsets, const int32_t* columnIndices,
                                     const double* rowWeights, const double* columnWeights,
                                     void* work1, void* work2, void* work3, void* work4,
                                     void* work5, void* work6, int32_t pixelStride,
                                     int32_t channelCount);

enum class KernelFamily : uint8_t {
  Empty, Nearest, Linear, Cubic, Lanczos,
  LanczosAlt, Lanczos64f,
};

struct KernelSlot {
  KernelFamily family;
  union {
    NearestRowKernel nearest;
    LinearRowKernel linear;
    CubicRowKernel cubic;
    LanczosRowKernel lanczos;
    LanczosAltRowKernel lanczosAlt;
    LanczosRow64fKernel lanczos64f;
  };
  constexpr KernelSlot() : family(KernelFamily::Empty), nearest(nullptr) {}
  constexpr KernelSlot(NearestRowKernel k) : family(KernelFamily::Nearest), nearest(k) {}
  constexpr KernelSlot(LinearRowKernel k) : family(KernelFamily::Linear), linear(k) {}
  constexpr KernelSlot(CubicRowKernel k) : family(KernelFamily::Cubic), cubic(k) {}
  constexpr KernelSlot(LanczosRowKernel k) : family(KernelFamily::Lanczos), lanczos(k) {}
  constexpr KernelSlot(LanczosAltRowKernel k) : family(KernelFamily::LanczosAlt), lanczosAlt(k) {}
  constexpr KernelSlot(LanczosRow64fKernel k) : family(KernelFamily::Lanczos64f), lanczos64f(k) {}
};

// The named slots, in table order.
enum KernelSlotId : int32_t {
  // 0: nearest neighbour: interleaved three channels, one channel, four channels
  SLOT_NEAREST_8U_C3 = 0,
  SLOT_NEAREST_16U_C3,
  SLOT_NEAREST_32F_C3,
  SLOT_NEAREST_16S_C3,
  SLOT_NEAREST_8U_C1,
  SLOT_NEAREST_16U_C1,
  SLOT_NEAREST_32F_C1,
  SLOT_NEAREST_16S_C1,
  SLOT_NEAREST_8U_C4,
  SLOT_NEAREST_16U_C4,
  SLOT_NEAREST_32F_C4,
  SLOT_NEAREST_16S_C4,
  // 12: nearest neighbour, 64-bit elements (never selected)
  SLOT_NEAREST_64F_C1,
  SLOT_NEAREST_64F_C3,
  SLOT_NEAREST_64F_C4,
  // 15: alternative linear set (never selected)
  SLOT_LINEAR_ALT_8U_CN,
  SLOT_LINEAR_ALT_16U_CN,
  SLOT_LINEAR_ALT_32F_CN,
  SLOT_LINEAR_ALT_16S_CN,
  SLOT_LINEAR_ALT_8U_C1,
  SLOT_LINEAR_ALT_16U_C1,
  SLOT_LINEAR_ALT_32F_C1,
  SLOT_LINEAR_ALT_16S_C1,
  // 23: linear
  SLOT_LINEAR_8U_CN,
  SLOT_LINEAR_16U_CN,
  SLOT_LINEAR_32F_CN,
  SLOT_LINEAR_16S_CN,
  SLOT_LINEAR_8U_C1,
  SLOT_LINEAR_16U_C1,
  SLOT_LINEAR_32F_C1,
  SLOT_LINEAR_16S_C1,
  // 31: linear, 64-bit float (never selected)
  SLOT_LINEAR_64F_C1,
  SLOT_LINEAR_64F_CN,
  // 33: alternative cubic set (never selected)
  SLOT_CUBIC_ALT_8U_CN,
  SLOT_CUBIC_ALT_16U_CN,
  SLOT_CUBIC_ALT_32F_CN,
  SLOT_CUBIC_ALT_8U_C1,
  SLOT_CUBIC_ALT_16U_C1,
  SLOT_CUBIC_ALT_32F_C1,
  // 39: cubic
  SLOT_CUBIC_8U_CN,
  SLOT_CUBIC_16U_CN,
  SLOT_CUBIC_32F_CN,
  SLOT_CUBIC_16S_CN,
  SLOT_CUBIC_8U_C1,
  SLOT_CUBIC_16U_C1,
  SLOT_CUBIC_32F_C1,
  SLOT_CUBIC_16S_C1,
  // 47: cubic, 64-bit float (never selected)
  SLOT_CUBIC_64F_C1,
  SLOT_CUBIC_64F_CN,
  // 49: alternative Lanczos set (never selected)
  SLOT_LANCZOS_ALT_8U_CN,
  SLOT_LANCZOS_ALT_16U_CN,
  SLOT_LANCZOS_ALT_32F_CN,
  SLOT_LANCZOS_ALT_8U_C1,
  SLOT_LANCZOS_ALT_16U_C1,
  SLOT_LANCZOS_ALT_32F_C1,
  // 55: Lanczos
  SLOT_LANCZOS_8U_CN,
  SLOT_LANCZOS_16U_CN,
  SLOT_LANCZOS_32F_CN,
  SLOT_LANCZOS_16S_CN,
  SLOT_LANCZOS_8U_C1,
  SLOT_LANCZOS_16U_C1,
  SLOT_LANCZOS_32F_C1,
  SLOT_LANCZOS_16S_C1,
  // 63: Lanczos, 64-bit float (never selected)
  SLOT_LANCZOS_64F_C1,
  SLOT_LANCZOS_64F_CN,
  KERNEL_TABLE_SIZE
};

// The slots of one family's kernels for an element type: interleaved
// (three or four channels) and one channel or one plane.
struct KernelSlotPair {
  KernelSlotId interleaved;
  KernelSlotId one;
  KernelSlotId of(bool oneChannel) const { return oneChannel ? one : interleaved; }
};

extern const std::array<KernelSlot, KERNEL_TABLE_SIZE> kernel_table;

// ---- nearest-neighbour kernels (slots 0-14) ------------------------------------
void resize_row_nearest_8_c3(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                             const int32_t*, int32_t);
void resize_row_nearest_16_c3(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_32_c3(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_64_c3(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_8_c1(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                             const int32_t*, int32_t);
void resize_row_nearest_16_c1(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_32_c1(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_64_c1(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_8_c4(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                             const int32_t*, int32_t);
void resize_row_nearest_16_c4(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_32_c4(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);
void resize_row_nearest_64_c4(const void*, void*, int32_t, int32_t, int32_t, const int32_t*,
                              const int32_t*, int32_t);

// ---- linear kernels (slots 15-32) ---------------------------------------------
#define KRESIZE_LINEAR_KERNEL_ARGS                                                          \
  const void *pSrc, void *pDst, int32_t srcStep, int32_t dstStep, int32_t width,            \
      int32_t height, const int32_t *rowOffsets, const int32_t *columnIndices,              \
      const void *rowWeights, const void *columnWeights, void *workA, void *workB,          \
      int32_t pixelStride, int32_t channelCount
void resize_row_linear_8u_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_16u_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_32f_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_16s_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_8u_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_16u_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_32f_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_16s_c1(KRESIZE_LINEAR_KERNEL_ARGS);
// Never selected by the engine: the alternative set (slots 15-22) and the
// 64-bit float set (31 one channel, 32 interleaved).
void resize_row_linear_alt_8u_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_alt_16u_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_alt_32f_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_alt_16s_cn(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_alt_8u_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_alt_16u_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_alt_32f_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_alt_16s_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_64f_c1(KRESIZE_LINEAR_KERNEL_ARGS);
void resize_row_linear_64f_cn(KRESIZE_LINEAR_KERNEL_ARGS);
#undef KRESIZE_LINEAR_KERNEL_ARGS

// ---- cubic kernels (slots 33-48) ------------------------------------------------
// The alternative set takes fractions where the others take weight entries;
// the 64-bit set takes entries of four doubles through the same pointers.
#define KRESIZE_CUBIC_KERNEL_ARGS                                                           \
  const void *pSrc, void *pDst, int32_t srcStep, int32_t dstStep, int32_t width,            \
      int32_t height, const int32_t *rowOffsets, const int32_t *columnIndices,              \
      const float *rowWeights, const float *columnWeights, void *work1, void *work2,        \
      void *work3, void *work4, [[maybe_unused]] int32_t pixelStride,                       \
      [[maybe_unused]] int32_t channelCount
void resize_row_cubic_alt_8u_cn(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_alt_16u_cn(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_alt_32f_cn(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_alt_8u_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_alt_16u_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_alt_32f_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_8u_cn(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_16u_cn(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_32f_cn(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_16s_cn(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_8u_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_16u_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_32f_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_16s_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_64f_c1(KRESIZE_CUBIC_KERNEL_ARGS);
void resize_row_cubic_64f_cn(KRESIZE_CUBIC_KERNEL_ARGS);

// ---- Lanczos kernels (slots 49-64) --------------------------------------------
#define KRESIZE_LANCZOS_KERNEL_ARGS(Weight)                                                 \
  const void *pSrc, void *pDst, int32_t srcStep, int32_t dstStep, int32_t width,            \
      int32_t height, const int32_t *rowOffsets, const int32_t *columnIndices,              \
      const Weight *rowWeights, const Weight *columnWeights, void *work1, void *work2,      \
      void *work3, void *work4, void *work5, void *work6
#define KRESIZE_LANCZOS_ALT_ARGS                                                            \
  KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t leftReadable, int32_t topReadable,            \
      int32_t srcWidth, int32_t srcHeight, int32_t singleRowAdvance
// 49-54: edge-replicating set (no signed 16-bit member).
void resize_row_lanczos_alt_8u_cn(KRESIZE_LANCZOS_ALT_ARGS, int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_alt_16u_cn(KRESIZE_LANCZOS_ALT_ARGS, int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_alt_32f_cn(KRESIZE_LANCZOS_ALT_ARGS, int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_alt_8u_c1(KRESIZE_LANCZOS_ALT_ARGS, int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_alt_16u_c1(KRESIZE_LANCZOS_ALT_ARGS, int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_alt_32f_c1(KRESIZE_LANCZOS_ALT_ARGS, int32_t pixelStride, int32_t channelCount);
// 55-62: interior kernels.
void resize_row_lanczos_8u_cn(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_16u_cn(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_32f_cn(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_16s_cn(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_8u_c1(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_16u_c1(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_32f_c1(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_16s_c1(KRESIZE_LANCZOS_KERNEL_ARGS(float), int32_t pixelStride, int32_t channelCount);
// 63-64: 64-bit float, double weights.
void resize_row_lanczos_64f_c1(KRESIZE_LANCZOS_KERNEL_ARGS(double), int32_t pixelStride, int32_t channelCount);
void resize_row_lanczos_64f_cn(KRESIZE_LANCZOS_KERNEL_ARGS(double), int32_t pixelStride, int32_t channelCount);
#undef KRESIZE_LANCZOS_ALT_ARGS
#undef KRESIZE_LANCZOS_KERNEL_ARGS

}  // namespace kresize
