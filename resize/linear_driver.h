// The row driver of every two-tap linear interior kernel, over a set of
// row passes. The kernels of one element type differ only in the passes
// (and so in the weights and work values they read); the walk over the
// destination rows and the reuse of work rows are the same for all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kresize {

// The passes one kernel calls. Elem: picture element; Work: work-row value;
// RowWeight / ColumnWeight: entries of the weight or fraction arrays;
// VWeight: the row weight as the vertical passes take it. A null pair pass
// means two horizontal passes.
template <class ElemT, class WorkT, class RowWeightT, class ColumnWeightT, class VWeightT>
struct LinearPasses {
  using Elem = ElemT;
  using Work = WorkT;
  using RowWeight = RowWeightT;
  using ColumnWeight = ColumnWeightT;
  using VWeight = VWeightT;
  void (*horizontal4)(const Elem*, int32_t, const int32_t*, const ColumnWeight*, Work*);
  void (*horizontal3)(const Elem*, int32_t, int32_t, const int32_t*, const ColumnWeight*, Work*);
  void (*horizontal1)(const Elem*, int32_t, const int32_t*, const ColumnWeight*, Work*);
  void (*horizontalPair4)(const Elem*, const Elem*, int32_t, const int32_t*, const ColumnWeight*,
                          Work*, Work*);
  void (*vertical)(Elem*, int32_t, VWeight, const Work*, const Work*);
  void (*verticalAc4)(Elem*, int32_t, VWeight, const Work*, const Work*);
};

// Keeps work row A = source row y and B = row y + 1 of the current
// destination row, resampling each source row at most once and exchanging
// the roles of the two rows instead of copying. A negative source step walks
// the rows upward. Ch 4 and 3 are interleaved layouts, Ch 1 one channel.
template <int Ch, class Passes>
void linear_row_driver(const Passes& passes, const void* pSrc, void* pDst, int32_t srcStep,
                       int32_t dstStep, int32_t width, int32_t height, const int32_t* rowOffsets,
                       const int32_t* columnIndices, const void* rowWeights,
                       const void* columnWeights, void* workA, void* workB, int32_t pixelStride) {
  using T = typename Passes::Elem;
  using Work = typename Passes::Work;
  const T* src = static_cast<const T*>(pSrc);
  T* dst = static_cast<T*>(pDst);
  const auto* rowW = static_cast<const typename Passes::RowWeight*>(rowWeights);
  const auto* colW = static_cast<const typename Passes::ColumnWeight*>(columnWeights);
  Work* a = static_cast<Work*>(workA);
  Work* b = static_cast<Work*>(workB);

  auto resample = [&](ptrdiff_t offset, Work* out) {
    if constexpr (Ch == 4)
      passes.horizontal4(src + offset, width, columnIndices, colW, out);
    else if constexpr (Ch == 3)
      passes.horizontal3(src + offset, width, pixelStride, columnIndices, colW, out);
    else
      passes.horizontal1(src + offset, width, columnIndices, colW, out);
  };
  auto beyond = [srcStep](ptrdiff_t o, ptrdiff_t prev) { return srcStep > 0 ? o > prev : o < prev; };
  const bool plain = Ch != 3 || pixelStride == 3;

  const ptrdiff_t first = rowOffsets[0];
  resample(first, b);
  ptrdiff_t prev = srcStep > 0 ? first - 1 : first + 1;
  for (int32_t r = 0; r < height; ++r) {
    const ptrdiff_t o = rowOffsets[r];
    if (beyond(o, prev)) {
      std::swap(a, b);
      if (!beyond(o, prev + srcStep)) {
        resample(o + srcStep, b);
      } else if (Ch == 4 && passes.horizontalPair4) {
        passes.horizontalPair4(src + o, src + o + srcStep, width, columnIndices, colW, a, b);
      } else {
        resample(o + srcStep, b);
        resample(o, a);
      }
      prev = o;
    }
    T* out = dst + ptrdiff_t(r) * dstStep;
    if (plain)
      passes.vertical(out, width * Ch, rowW[r], a, b);
    else
      passes.verticalAc4(out, width, rowW[r], a, b);
  }
}

// Interleaved kernels: three channels (at pixelStride 3 or 4) or four.
template <class Passes>
void linear_row_driver_cn(const Passes& passes, const void* pSrc, void* pDst, int32_t srcStep,
                          int32_t dstStep, int32_t width, int32_t height,
                          const int32_t* rowOffsets, const int32_t* columnIndices,
                          const void* rowWeights, const void* columnWeights, void* workA,
                          void* workB, int32_t pixelStride, int32_t channelCount) {
  if (channelCount == 3)
    linear_row_driver<3>(passes, pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,
                         columnIndices, rowWeights, columnWeights, workA, workB, pixelStride);
  else
    linear_row_driver<4>(passes, pSrc, pDst, srcStep, dstStep, width, height, rowOffsets,
                         columnIndices, rowWeights, columnWeights, workA, workB, 4);
}

}  // namespace kresize
