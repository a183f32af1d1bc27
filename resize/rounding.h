// Rounding policies: how a float result becomes an element of type T.
//
// Scalar code (border engines, edge passes) adds 0.5000001 in double precision
// and truncates toward zero; signed 16-bit values that are not positive
// subtract 1e-7 and 0.5 instead. Single-precision rounding (vertical passes of
// the 16-bit float kernels) adds 0.5000001 rounded to float, in float.
// Vector code rounds to nearest with ties to even (RoundNearestEven).
// Every policy saturates to the range of T; floats pass unchanged.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kresize {

// Truncates an already rounded value into T's range without undefined
// conversions (NaN becomes 0).
template <class T, class F>
inline T saturate_trunc(F v) {
  constexpr F lo = F(std::numeric_limits<T>::min());
  constexpr F hi = F(std::numeric_limits<T>::max());
  if (!(v > lo)) return v <= lo ? std::numeric_limits<T>::min() : T(0);
  if (v >= hi) return std::numeric_limits<T>::max();
  return T(v);
}

template <class T>
struct RoundScalar {
  static T apply(double v) {
    if constexpr (std::is_floating_point_v<T>) {
      return T(v);
    } else if constexpr (std::is_signed_v<T>) {
      return v > 0 ? saturate_trunc<T>(v + 0.5000001) : saturate_trunc<T>(v - 1e-7 - 0.5);
    } else {
      return saturate_trunc<T>(v + 0.5000001);
    }
  }
};

template <class T>
struct RoundSingle {
  static T apply(float v) {
    constexpr float half = float(0.5000001);
    if constexpr (std::is_floating_point_v<T>) {
      return T(v);
    } else if constexpr (std::is_signed_v<T>) {
      return v >= 0 ? saturate_trunc<T>(v + half) : saturate_trunc<T>(v - half);
    } else {
      return saturate_trunc<T>(v + half);
    }
  }
};

// Round to nearest, ties to even, as the vector conversion of a float to
// int32 does under the default rounding mode (values outside int32 and NaN
// give INT32_MIN), then saturated to T. The scalar reference of the vector
// passes of the cubic kernels.
template <class T>
struct RoundNearestEven {
  static T apply(float v) {
    if constexpr (std::is_floating_point_v<T>) {
      return T(v);
    } else {
      const int32_t i = (v >= -2147483648.0f && v < 2147483648.0f)
                            ? int32_t(std::nearbyint(v))
                            : std::numeric_limits<int32_t>::min();
      constexpr int32_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
      return T(i < lo ? lo : i > hi ? hi : i);
    }
  }
};

// No rounding: results of the 64-bit float kernels are stored as computed.
template <class T>
struct RoundNone {
  static T apply(T v) { return v; }
};

}  // namespace kresize
