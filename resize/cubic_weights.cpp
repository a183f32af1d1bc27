// Cubic kernels evaluated in double with a fixed order of operations, so the
// weights are the same bits on every build.
#include "resize/cubic_weights.h"

#include <cmath>

#include "resize/cubic_kernels.h"
#include "resize/resize.h"

namespace kresize {
namespace {

template <class K>
float kernel(double d) {
  if (d >= 2) return 0.0f;
  return float(d < 1 ? K::inner(d) : K::outer(d));
}

template <class K>
void generate(const float* fractions, int32_t count, float* weights) {
  for (int32_t i = 0; i < count; ++i) {
    // Distances formed in single precision, then widened.
    const float a = -1.0f - fractions[i];
    const double d0 = std::fabs(a), d1 = std::fabs(a + 1.0f), d2 = std::fabs(a + 2.0f),
                 d3 = std::fabs(a + 3.0f);
    float* w = weights + 4 * i;
    w[0] = kernel<K>(d0);
    w[1] = kernel<K>(d1);
    w[2] = kernel<K>(d2);
    w[3] = kernel<K>(d3);
  }
}

}  // namespace

void weights_cubic_lagrange(const float* f, int32_t n, float* w) { generate<Lagrange>(f, n, w); }
void weights_cubic_bspline(const float* f, int32_t n, float* w) { generate<BSpline>(f, n, w); }
void weights_cubic_catmull_rom(const float* f, int32_t n, float* w) {
  generate<CatmullRom>(f, n, w);
}
void weights_cubic_bc(const float* f, int32_t n, float* w) { generate<MitchellBC>(f, n, w); }

CubicWeightsFn cubic_weights_of(int32_t kind) {
  switch (kind) {
    case int32_t(INTERP_CUBIC_LAGRANGE): return weights_cubic_lagrange;
    case int32_t(INTERP_CUBIC_BSPLINE): return weights_cubic_bspline;
    case int32_t(INTERP_CUBIC_CATMULL_ROM): return weights_cubic_catmull_rom;
    case int32_t(INTERP_CUBIC_BC): return weights_cubic_bc;
    default: return nullptr;
  }
}

}  // namespace kresize
