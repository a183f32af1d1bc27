/*
 * Averages source pixels over the area behind each destination pixel, one destination row at a
 * time. Source rows are summed column by column into the row buffer acc, its ends are padded,
 * neighbouring entries are summed across, and the total is scaled by areaFactor. Partly covered
 * rows and columns are weighted in one path; whole ratios have their own. Float addition depends
 * on its order, so the grouping of the sums is part of the result and must not be rearranged.
 */
#include "reference.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace refsuper {
namespace {

// Coverage at or below this counts as none. It is also added before each floor, so a difference
// that comes out as 1.99999999 still gives 2 whole entries.
constexpr double kEps = 0.0000001;

template <class T>
const T* src_row(const T* base, int32_t step, int64_t r) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + r * step);
}
template <class T>
T* dst_row(T* base, int32_t step, int64_t r) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + r * step);
}

// Integers round half away from zero and are clamped before the cast, which would be undefined out
// of range: for int16_t -2.5 becomes -3, for uint8_t 255.7 becomes 256 and then 255.
template <class T>
T to_element(double s, double areaFactor) {
  if constexpr (std::is_floating_point_v<T>) {
    return T(s * areaFactor);
  } else {
    double r;
    if constexpr (std::is_signed_v<T>) {
      const double v = s * areaFactor;
      r = v > 0 ? v + 0.5 : v - 0.5;
    } else {
      r = s * areaFactor + 0.5;
    }
    r = std::trunc(r);
    if (r < double(std::numeric_limits<T>::min())) r = std::numeric_limits<T>::min();
    if (r > double(std::numeric_limits<T>::max())) r = std::numeric_limits<T>::max();
    return T(r);
  }
}

float product(double v, double coverage) { return float(v * coverage); }

// Sum of the start value and the whole entries in the layout's order.
template <class S>
S add(S a, S b) {
  if constexpr (std::is_floating_point_v<S>) return a + b;
  else return S(uint32_t(a) + uint32_t(b));
}
// Integer sums run in uint32_t and become S once at the end: GCC 12 at -O3
// vectorises two interleaved int32_t sums written as S(uint32_t + uint32_t)
// and then combined that way into a wrong total.
template <class S>
S ordered_sum(S start, const std::vector<S>& whole, bool oneChannel) {
  using A = std::conditional_t<std::is_floating_point_v<S>, S, uint32_t>;
  const size_t w = whole.size();
  // Several channels: even entries join the start value, odd ones form a second sum, and a
  // leftover entry comes last. Five entries give ((start + e0 + e2) + (e1 + e3)) + e4.
  if (!oneChannel) {
    A first = A(start), second = A(0);
    for (size_t k = 0; k + 1 < w; k += 2) {
      first = add(first, A(whole[k]));
      second = add(second, A(whole[k + 1]));
    }
    A s = add(first, second);
    if (w % 2 == 1) s = add(s, A(whole[w - 1]));
    return S(s);
  }
  if (w < 8) {
    A s = A(start);
    for (S e : whole) s = add(s, A(e));
    return S(s);
  }
  // Eight running sums, with the start value in the first. For 19 entries m is 16, so entries 16
  // to 18 are added singly after the eight are combined.
  const size_t m = w / 8 * 8;
  A l[8] = {A(start), 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < m; i += 8)
    for (size_t k = 0; k < 8; ++k) l[k] = add(l[k], A(whole[i + k]));
  A s = add(add(add(l[0], l[4]), add(l[2], l[6])), add(add(l[1], l[5]), add(l[3], l[7])));
  for (size_t i = m; i < w; ++i) s = add(s, A(whole[i]));
  return S(s);
}

// Pads `row` (entries of a.stride values) as the padding rule says.
template <class S>
void pad(std::vector<S>& row, const EngineArgs& a) {
  const int32_t n = a.srcSpan, left = a.leftEdge, st = a.stride;
  // Entries move from the last to the first because the ranges overlap; going forward would
  // overwrite entries not yet moved. Entry 0 keeps its value and fills the gap: with left = 2, a b
  // c becomes a a a b c.
  if (left != 0) {
    for (int32_t k = n - 1; k >= 0; --k)
      for (int32_t c = 0; c < a.channels; ++c) row[(k + left) * st + c] = row[k * st + c];
    for (int32_t k = 1; k < left; ++k)
      for (int32_t c = 0; c < a.channels; ++c) row[k * st + c] = row[c];
  }
  for (int32_t k = n + left; k < n + left + a.rightEdge; ++k)
    for (int32_t c = 0; c < a.channels; ++c) row[k * st + c] = row[(k - 1) * st + c];
}

// One window row's share in a destination row. The row number still has to go through source_rows;
// whole marks rows added without a multiplication.
struct Taken {
  int32_t row;
  double coverage;
  bool whole;
};

// Source row of every window row, in the order the walk meets them.
std::vector<int32_t> source_rows(int32_t count, int32_t top, int32_t bottom) {
  // Top rows repeat source row 0 and bottom rows repeat the last one reached. With count 6, top 2
  // and bottom 1 the result is 0 0 0 1 2 2.
  std::vector<int32_t> src(count);
  for (int32_t j = 0; j < count; ++j) {
    if (j < top) src[j] = 0;
    else if (j >= count - bottom) src[j] = j > 0 ? src[j - 1] : 0;
    else src[j] = j > top ? src[j - 1] + 1 : 0;
  }
  return src;
}

}  // namespace

template <class T>
void fractional(const T* pSrc, T* pDst, const EngineArgs& a) {
  // The vertical walk, written out first so the number of rows is known.
  std::vector<std::vector<Taken>> perRow(a.dstHeight);
  // From the second destination row on, cur starts as the row the previous one ended in and rem as
  // the share it took. With yRatio 1.5 and no yFraction, row 0 takes window row 0 and half of row
  // 1; row 1 takes the other half and row 2.
  int32_t cur = 0, taken = 0;
  double rem = 0;
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    auto& list = perRow[i];
    double w;
    if (i == 0) {
      if (a.yFraction > kEps) {
        list.push_back({cur, a.yFraction, false});
        ++cur;
        w = std::floor(a.yRatio - a.yFraction + kEps);
        rem = a.yRatio - a.yFraction - w;
      } else {
        w = std::floor(a.yRatio + kEps);
        rem = a.yRatio - w;
      }
    } else {
      // f is what the previous destination row left of row cur. The step past cur happens even
      // when f is too small to record, since that row is then used up.
      const double f = 1 - rem;
      if (f > kEps) list.push_back({cur, f, false});
      ++cur;
      w = std::floor(a.yRatio - f + kEps);
      rem = a.yRatio - f - w;
    }
    for (int32_t k = 0; k < int32_t(w); ++k) list.push_back({cur++, 1.0, true});
    if (rem > kEps) list.push_back({cur, rem, false});
    for (const Taken& t : list) taken = std::max(taken, t.row + 1);
  }
  // The bottom edge is counted back from the last row taken, so this has to wait until the whole
  // walk is known.
  const std::vector<int32_t> src = source_rows(taken, a.topEdge, a.bottomEdge);

  const int32_t entries = a.leftEdge + a.srcSpan + a.rightEdge;
  std::vector<float> acc(size_t(entries + 2) * a.stride);
  const bool one = a.channels == 1;
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (const Taken& t : perRow[i]) {
      const T* row = src_row(pSrc, a.srcStep, src[t.row]);
      for (int32_t p = 0; p < a.srcSpan; ++p)
        for (int32_t c = 0; c < a.channels; ++c) {
          const T v = row[p * a.stride + c];
          acc[p * a.stride + c] += t.whole ? float(v) : product(double(v), t.coverage);
        }
    }
    pad(acc, a);
    // K is the entry the previous pixel ended in and r the share of it that pixel used. With
    // xRatio 2.5 and no xFraction, pixel 0 sums entries 0 and 1 and half of 2, leaving K = 2 and r
    // = 0.5; pixel 1 takes the rest of 2 with 3 and 4.
    int32_t K = 0;
    double r = 0;
    for (int32_t n = 0; n < a.dstWidth; ++n) {
      for (int32_t c = 0; c < a.channels; ++c) {
        auto entry = [&](int32_t k) { return acc[k * a.stride + c]; };
        float start = 0;
        std::vector<float> whole;
        double rr;
        int32_t next;
        if (n == 0) {
          if (a.xFraction > kEps) {
            start = product(entry(0), a.xFraction);
            const int32_t w = int32_t(std::floor(a.xRatio - a.xFraction + kEps));
            for (int32_t k = 1; k <= w; ++k) whole.push_back(entry(k));
            rr = a.xRatio - a.xFraction - w;
            next = w + 1;
          } else {
            const int32_t w = int32_t(std::floor(a.xRatio + kEps));
            for (int32_t k = 0; k < w; ++k) whole.push_back(entry(k));
            rr = a.xRatio - w;
            next = w;
          }
        } else {
          const double q = 1 - r;
          if (q > kEps) start = product(entry(K), q);
          const int32_t w = int32_t(std::floor(a.xRatio - q + kEps));
          for (int32_t k = 1; k <= w; ++k) whole.push_back(entry(K + k));
          rr = a.xRatio - q - w;
          next = K + w + 1;
        }
        float s = ordered_sum(start, whole, one);
        if (rr > kEps) s += product(entry(next), rr);
        // The result overwrites the buffer in place. With xRatio at least 1, later pixels start
        // beyond entry n, so nothing still needed is lost.
        acc[n * a.stride + c] = s;
        // The channels of a pixel must all start from the same K and r, so these move on only
        // after the last channel.
        if (c == a.channels - 1) {
          K = next;
          r = rr;
        }
      }
    }
    T* d = dst_row(pDst, a.dstStep, i);
    for (int32_t n = 0; n < a.dstWidth; ++n)
      for (int32_t c = 0; c < a.channels; ++c)
        d[n * a.stride + c] = to_element<T>(double(acc[n * a.stride + c]), a.areaFactor);
  }
}

namespace {

// The fixed kernels for one-channel floats with power-of-two ratios.
bool pow2(const float* pSrc, float* pDst, const EngineArgs& a, int32_t rx, int32_t ry) {
  auto ok = [](int32_t r) { return r == 2 || r == 4 || r == 8 || r == 16; };
  // Returning false leaves pDst untouched, and the caller goes on with the general path.
  if (a.topEdge || a.bottomEdge || a.leftEdge || a.rightEdge || !ok(rx) || !ok(ry)) return false;
  const int32_t n = a.srcSpan / rx;
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    float* d = dst_row(pDst, a.dstStep, i);
    if (rx != ry) {
      std::vector<float> v(a.srcSpan, 0.0f);
      for (int32_t r = 0; r < ry; ++r)
        for (int32_t c = 0; c < a.srcSpan; ++c) v[c] += src_row(pSrc, a.srcStep, i * ry + r)[c];
      for (int32_t j = 0; j < n; ++j) {
        float s = v[j * rx];
        for (int32_t k = 1; k < rx; ++k) s += v[j * rx + k];
        d[j] = float(double(s) * a.areaFactor);
      }
      continue;
    }
    const int32_t R = rx;
    for (int32_t j = 0; j < n; ++j) {
      std::vector<float> v(R);
      for (int32_t c = 0; c < R; ++c) {
        auto e = [&](int32_t k) { return src_row(pSrc, a.srcStep, i * R + k)[j * R + c]; };
        // Four rows are added in pairs, except in the last block of an odd count: with n = 5,
        // blocks 0 to 3 are paired and block 4 is summed row by row.
        if (R == 4 && !(n % 2 == 1 && j == n - 1)) {
          v[c] = (e(0) + e(1)) + (e(2) + e(3));
        } else {
          float s = e(0);
          for (int32_t k = 1; k < R; ++k) s += e(k);
          v[c] = s;
        }
      }
      float s;
      if (R == 2) s = v[0] + v[1];
      else if (R == 4) s = (v[0] + v[2]) + (v[1] + v[3]);
      else if (R == 8) s = ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
      else {
        float q[4];
        for (int l = 0; l < 4; ++l) q[l] = (v[l] + v[l + 4]) + (v[l + 8] + v[l + 12]);
        s = (q[0] + q[2]) + (q[1] + q[3]);
      }
      // R * R is a power of two, so the reciprocal is exact, such as 1/16 for R = 4.
      d[j] = s * (1.0f / float(R * R));
    }
  }
  return true;
}

}  // namespace

template <class T>
void integer(const T* pSrc, T* pDst, const EngineArgs& a) {
  const int32_t g = int32_t(std::floor(a.xRatio)), h = int32_t(std::floor(a.yRatio));
  if constexpr (std::is_same_v<T, float>) {
    if (a.channels == 1 && pow2(pSrc, pDst, a, g, h)) return;
  }
  using S = std::conditional_t<std::is_floating_point_v<T>, float,
                               std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>>;
  const int32_t rows = a.dstHeight * h;
  const std::vector<int32_t> src = source_rows(rows, a.topEdge, a.bottomEdge);
  const int32_t entries = a.leftEdge + a.srcSpan + a.rightEdge;
  std::vector<S> acc(size_t(entries + 2) * a.stride);
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    std::fill(acc.begin(), acc.end(), S(0));
    // True when a repeated row is among the h rows read. With h = 2 and topEdge = 3, destination
    // rows 0 and 1 are edge rows.
    const bool edgeRows = i * h < a.topEdge || (i + 1) * h > rows - a.bottomEdge;
    const int32_t n = a.srcSpan * a.stride;
    // Float column sums of one-channel rows without edge rows keep the last
    // width mod 16 columns in double precision.
    const int32_t wideFrom =
        (std::is_floating_point_v<T> && a.channels == 1 && !edgeRows) ? n - n % 16 : n;
    for (int32_t e = 0; e < n; ++e) {
      if (e % a.stride >= a.channels) continue;
      if (e >= wideFrom) {
        // Summing in double rounds to float once instead of after every row. For n = 37, wideFrom
        // is 32 and columns 32 to 36 come here.
        double s = 0;
        for (int32_t k = i * h; k < (i + 1) * h; ++k) s += double(src_row(pSrc, a.srcStep, src[k])[e]);
        acc[e] = S(s);
      } else {
        for (int32_t k = i * h; k < (i + 1) * h; ++k)
          acc[e] = add(acc[e], S(src_row(pSrc, a.srcStep, src[k])[e]));
      }
    }
    pad(acc, a);
    for (int32_t j = 0; j < a.dstWidth; ++j)
      for (int32_t c = 0; c < a.channels; ++c) {
        std::vector<S> whole;
        for (int32_t k = 0; k < g; ++k) whole.push_back(acc[(j * g + k) * a.stride + c]);
        acc[j * a.stride + c] = ordered_sum(S(0), whole, a.channels == 1);
      }
    T* d = dst_row(pDst, a.dstStep, i);
    for (int32_t j = 0; j < a.dstWidth; ++j)
      for (int32_t c = 0; c < a.channels; ++c)
        d[j * a.stride + c] = to_element<T>(double(acc[j * a.stride + c]), a.areaFactor);
  }
}

// The header only declares the templates, so an element type without a line here would fail to
// link from other sources.
template void fractional<uint8_t>(const uint8_t*, uint8_t*, const EngineArgs&);
template void fractional<uint16_t>(const uint16_t*, uint16_t*, const EngineArgs&);
template void fractional<int16_t>(const int16_t*, int16_t*, const EngineArgs&);
template void fractional<float>(const float*, float*, const EngineArgs&);
template void integer<uint8_t>(const uint8_t*, uint8_t*, const EngineArgs&);
template void integer<uint16_t>(const uint16_t*, uint16_t*, const EngineArgs&);
template void integer<int16_t>(const int16_t*, int16_t*, const EngineArgs&);
template void integer<float>(const float*, float*, const EngineArgs&);

}  // namespace refsuper
