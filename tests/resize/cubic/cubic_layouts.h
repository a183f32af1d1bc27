// The cubic engine's element types and layouts against its four-channel
// results: three channels at stride 3 and 4 give the same bits, one channel
// and planar pictures the same values up to the one-channel pass's other
// summation order; every type lies within rounding of the double cubic.
#pragma once

#include <gtest/gtest.h>

#include <limits>

#include "../core/layouts.h"
#include "cubic_model.h"

namespace kresize_test {

// Cubic kernels with negative lobes can overshoot the range of the source, so the reference has to
// be limited as the element type limits the result: for uint8_t, 260 becomes 255 and -3 becomes 0.
// Floating types keep the overshoot.
template <class T>
double limit_to(double v) {
  if constexpr (std::is_floating_point_v<T>) return v;
  return std::clamp(v, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max()));
}

// Runs one call through every layout and compares the results inside the window only. The
// four-channel run is the hub: three-channel runs must equal it bit for bit, one-channel runs may
// differ within the tolerance, and planar runs must equal the one-channel ones.
template <class T>
void check_cubic_layouts(const Picture& src8, int32_t dw, int32_t dh, const ResizeCall& call,
                         uint32_t seed) {
  kresize::ResizeSetup s{};
  // One byte serves as source, destination and buffer address, because this call is made only to
  // fill s with the window and the kind.
  uint8_t any[1] = {};
  ASSERT_EQ(kresize::resize_check_roi(any, src8.width, src8.height, call.srcRoi, any, call.dstRoi,
                                      call.xFactor, call.yFactor, call.xShift, call.yShift,
                                      call.interpolation, any, &s),
            kresize::STATUS_OK);
  // The reference takes the kind from the setup rather than from the call, so both sides use the
  // same kernel if the setup picks another one.
  const uint32_t kind = uint32_t(s.kind);
  const auto c4 = run_layout<T>(src8, call, s, s.kind, dw, dh, 4, 4, false, seed)[0];
  std::vector<std::vector<T>> initial;
  const auto c3s4 = run_layout<T>(src8, call, s, s.kind, dw, dh, 4, 3, false, seed, &initial)[0];
  const auto c3s3 = run_layout<T>(src8, call, s, s.kind, dw, dh, 3, 3, false, seed)[0];
  const auto planar = run_layout<T>(src8, call, s, s.kind, dw, dh, 0, 4, true, seed);
  const auto planar3 = run_layout<T>(src8, call, s, s.kind, dw, dh, 0, 3, true, seed);
  std::vector<std::vector<T>> c1(4);
  for (int k = 0; k < 4; ++k) {
    // Channel k moves into the first byte of each pixel; the other three stay zero.
    Picture channel(src8.width, src8.height);
    for (int32_t y = 0; y < src8.height; ++y)
      for (int32_t x = 0; x < src8.width; ++x) channel.pixel(x, y)[0] = src8.pixel(x, y)[k];
    c1[k] = run_layout<T>(channel, call, s, s.kind, dw, dh, 1, 1, false, seed + 9 + k)[0];
  }
  // Another summation order can push an integer result across a rounding boundary, for example
  // 99.4999 against 99.5001, which gives 99 and 100. One step is therefore allowed.
  const double tolerance = std::is_floating_point_v<T> ? 1e-5 : 1.0;
  for (int32_t y = s.dstY; y < s.dstY + s.dstHeight; ++y)
    for (int32_t x = s.dstX; x < s.dstX + s.dstWidth; ++x) {
      const size_t px = size_t(y) * dw + x;
      for (int k = 0; k < 4; ++k) {
        const T v = c4[px * 4 + k];
        ASSERT_LE(std::abs(double(v) - double(c1[k][px])), tolerance) << "c1 " << k << " at " << x << "," << y;
        ASSERT_EQ(c1[k][px], planar[k][px]) << "planar " << k << " at " << x << "," << y;
        if (k < 3) {
          ASSERT_EQ(v, c3s4[px * 4 + k]) << "c3 stride 4 at " << x << "," << y;
          ASSERT_EQ(v, c3s3[px * 3 + k]) << "c3 stride 3 at " << x << "," << y;
          ASSERT_EQ(planar[k][px], planar3[k][px]) << "planar 3 at " << x << "," << y;
        }
        const double ref =
            limit_to<T>(element_of_double<T>(cubic_reference_raw(src8, call, kind, x, y, k)));
        const double refTolerance = std::is_same_v<T, uint8_t> ? 1.0 : tolerance * 1.01;
        ASSERT_LE(std::abs(double(v) - ref), refTolerance)
            << x << "," << y << " " << k;
      }
      // The three-channel pass at stride 4 must leave the fourth element as it was before the run.
      ASSERT_EQ(c3s4[px * 4 + 3], initial[0][px * 4 + 3]) << "fourth element kept";
    }
}

template <class T>
void check_cubic_layout_cases(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    auto uni = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    // Sources start at 4 pixels because smaller ones fall back to the linear engine.
    const int32_t sw = uni(4, 30), sh = uni(4, 30), dw = uni(1, 40), dh = uni(1, 40);
    Picture src(sw, sh);
    src.fill_random(seed + i);
    ResizeCall call{{0, 0, sw, sh}, {0, 0, dw, dh}, double(dw) / sw, double(dh) / sh, 0, 0,
                    kresize::INTERP_CUBIC_LAGRANGE + uint32_t(i % 4)};
    if (i % 3 == 0) call.xShift = 0.37, call.yShift = -1.2;
    const ModelWindow w = model_window(src, call);
    // An empty window is skipped, since check_cubic_layouts requires the setup to succeed.
    if (w.empty) continue;
    SCOPED_TRACE(::testing::Message() << "case " << i << " " << sw << "x" << sh << " -> " << dw
                                      << "x" << dh << " kind " << call.interpolation);
    check_cubic_layouts<T>(src, dw, dh, call, seed + i);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace kresize_test
