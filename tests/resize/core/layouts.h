// The engine's other element types and layouts against its four-channel
// results: three channels at stride 3 and 4, one channel, and planar pictures
// give the same values per channel; 16-bit and float four-channel results lie
// within rounding of the double bilinear reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "linear_model.h"
#include "resize/resize_internal.h"

namespace kresize_test {

// Float is the fallback: a type other than the three integer ones gets DATA_32F, so a new element
// type needs its own line here and in the two functions below.
template <class T>
constexpr int32_t data_type_of() {
  if constexpr (std::is_same_v<T, uint8_t>) return kresize::DATA_8U;
  if constexpr (std::is_same_v<T, uint16_t>) return kresize::DATA_16U;
  if constexpr (std::is_same_v<T, int16_t>) return kresize::DATA_16S;
  return kresize::DATA_32F;
}

// Element value of an 8-bit sample in type T.
template <class T>
T element_of(uint8_t v) {
  // The integer maps spread 0 to 255 over the wide range of the type. For uint16_t, 255 * 257 =
  // 65535; for int16_t, 0 gives -32000 and 255 gives 31750, so negative samples are covered too.
  if constexpr (std::is_same_v<T, uint8_t>) return v;
  if constexpr (std::is_same_v<T, uint16_t>) return T(v * 257);
  if constexpr (std::is_same_v<T, int16_t>) return T((v - 128) * 250);
  return T(v / 255.0);
}
template <class T>
double element_of_double(double v) {
  if constexpr (std::is_same_v<T, uint8_t>) return v;
  if constexpr (std::is_same_v<T, uint16_t>) return v * 257;
  if constexpr (std::is_same_v<T, int16_t>) return (v - 128) * 250;
  return v / 255.0;
}

// Runs the engine with kernel `kind` on a picture of `ps` elements per pixel
// (or planar), in exactly sized pictures and the work buffer reported for the
// call's interpolation.
template <class T>
std::vector<std::vector<T>> run_layout(const Picture& src8, const ResizeCall& call,
                                       const kresize::ResizeSetup& s, int32_t kind,
                                       int32_t dw, int32_t dh,
                                       int32_t ps, int32_t channels, bool planar,
                                       uint32_t seed,
                                       std::vector<std::vector<T>>* before = nullptr) {
  const int32_t sw = src8.width, sh = src8.height;
  const int32_t planes = planar ? channels : 1;
  // In a planar picture each plane holds one element per pixel, so ps is not used for its size or
  // step.
  const int32_t elems = planar ? 1 : ps;
  std::vector<std::vector<T>> src(planes), dst(planes);
  std::mt19937 rng(seed);
  for (int32_t p = 0; p < planes; ++p) {
    src[p].resize(size_t(sw) * sh * elems);
    // An interleaved picture takes element k from channel k, a planar one fills plane p from
    // channel p. The limit of 3 keeps the index inside the four channels of the source picture.
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x)
        for (int32_t k = 0; k < elems; ++k)
          src[p][(size_t(y) * sw + x) * elems + k] =
              element_of<T>(src8.pixel(x, y)[planar ? p : std::min(k, 3)]);
    dst[p].resize(size_t(dw) * dh * elems);
    // Only the destination draws from the generator, so two runs with the same seed and layout
    // start from the same content.
    for (auto& v : dst[p]) v = element_of<T>(uint8_t(rng()));
  }
  // The copy has to be taken before the engine runs, so that the caller can tell which elements
  // were left alone.
  if (before) *before = dst;
  int32_t size = 0;
  EXPECT_EQ(kresize::resize_buffer_size_dispatch(call.srcRoi, call.dstRoi, channels,
                                                 call.interpolation, &size),
            kresize::STATUS_OK);
  std::vector<uint8_t> buffer(size);
  // For planar calls these tables are passed in place of the picture pointers. Entries past the
  // used planes stay null.
  const void* srcPlanes[4] = {};
  void* dstPlanes[4] = {};
  for (int32_t p = 0; p < planes; ++p) srcPlanes[p] = src[p].data(), dstPlanes[p] = dst[p].data();
  // Steps are in bytes and the rows have no padding: 10 pixels of three uint16_t take 60 bytes.
  const int32_t srcStep = int32_t(sw * elems * sizeof(T)), dstStep = int32_t(dw * elems * sizeof(T));
  kresize::resize_engine(planar ? static_cast<const void*>(srcPlanes) : src[0].data(), sw, sh,
                         srcStep, planar ? static_cast<void*>(dstPlanes) : dst[0].data(), dstStep,
                         s.dstX, s.dstY, s.dstWidth, s.dstHeight, s.xScaleInv, s.yScaleInv,
                         s.xOffsetInv, s.yOffsetInv, 0, kind, buffer.data(),
                         planar ? 0 : ps, channels, data_type_of<T>(), planar);
  return dst;
}

template <class T>
void check_layouts(const Picture& src8, int32_t dw, int32_t dh, const ResizeCall& call,
                   uint32_t seed) {
  // One setup serves all layouts, since the window and the inverse mapping depend on the call
  // alone and not on the element type or channel count.
  kresize::ResizeSetup s{};
  uint8_t any[1] = {};
  ASSERT_EQ(kresize::resize_check_roi(any, src8.width, src8.height, call.srcRoi, any, call.dstRoi,
                                      call.xFactor, call.yFactor, call.xShift, call.yShift,
                                      kresize::INTERP_LINEAR, any, &s),
            kresize::STATUS_OK);
  const int32_t kind = kresize::INTERP_LINEAR;
  const auto c4 = run_layout<T>(src8, call, s, kind, dw, dh, 4, 4, false, seed)[0];
  // Receives the stride-4 destination as it was before the run, for the check that the fourth
  // element is kept.
  std::vector<std::vector<T>> initial;
  const auto c3s4 = run_layout<T>(src8, call, s, kind, dw, dh, 4, 3, false, seed, &initial)[0];
  const auto c3s3 = run_layout<T>(src8, call, s, kind, dw, dh, 3, 3, false, seed)[0];
  const auto planar = run_layout<T>(src8, call, s, kind, dw, dh, 0, 4, true, seed);
  const auto planar3 = run_layout<T>(src8, call, s, kind, dw, dh, 0, 3, true, seed);
  std::vector<std::vector<T>> c1(4);
  // With one element per pixel, run_layout reads only channel 0, so channel k is first copied
  // there in a picture of its own.
  for (int k = 0; k < 4; ++k) {
    Picture channel(src8.width, src8.height);
    for (int32_t y = 0; y < src8.height; ++y)
      for (int32_t x = 0; x < src8.width; ++x) channel.pixel(x, y)[0] = src8.pixel(x, y)[k];
    c1[k] = run_layout<T>(channel, call, s, kind, dw, dh, 1, 1, false, seed + 9 + k)[0];
  }
  // Only the window is compared. Outside it each destination keeps its random start values, which
  // differ from layout to layout.
  for (int32_t y = s.dstY; y < s.dstY + s.dstHeight; ++y)
    for (int32_t x = s.dstX; x < s.dstX + s.dstWidth; ++x) {
      const size_t px = size_t(y) * dw + x;
      for (int k = 0; k < 4; ++k) {
        // The comparisons with v are exact, even for float: every layout has to reach the same
        // value, so a kernel that orders or rounds its arithmetic differently for one layout fails
        // here.
        const T v = c4[px * 4 + k];
        ASSERT_EQ(v, c1[k][px]) << "c1 channel " << k << " at " << x << "," << y;
        ASSERT_EQ(v, planar[k][px]) << "planar " << k << " at " << x << "," << y;
        if (k < 3) {
          ASSERT_EQ(v, c3s4[px * 4 + k]) << "c3 stride 4 at " << x << "," << y;
          ASSERT_EQ(v, c3s3[px * 3 + k]) << "c3 stride 3 at " << x << "," << y;
          ASSERT_EQ(v, planar3[k][px]) << "planar 3 at " << x << "," << y;
        }
        const double ref = element_of_double<T>(bilinear_reference(src8, call, x, y, k));
        // Float samples lie between 0 and 1, hence the small bound; the 16-bit types may differ
        // from the reference by one unit through rounding.
        const double tolerance = std::is_floating_point_v<T> ? 1e-5 : 1.0;
        // For uint8_t this function compares the layouts with each other but not with the
        // reference.
        if constexpr (!std::is_same_v<T, uint8_t>) {
          ASSERT_LE(std::abs(double(v) - ref), tolerance) << x << "," << y << " " << k;
        }
      }
      // Three channels at stride 4 keep the fourth element.
      ASSERT_EQ(c3s4[px * 4 + 3], initial[0][px * 4 + 3]);
    }
}

template <class T>
void check_layout_cases(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    auto uni = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    // The declarators are evaluated from left to right, so the draws keep their order and a seed
    // gives the same sizes again.
    const int32_t sw = uni(1, 40), sh = uni(1, 40), dw = uni(1, 40), dh = uni(1, 40);
    Picture src(sw, sh);
    src.fill_random(seed + i);
    // The factors map the whole source onto the whole destination: from 40 to 10 columns the
    // factor is 0.25. Sizes from 1 to 40 cover both reduction and enlargement, as well as single
    // rows and columns.
    ResizeCall call{{0, 0, sw, sh}, {0, 0, dw, dh}, double(dw) / sw, double(dh) / sh, 0, 0};
    // Every third case is shifted by fractions of a pixel, which moves the window off the
    // destination's edges.
    if (i % 3 == 0) call.xShift = 0.37, call.yShift = -1.2;
    ModelWindow w = model_window(src, call);
    // A shift can leave no destination pixel at all, for example a single row moved up by 1.2.
    // Such cases are skipped because check_layouts requires STATUS_OK from the check.
    if (w.empty) continue;
    SCOPED_TRACE(i);
    check_layouts<T>(src, dw, dh, call, seed + i);
    // A failed ASSERT leaves only check_layouts, so the loop has to stop itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace kresize_test
