// Arithmetic of the two-tap linear family, one policy per element type.
//
// 8u works in Q14 fixed point (0x4000 = 1.0): a column weight is the pair
// (0x4000 - w, w), a row weight is w. The work rows hold resampled values
// times 64 as int16. The other types blend in single precision with float
// fractions and round with the policies of rounding.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "resize/rounding.h"

namespace kresize {

struct Q14Pair {
  uint16_t w0;  // left (or upper) tap
  uint16_t w1;  // right (or lower) tap
};
static_assert(sizeof(Q14Pair) == 4);

// Q14 weight of a fraction in [0, 1).
inline uint16_t q14_weight(double fraction) { return uint16_t(int32_t(fraction * 16384.0 + 1e-7)); }

struct LinearQ14 {
  using Elem = uint8_t;
  using Work = int16_t;
  using RowWeight = uint16_t;
  using ColumnWeight = Q14Pair;

  static ColumnWeight side_weight(RowWeight w) { return {uint16_t(0x4000 - w), w}; }
  // Border pixel: rounded once at Q14.
  static Elem border(Elem a, Elem b, ColumnWeight p) {
    return Elem((uint32_t(p.w0) * a + uint32_t(p.w1) * b + 0x2000u) >> 14);
  }
  // Horizontal pass: value x 64.
  static Work horizontal(Elem a, Elem b, ColumnWeight p) {
    int32_t v = (int32_t(p.w0) * a + int32_t(p.w1) * b + 128) >> 8;
    return Work(std::clamp(v, -32768, 32767));
  }
  // Vertical pass: two work values into one element.
  static Elem vertical(Work a, Work b, RowWeight w) {
    int32_t v = ((0x4000 - int32_t(w)) * a + int32_t(w) * b + 0x80000) >> 20;
    return Elem(std::clamp(std::clamp(v, -32768, 32767), 0, 255));
  }
};

template <class T>
struct LinearFloat {
  using Elem = T;
  using Work = float;
  using RowWeight = float;
  using ColumnWeight = float;

  static ColumnWeight side_weight(RowWeight f) { return f; }
  static Elem border(Elem a, Elem b, float f) {
    float v;
    if constexpr (std::is_floating_point_v<T>)
      v = a + (b - a) * f;
    else
      v = float(a) + float(int32_t(b) - int32_t(a)) * f;
    return RoundScalar<T>::apply(double(v));
  }
  static Work horizontal(Elem a, Elem b, float f) {
    float fa = float(a), fb = float(b);
    return fa + (fb - fa) * f;
  }
  static Elem vertical(Work a, Work b, float f) { return RoundSingle<T>::apply(a + (b - a) * f); }
};

template <class T>
struct LinearArithOf {
  using type = LinearFloat<T>;
};
template <>
struct LinearArithOf<uint8_t> {
  using type = LinearQ14;
};
template <class T>
using LinearArith = typename LinearArithOf<T>::type;

}  // namespace kresize
