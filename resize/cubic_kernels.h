// The four cubic kernels as polynomials in the tap distance d, evaluated in
// double with a fixed order of operations so every build gives the same
// bits. Shared by the cubic weight generators and the antialiasing weights.
#pragma once

namespace kresize {

// Each kernel: inner(d) for d < 1, outer(d) for 1 <= d < 2, 0 beyond.
struct Lagrange {
  static double inner(double d) { return ((((1.0 / 2 * d) * d) - d) - 1.0 / 2) * d + 1; }
  static double outer(double d) { return ((((-1.0 / 6 * d) * d) + d) - 11.0 / 6) * d + 1; }
};
struct BSpline {
  static double inner(double d) { return (((1.0 / 2 * d) * d) - d) * d + 2.0 / 3; }
  static double outer(double d) {
    return ((((-1.0 / 6 * d) * d) + d) * d) + ((4.0 / 3 - d) - d);
  }
};
struct CatmullRom {
  static double inner(double d) { return (((3.0 / 2 * d) - 5.0 / 2) * d) * d + 1; }
  static double outer(double d) { return (((-1.0 / 2 * d) + 5.0 / 2) * d - 4) * d + 2; }
};
// Mitchell-Netravali with B = 1/2, C = 3/10, coefficients divided by 6.
struct MitchellBC {
  static double inner(double d) { return (((19.0 / 20 * d) - 17.0 / 10) * d) * d + 5.0 / 6; }
  static double outer(double d) {
    return (((-23.0 / 60 * d) + 2) * d - 17.0 / 5) * d + 28.0 / 15;
  }
};

}  // namespace kresize
