// SSE2 forms of the Lanczos four-channel horizontal pass and the plain
// vertical pass. They do the scalar templates' single-precision operations
// in the same order, four lanes at a time, so the bits are the same
// (built with -ffp-contract=off: no fused multiply-adds on either side).
#include <emmintrin.h>

#include <cstring>

#include "resize/lanczos_passes.h"

namespace kresize {
namespace {

// Four consecutive elements as floats; reads exactly those elements.
template <class T>
inline __m128 load4(const T* p);
template <>
inline __m128 load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_cvtsi32_si128(v);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}
template <>
inline __m128 load4(const uint16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
}
template <>
inline __m128 load4(const int16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}
template <>
inline __m128 load4(const float* p) {
  return _mm_loadu_ps(p);
}

// Rounds and saturates four sums as RoundSingle<T> does and stores them.
// Clamping in float before the truncation gives the saturated value for
// every finite sum (the conversion itself would wrap large ones).
template <class T>
inline void store4(T* p, __m128 v);
template <>
inline void store4(uint8_t* p, __m128 v) {
  v = _mm_add_ps(v, _mm_set1_ps(float(0.5000001)));
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
  const int32_t out = _mm_cvtsi128_si32(b);
  std::memcpy(p, &out, 4);
}
template <>
inline void store4(uint16_t* p, __m128 v) {
  v = _mm_add_ps(v, _mm_set1_ps(float(0.5000001)));
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
  // No unsigned pack in SSE2: move to the signed range, pack, move back.
  __m128i i = _mm_sub_epi32(_mm_cvttps_epi32(v), _mm_set1_epi32(32768));
  i = _mm_add_epi16(_mm_packs_epi32(i, i), _mm_set1_epi16(int16_t(-32768)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), i);
}
template <>
inline void store4(int16_t* p, __m128 v) {
  // Non-negative sums add the half, negative ones subtract it.
  const __m128 half = _mm_set1_ps(float(0.5000001));
  const __m128 nonNegative = _mm_cmpge_ps(v, _mm_setzero_ps());
  const __m128 addend =
      _mm_or_ps(_mm_and_ps(nonNegative, half), _mm_andnot_ps(nonNegative, _mm_sub_ps(_mm_setzero_ps(), half)));
  v = _mm_add_ps(v, addend);
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
}
template <>
inline void store4(float* p, __m128 v) {
  _mm_storeu_ps(p, v);
}

template <class T>
void hpass_c4(const T* srcRow, const int32_t* columnIndices, const float* columnWeights,
              float* workRow, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    const T* s = srcRow + columnIndices[j] - 8;
    const float* w = columnWeights + 6 * ptrdiff_t(j);
    const __m128 p0 = _mm_mul_ps(_mm_set1_ps(w[0]), load4(s));
    const __m128 p1 = _mm_mul_ps(_mm_set1_ps(w[1]), load4(s + 4));
    const __m128 p2 = _mm_mul_ps(_mm_set1_ps(w[2]), load4(s + 8));
    const __m128 p3 = _mm_mul_ps(_mm_set1_ps(w[3]), load4(s + 12));
    const __m128 p4 = _mm_mul_ps(_mm_set1_ps(w[4]), load4(s + 16));
    const __m128 p5 = _mm_mul_ps(_mm_set1_ps(w[5]), load4(s + 20));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3)), _mm_add_ps(p4, p5));
    _mm_store_ps(workRow + 4 * ptrdiff_t(j), sum);
  }
}

// Four elements per step with aligned work-row loads (work rows are 16-byte
// aligned and e steps by four), then the last count % 4 elements one by one.
template <class T>
void vpass(T* dstRow, int32_t count, const float* u, const float* const* rows) {
  const __m128 u0 = _mm_set1_ps(u[0]), u1 = _mm_set1_ps(u[1]), u2 = _mm_set1_ps(u[2]);
  const __m128 u3 = _mm_set1_ps(u[3]), u4 = _mm_set1_ps(u[4]), u5 = _mm_set1_ps(u[5]);
  int32_t e = 0;
  for (; e + 4 <= count; e += 4) {
    __m128 v = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(u0, _mm_load_ps(rows[0] + e)));
    v = _mm_add_ps(v, _mm_mul_ps(u1, _mm_load_ps(rows[1] + e)));
    v = _mm_add_ps(v, _mm_mul_ps(u2, _mm_load_ps(rows[2] + e)));
    v = _mm_add_ps(v, _mm_mul_ps(u3, _mm_load_ps(rows[3] + e)));
    v = _mm_add_ps(v, _mm_mul_ps(u4, _mm_load_ps(rows[4] + e)));
    v = _mm_add_ps(v, _mm_mul_ps(u5, _mm_load_ps(rows[5] + e)));
    store4(dstRow + e, v);
  }
  for (; e < count; ++e) dstRow[e] = RoundSingle<T>::apply(lanczos_vsum(u, rows, e));
}

}  // namespace

#define KRESIZE_LANCZOS_SSE2_PASSES(sfx, T)                                                     \
  void resize_lanczos_hpass_##sfx##_c4(const T* srcRow, const int32_t* columnIndices,           \
                                       const float* columnWeights, float* workRow,              \
                                       int32_t count) {                                         \
    hpass_c4(srcRow, columnIndices, columnWeights, workRow, count);                             \
  }                                                                                             \
  void resize_lanczos_vpass_##sfx(T* dstRow, int32_t count, const float* rowWeights,            \
                                  const float* workRow0, const float* workRow1,                 \
                                  const float* workRow2, const float* workRow3,                 \
                                  const float* workRow4, const float* workRow5) {               \
    const float* rows[6] = {workRow0, workRow1, workRow2, workRow3, workRow4, workRow5};        \
    vpass(dstRow, count, rowWeights, rows);                                                     \
  }
KRESIZE_LANCZOS_SSE2_PASSES(8u, uint8_t)
KRESIZE_LANCZOS_SSE2_PASSES(16u, uint16_t)
KRESIZE_LANCZOS_SSE2_PASSES(16s, int16_t)
KRESIZE_LANCZOS_SSE2_PASSES(32f, float)
#undef KRESIZE_LANCZOS_SSE2_PASSES

}  // namespace kresize
