// Arithmetic of the linear kernels that the engine never selects (kernel_table
// slots 15-22, 31 and 32): the alternative 16-bit and float blends and the
// 64-bit float blend. The alternative 8-bit kernels use LinearQ14 unchanged.
#pragma once

#include <cstdint>
#include <type_traits>

#include "resize/linear_arith.h"

namespace kresize {

// 16-bit elements blended in Q14 fixed point and rounded once per pass (add
// 0x2000, shift by 14), so the work rows hold plain 16-bit elements.
// Unsigned 32-bit products for 16u, signed products and an arithmetic shift
// for 16s (which reads its row weights as int16).
template <class T>
struct LinearQ14Once {
  static_assert(std::is_same_v<T, uint16_t> || std::is_same_v<T, int16_t>);
  using Elem = T;
  using Work = T;
  using RowWeight = std::conditional_t<std::is_signed_v<T>, int16_t, uint16_t>;
  using ColumnWeight = Q14Pair;
  using Acc = std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>;

  static Work horizontal(Elem a, Elem b, ColumnWeight p) {
    return Work((Acc(p.w0) * Acc(a) + Acc(p.w1) * Acc(b) + Acc(0x2000)) >> 14);
  }
  static Elem vertical(Work a, Work b, RowWeight w) {
    return Elem(((Acc(0x4000) - Acc(w)) * Acc(a) + Acc(w) * Acc(b) + Acc(0x2000)) >> 14);
  }
};

// Float elements: the horizontal blend of LinearFloat, the vertical blend as
// A x (1 - f) + B x f in single precision.
struct LinearFloatWeighted {
  using Elem = float;
  using Work = float;
  using RowWeight = float;
  using ColumnWeight = float;

  static Work horizontal(Elem a, Elem b, float f) { return LinearFloat<float>::horizontal(a, b, f); }
  static Elem vertical(Work a, Work b, float f) { return a * (1.0f - f) + b * f; }
};

// 64-bit floats: a + (b - a) x f in double precision in both passes, with
// fractions stored as doubles.
struct LinearDouble {
  using Elem = double;
  using Work = double;
  using RowWeight = double;
  using ColumnWeight = double;

  static Work horizontal(Elem a, Elem b, double f) { return a + (b - a) * f; }
  static Elem vertical(Work a, Work b, double f) { return a + (b - a) * f; }
};

}  // namespace kresize
