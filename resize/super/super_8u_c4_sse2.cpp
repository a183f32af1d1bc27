// Vector forms of the four-channel 8-bit super-sampling engines. The four
// channels of a pixel share one vector and take the scalar family's
// operations in the scalar order (sums of whole rows exact in integers), so
// the results are the same bits; only the order of the loops differs. The
// fractional engine walks the columns once per band of destination columns
// and runs SSE2 or AVX2 band steps (super_8u_c4_steps.h); the integer engine
// halves whole pictures with SSE2 or AVX2 rows.
#include <emmintrin.h>

#include <cstring>

#include "resize/super/super_8u_c4_steps.h"
#include "resize/super/super_engines.h"

namespace kresize {
namespace {

using super::AreaSpan;
using super::AreaWalk;
using super::BandRow;
using super::BandSpan;

// Source column of window entry e: edge entries repeat the first or last
// column, as the padding of the accumulation row does.
inline int64_t entry_column(int64_t e, int32_t left, int32_t srcSpan) {
  return std::clamp<int64_t>(e - left, 0, srcSpan - 1);
}

inline __m128i load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Four bytes (one pixel) as four int32.
inline __m128i widen_pixel(const uint8_t* p) {
  const __m128i z = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(p), z), z);
}

// float(double(v) * coverage) of four values.
inline __m128 covered4(__m128d lo, __m128d hi, __m128d coverage) {
  return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lo, coverage)),
                       _mm_cvtpd_ps(_mm_mul_pd(hi, coverage)));
}
inline __m128 covered_int(__m128i v, __m128d coverage) {
  return covered4(_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE)), coverage);
}
inline __m128 covered_float(__m128 v, __m128d coverage) {
  return covered4(_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v)), coverage);
}

// trunc of clamp(v + 0.5, 0, 255) for four doubles in two halves, as int32.
inline __m128i scaled_round(__m128d lo, __m128d hi) {
  const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
  // max first: a NaN sum becomes 0, as the scalar select does.
  lo = _mm_min_pd(_mm_max_pd(_mm_add_pd(lo, half), zero), top);
  hi = _mm_min_pd(_mm_max_pd(_mm_add_pd(hi, half), zero), top);
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
}

inline void store_pixel(uint8_t* dst, __m128i v) {
  const __m128i b = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
  const int32_t bytes = _mm_cvtsi128_si32(b);
  std::memcpy(dst, &bytes, 4);
}

// ---- fractional ratios ---------------------------------------------------------

// Destination columns whose spans are walked once per call and kept (12 KiB
// on the stack) while every row of the column band is resampled.
constexpr int32_t kBandColumns = 512;

void band_rows_sse2(float* acc, const BandRow* rows, int32_t count, int64_t e0, int64_t e1,
                    int32_t left, int32_t srcSpan, bool first) {
  const __m128d cov[2] = {_mm_set1_pd(rows[0].coverage),
                          _mm_set1_pd(count > 1 ? rows[1].coverage : 1.0)};
  auto contribution = [&](int32_t k, __m128i v) {
    return rows[k].whole ? _mm_cvtepi32_ps(v) : covered_int(v, cov[k]);
  };
  // ((acc + x0) + x1); 0 + x is x for the x >= 0 of bytes, so the first row
  // of a destination row sets the value.
  auto put = [&](float* a, __m128i v0, __m128i v1) {
    __m128 v = first ? contribution(0, v0) : _mm_add_ps(_mm_loadu_ps(a), contribution(0, v0));
    if (count > 1) v = _mm_add_ps(v, contribution(1, v1));
    _mm_storeu_ps(a, v);
  };
  auto edge_entry = [&](int64_t e) {
    const int64_t c = 4 * entry_column(e, left, srcSpan);
    put(acc + 4 * (e - e0), widen_pixel(rows[0].row + c),
        count > 1 ? widen_pixel(rows[1].row + c) : _mm_setzero_si128());
  };
  int64_t e = e0;
  for (; e <= e1 && e < left; ++e) edge_entry(e);
  // Interior entries: four pixels per load.
  const int64_t interiorEnd = std::min<int64_t>(e1 + 1, int64_t(left) + srcSpan);
  const __m128i z = _mm_setzero_si128();
  for (; e + 4 <= interiorEnd; e += 4) {
    __m128i px[2][4] = {};
    for (int32_t k = 0; k < count; ++k) {
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k].row + 4 * (e - left)));
      const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
      px[k][0] = _mm_unpacklo_epi16(lo, z);
      px[k][1] = _mm_unpackhi_epi16(lo, z);
      px[k][2] = _mm_unpacklo_epi16(hi, z);
      px[k][3] = _mm_unpackhi_epi16(hi, z);
    }
    float* a = acc + 4 * (e - e0);
    for (int32_t j = 0; j < 4; ++j) put(a + 4 * j, px[0][j], px[1][j]);
  }
  for (; e <= e1; ++e) edge_entry(e);
}

void band_store_sse2(const float* acc, int64_t e0, const BandSpan* spans, int32_t count,
                     double areaFactor, uint8_t* out) {
  const __m128d factor = _mm_set1_pd(areaFactor);
  for (int32_t n = 0; n < count; ++n) {
    const BandSpan& s = spans[n];
    const float* e = acc + 4 * (int64_t(s.wholeStart) - e0);
    __m128 a = s.lead > 0
                   ? covered_float(_mm_loadu_ps(acc + 4 * (s.wholeStart - 1 - e0)), _mm_set1_pd(s.lead))
                   : _mm_setzero_ps();
    __m128 b = _mm_setzero_ps();
    int64_t k = 0;
    for (; k + 1 < s.whole; k += 2) {
      a = _mm_add_ps(a, _mm_loadu_ps(e + 4 * k));
      b = _mm_add_ps(b, _mm_loadu_ps(e + 4 * k + 4));
    }
    __m128 v = _mm_add_ps(a, b);
    if (k < s.whole) v = _mm_add_ps(v, _mm_loadu_ps(e + 4 * k));
    if (s.tail > 0)
      v = _mm_add_ps(v, covered_float(_mm_loadu_ps(e + 4 * s.whole), _mm_set1_pd(s.tail)));
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(v), factor);
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), factor);
    store_pixel(out + 4 * n, scaled_round(lo, hi));
  }
}

// The walk over column bands and destination rows, with the given steps.
void fractional(const uint8_t* pSrc, uint8_t* pDst, int32_t srcStep, int32_t dstStep,
                int32_t srcSpan, int32_t dstWidth, int32_t dstHeight, int32_t topEdge,
                int32_t bottomEdge, int32_t leftEdge, double xFraction, double yFraction,
                double xRatio, double yRatio, double areaFactor, void* pBuffer,
                super::BandRowStep bandRows, super::BandStoreStep bandStore) {
  float* acc = static_cast<float*>(pBuffer);
  const int64_t taken = super::area_walk_extent(yFraction, yRatio, dstHeight);
  BandSpan spans[kBandColumns];
  AreaWalk columns(xFraction, xRatio);
  for (int32_t n0 = 0; n0 < dstWidth; n0 += kBandColumns) {
    const int32_t count = std::min(kBandColumns, dstWidth - n0);
    for (int32_t n = 0; n < count; ++n) {
      // Window entries stay within int32 (the geometry refuses larger ones).
      const AreaSpan a = columns.next();
      spans[n] = {int32_t(a.wholeStart), int32_t(a.whole), a.lead, a.tail};
    }
    const BandSpan& last = spans[count - 1];
    const int64_t e0 = spans[0].lead > 0 ? spans[0].wholeStart - 1 : spans[0].wholeStart;
    const int64_t e1 = int64_t(last.wholeStart) + last.whole - (last.tail > 0 ? 0 : 1);

    AreaWalk rows(yFraction, yRatio);
    for (int32_t i = 0; i < dstHeight; ++i) {
      const AreaSpan r = rows.next();
      auto row = [&](int64_t k) {
        return super::window_row(pSrc, srcStep, k, taken, topEdge, bottomEdge);
      };
      // The rows in their order, two per sweep over the band.
      bool first = true;
      BandRow pending[2];
      int32_t held = 0;
      auto add = [&](int64_t k, bool whole, double coverage) {
        pending[held++] = {row(k), coverage, whole};
        if (held < 2) return;
        bandRows(acc, pending, 2, e0, e1, leftEdge, srcSpan, first);
        first = false;
        held = 0;
      };
      if (r.lead > 0) add(r.leadIndex, false, r.lead);
      for (int64_t k = 0; k < r.whole; ++k) add(r.wholeStart + k, true, 1.0);
      if (r.tail > 0) add(r.wholeStart + r.whole, false, r.tail);
      if (held > 0) {
        bandRows(acc, pending, 1, e0, e1, leftEdge, srcSpan, first);
        first = false;
      }
      if (first) std::fill(acc, acc + 4 * (e1 - e0 + 1), 0.0f);
      bandStore(acc, e0, spans, count, areaFactor,
                super::row_at(pDst, dstStep, i) + 4 * int64_t(n0));
    }
  }
}

}  // namespace

// Entries past the last column repeat it (entry_column): rightEdge is not needed.
#define KRESIZE_SUPER_8U_C4_FRACTIONAL(name, bandRows, bandStore)                              \
  void name(const SuperArgs<uint8_t>& a) {                                                    \
    fractional(a.src, a.dst, a.srcStep, a.dstStep, a.srcSpan, a.dstWidth, a.dstHeight,        \
               a.topEdge, a.bottomEdge, a.leftEdge, a.xFraction, a.yFraction, a.xRatio,       \
               a.yRatio, a.areaFactor, a.buffer, bandRows, bandStore);                        \
  }
KRESIZE_SUPER_8U_C4_FRACTIONAL(resize_super_8u_c4_sse2, band_rows_sse2, band_store_sse2)
KRESIZE_SUPER_8U_C4_FRACTIONAL(resize_super_8u_c4_avx2, super::band_rows_avx2,
                               super::band_store_avx2)
#undef KRESIZE_SUPER_8U_C4_FRACTIONAL

// ---- integer ratios ----------------------------------------------------------------

namespace {

// pairsRow: the AVX2 halving rows, or null.
void integer(const uint8_t* pSrc, uint8_t* pDst, int32_t srcStep, int32_t dstStep,
             int32_t srcSpan, int32_t dstWidth, int32_t dstHeight, int32_t topEdge,
             int32_t bottomEdge, int32_t leftEdge, int32_t rightEdge, double xRatio,
             double yRatio, double areaFactor, void* pBuffer, super::PairsRowStep pairsRow) {
  const int32_t g = int32_t(std::floor(xRatio));
  const int32_t h = int32_t(std::floor(yRatio));
  // Column sums of up to 257 rows fit 16 bits; block sums below 2^31 convert
  // to double as signed values. Other blocks take the scalar family.
  if (h > 257 || int64_t(g) * h * 255 >= (int64_t(1) << 31)) {
    super::resize_integer<uint8_t, 4>(pSrc, pDst, srcStep, dstStep, srcSpan, dstWidth, dstHeight,
                                      topEdge, bottomEdge, leftEdge, rightEdge, xRatio, yRatio,
                                      areaFactor, 4, pBuffer);
    return;
  }
  uint16_t* sums = static_cast<uint16_t*>(pBuffer);  // srcSpan x 4 column sums
  const int64_t taken = int64_t(dstHeight) * h;
  const int32_t shift = super::exact_shift(areaFactor);
  const bool shifted = shift >= 1 && shift <= 31;
  const __m128d factor = _mm_set1_pd(areaFactor);
  const __m128i z = _mm_setzero_si128();
  const uint8_t* rows[257];
  const int32_t n = srcSpan * 4;
  const bool inside = leftEdge == 0 && rightEdge == 0;
  const bool pairs = inside && g == 2 && h <= 128 && shifted;
  const __m128i vshift = _mm_cvtsi32_si128(shifted ? shift : 0);
  const __m128i vshift1 = _mm_cvtsi32_si128(shifted ? shift - 1 : 0);
  const __m128i one16 = _mm_set1_epi16(1);
  for (int32_t i = 0; i < dstHeight; ++i) {
    for (int32_t k = 0; k < h; ++k)
      rows[k] = super::window_row(pSrc, srcStep, int64_t(i) * h + k, taken, topEdge, bottomEdge);
    uint8_t* out = super::row_at(pDst, dstStep, i);
    if (pairs) {
      // Two columns per pixel, whole picture: the sums of 32 bytes of every
      // row go straight to 4 pixels; 16-bit sums hold 2 x 128 x 255.
      int32_t e = pairsRow ? pairsRow(rows, h, n, shift, out) : 0;
      for (; e + 32 <= n; e += 32) {
        __m128i s0 = z, s1 = z, s2 = z, s3 = z;
        auto add_row = [&](const uint8_t* row) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + e));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + e + 16));
          s0 = _mm_add_epi16(s0, _mm_unpacklo_epi8(a, z));
          s1 = _mm_add_epi16(s1, _mm_unpackhi_epi8(a, z));
          s2 = _mm_add_epi16(s2, _mm_unpacklo_epi8(b, z));
          s3 = _mm_add_epi16(s3, _mm_unpackhi_epi8(b, z));
        };
        if (h == 2) {  // the common halving, without the row loop
          add_row(rows[0]);
          add_row(rows[1]);
        } else {
          for (int32_t k = 0; k < h; ++k) add_row(rows[k]);
        }
        const __m128i p01 = _mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1));
        const __m128i p23 = _mm_add_epi16(_mm_unpacklo_epi64(s2, s3), _mm_unpackhi_epi64(s2, s3));
        const __m128i q01 = _mm_add_epi16(_mm_srl_epi16(p01, vshift),
                                          _mm_and_si128(_mm_srl_epi16(p01, vshift1), one16));
        const __m128i q23 = _mm_add_epi16(_mm_srl_epi16(p23, vshift),
                                          _mm_and_si128(_mm_srl_epi16(p23, vshift1), one16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e / 2), _mm_packus_epi16(q01, q23));
      }
      for (; e < n; e += 8) {  // one pixel (two columns) at a time
        __m128i s = z;
        for (int32_t k = 0; k < h; ++k)
          s = _mm_add_epi16(s, _mm_unpacklo_epi8(
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + e)), z));
        const __m128i p = _mm_add_epi16(s, _mm_unpackhi_epi64(s, s));
        const __m128i q = _mm_add_epi16(_mm_srl_epi16(p, vshift),
                                        _mm_and_si128(_mm_srl_epi16(p, vshift1), one16));
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
        std::memcpy(out + e / 2, &bytes, 4);
      }
      continue;
    }
    // Column sums: sixteen elements of every row at a time.
    int32_t e = 0;
    for (; e + 16 <= n; e += 16) {
      __m128i lo = z, hi = z;
      for (int32_t k = 0; k < h; ++k) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + e));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(b, z));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(b, z));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + e), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + e + 8), hi);
    }
    for (; e < n; ++e) {
      uint32_t s = 0;
      for (int32_t k = 0; k < h; ++k) s += rows[k][e];
      sums[e] = uint16_t(s);
    }

    // Block sums of g columns, scaled and stored.
    for (int32_t j = 0; j < dstWidth; ++j) {
      const int64_t e0 = int64_t(j) * g;
      __m128i s = z;
      for (int32_t k = 0; k < g; ++k) {
        const int64_t c = inside ? e0 + k : entry_column(e0 + k, leftEdge, srcSpan);
        s = _mm_add_epi32(s, _mm_unpacklo_epi16(
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + 4 * c)), z));
      }
      __m128i q;
      if (shifted) {
        // (s + half) >> shift as (s >> shift) plus the bit below it.
        q = _mm_add_epi32(_mm_srl_epi32(s, _mm_cvtsi32_si128(shift)),
                          _mm_and_si128(_mm_srl_epi32(s, _mm_cvtsi32_si128(shift - 1)),
                                        _mm_set1_epi32(1)));
      } else {
        q = scaled_round(_mm_mul_pd(_mm_cvtepi32_pd(s), factor),
                         _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s, 0xEE)), factor));
      }
      store_pixel(out + 4 * j, q);
    }
  }
}

}  // namespace

#define KRESIZE_SUPER_8U_C4_INTEGER(name, pairsRow)                                       \
  void name(const SuperArgs<uint8_t>& a) {                                                \
    integer(a.src, a.dst, a.srcStep, a.dstStep, a.srcSpan, a.dstWidth, a.dstHeight,       \
            a.topEdge, a.bottomEdge, a.leftEdge, a.rightEdge, a.xRatio, a.yRatio,         \
            a.areaFactor, a.buffer, pairsRow);                                            \
  }
KRESIZE_SUPER_8U_C4_INTEGER(resize_super_8u_c4_int_sse2, nullptr)
KRESIZE_SUPER_8U_C4_INTEGER(resize_super_8u_c4_int_avx2, super::pairs_row_avx2)
#undef KRESIZE_SUPER_8U_C4_INTEGER

}  // namespace kresize
