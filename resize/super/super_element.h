// Element types of the super-sampling engines: what an integer-ratio sum is
// kept in, and how a sum becomes a destination element.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace kresize::super {

// Integer-ratio sums: 32-bit unsigned for unsigned elements, 32-bit signed for
// signed 16-bit elements, single precision for floats.
template <class T>
using BlockSum = std::conditional_t<std::is_floating_point_v<T>, float,
                                    std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>>;

// Largest block (columns x rows) whose 32-bit sums cannot wrap.
template <class T>
constexpr int64_t max_exact_block() {
  if constexpr (std::is_floating_point_v<T>) {
    return std::numeric_limits<int64_t>::max();
  } else if constexpr (std::is_signed_v<T>) {
    return 65536;  // 65536 * -32768 = -2^31
  } else {
    return int64_t(UINT32_MAX) / std::numeric_limits<T>::max();
  }
}

// Scaled sum to element. Unsigned: trunc(s * areaFactor + 0.5); signed:
// v = s * areaFactor, then v + 0.5 when v > 0, else v - 0.5, truncated (half
// away from zero); all in double precision. Integer results saturate to the
// element range: averages inside the range are unaffected, and a float sum
// rounded just past the range keeps its extreme instead of wrapping. Floats
// are the product rounded to single precision, with nothing added or clamped.
template <class T>
inline T store_scaled(double s, double areaFactor) {
  const double v = s * areaFactor;
  if constexpr (std::is_floating_point_v<T>) {
    return T(v);
  } else {
    const double r = std::is_signed_v<T> ? (v > 0 ? v + 0.5 : v - 0.5) : v + 0.5;
    constexpr double lo = double(std::numeric_limits<T>::min());
    constexpr double hi = double(std::numeric_limits<T>::max());
    const double clamped = r > lo ? (r < hi ? r : hi) : lo;  // selects, no branches; NaN -> lo
    return T(int32_t(clamped));
  }
}

// Float of an element under partial coverage: the product in double
// precision, rounded to single precision once.
template <class T>
inline float covered(T v, double coverage) {
  return float(double(v) * coverage);
}

// Steps through rows whose step is in bytes and may be negative.
template <class T>
inline const T* row_at(const T* base, int32_t step, int64_t row) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) + row * step);
}
template <class T>
inline T* row_at(T* base, int32_t step, int64_t row) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + row * step);
}

}  // namespace kresize::super
