// Super-sampling through the library's entry and engine: the kind is
// accepted for reductions, the window comes from the entry's set-up, the
// work buffer is exactly the size the query reports.
#include <gtest/gtest.h>

#include <cstring>

#include "resize/resize_internal.h"
#include "test_support.h"

using namespace kresize;
using supertest::Picture;

namespace {

struct EntryCall {
  int32_t srcWidth, srcHeight;
  ResizeRect srcRoi, dstRoi;
  double xFactor, yFactor, xShift, yShift;
};

// Runs the entry on a four-channel picture with a buffer of exactly the
// reported size; returns the status.
int32_t run_entry(const EntryCall& c, const Picture<uint8_t>& src, Picture<uint8_t>& dst,
                  uint32_t word = INTERP_SUPER) {
  int32_t size = 0;
  EXPECT_GE(resize_buffer_size_dispatch(c.srcRoi, c.dstRoi, 4, word, &size), 0);
  supertest::WorkBuffer buffer(size);
  return resize_8u_c4_dispatch(src.origin(), c.srcWidth, c.srcHeight, src.step, c.srcRoi,
                               dst.origin(), dst.step, c.dstRoi, c.xFactor, c.yFactor, c.xShift,
                               c.yShift, word, static_cast<uint8_t*>(buffer.get()));
}

TEST(SuperEntry, TwoByTwoBlockAverage) {
  Picture<uint8_t> src(2, 2, 8, false, 4), dst(1, 1, 8, false, 4);
  const uint8_t values[4] = {1, 2, 3, 4};
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t c = 0; c < 4; ++c) src.at(i % 2, i / 2, c) = values[i];
  EXPECT_EQ(run_entry({2, 2, {0, 0, 2, 2}, {0, 0, 1, 1}, 0.5, 0.5, 0, 0}, src, dst), STATUS_OK);
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(dst.at(0, 0, c), 3);
}

TEST(SuperEntry, FactorOneCopiesTheRegion) {
  Picture<uint8_t> src(17, 11, 8, false, 4), dst(20, 20, 8, false, 4);
  supertest::fill_random(src, 5);
  EXPECT_EQ(run_entry({17, 11, {3, 2, 10, 8}, {1, 1, 19, 19}, 1, 1, 0, 0}, src, dst), STATUS_OK);
  for (int32_t y = 2; y < 10; ++y)
    for (int32_t x = 3; x < 13; ++x)
      for (int32_t c = 0; c < 4; ++c) ASSERT_EQ(dst.at(x, y, c), src.at(x, y, c)) << x << "," << y;
}

// The entry's window and set-up, then the engines, against the transcription
// and the exact area mean, over regions, factors and shifts that put the
// window past every side of the picture.
TEST(SuperEntry, MatchesTranscriptionOverEntryGeometries) {
  const EntryCall calls[] = {
      {40, 30, {0, 0, 40, 30}, {0, 0, 40, 30}, 0.5, 0.5, 0, 0},
      {40, 30, {0, 0, 40, 30}, {0, 0, 40, 30}, 0.5, 0.5, 0.25, 0},
      {40, 30, {5, 3, 30, 20}, {0, 0, 40, 30}, 1 / 1.5, 1 / 1.5, 0.3, -0.2},
      {40, 30, {0, 0, 40, 30}, {0, 0, 40, 30}, 1 / 3.0, 1 / 3.0, 0.4, 0.45},
      {41, 33, {0, 0, 41, 33}, {0, 0, 12, 12}, 1 / 7.3, 1 / 7.3, 0.1, 0.2},
      {64, 64, {0, 0, 64, 64}, {0, 0, 8, 8}, 1 / 16.0, 1 / 16.0, 0, 0},
      {64, 64, {0, 0, 64, 64}, {0, 0, 8, 8}, 1 / 16.0, 1 / 16.0, 0.45, 0.45},
      {50, 9, {2, 1, 47, 8}, {0, 0, 50, 9}, 0.7, 1, -0.3, 0},
  };
  for (const EntryCall& c : calls) {
    SCOPED_TRACE(c.xFactor);
    for (bool bottomUp : {false, true}) {
      Picture<uint8_t> src(c.srcWidth, c.srcHeight, 8, bottomUp, 4);
      supertest::fill_random(src, uint32_t(c.srcWidth + c.srcHeight));
      Picture<uint8_t> got(c.srcWidth, c.srcHeight, 8, bottomUp, 4), want = got;
      ASSERT_EQ(run_entry(c, src, got), STATUS_OK);

      ResizeSetup s;
      int32_t dummy = 0;
      ASSERT_EQ(resize_check_roi(src.origin(), c.srcWidth, c.srcHeight, c.srcRoi, want.origin(),
                                 c.dstRoi, c.xFactor, c.yFactor, c.xShift, c.yShift, INTERP_SUPER,
                                 reinterpret_cast<uint8_t*>(&dummy), &s),
                STATUS_OK);
      const supertest::Window w{c.srcWidth, c.srcHeight, s.dstX,      s.dstY,      s.dstWidth,
                                s.dstHeight, s.xScaleInv, s.yScaleInv, s.xOffsetInv, s.yOffsetInv};
      const SuperGeometry g = super_geometry(w.srcWidth, w.srcHeight, w.dstX, w.dstY, w.dstWidth,
                                             w.dstHeight, w.xScaleInv, w.yScaleInv, w.xOffsetInv,
                                             w.yOffsetInv, DATA_8U);
      supertest::run_reference(g, src, want, w, 4);
      for (int32_t y = 0; y < want.height; ++y)
        ASSERT_EQ(std::memcmp(got.row(y), want.row(y), size_t(want.width) * 4), 0) << "row " << y;
      for (int32_t y = 0; y < s.dstHeight; ++y)
        for (int32_t x = 0; x < s.dstWidth; ++x)
          for (int32_t c4 = 0; c4 < 4; ++c4)
            ASSERT_NEAR(got.at(s.dstX + x, s.dstY + y, c4),
                        supertest::exact_area_mean(src, w, x, y, c4), 1.0);
    }
  }
}

// Exactly 1/2 on an aligned window sums whole blocks; a quarter-pixel shift
// takes the coverage-weighted engine.
TEST(SuperEntry, EngineChoice) {
  auto integral = [](double factor, double shift) {
    ResizeSetup s;
    uint8_t p = 0;
    EXPECT_EQ(resize_check_roi(&p, 40, 40, {0, 0, 40, 40}, &p, {0, 0, 40, 40}, factor, factor,
                               shift, 0, INTERP_SUPER, &p, &s),
              STATUS_OK);
    return super_geometry(40, 40, s.dstX, s.dstY, s.dstWidth, s.dstHeight, s.xScaleInv,
                          s.yScaleInv, s.xOffsetInv, s.yOffsetInv, DATA_8U)
        .integral;
  };
  EXPECT_TRUE(integral(0.5, 0));
  EXPECT_FALSE(integral(0.5, 0.25));
  EXPECT_TRUE(integral(1 / 3.0, 0));
  EXPECT_FALSE(integral(1 / 1.5, 0));
}

TEST(SuperEntry, AntialiasIsIgnoredWithAWarning) {
  const EntryCall c{24, 24, {0, 0, 24, 24}, {0, 0, 24, 24}, 1 / 3.0, 0.5, 0.2, 0};
  Picture<uint8_t> src(24, 24, 8, false, 4), plain(24, 24, 8, false, 4),
      flagged(24, 24, 8, false, 4);
  supertest::fill_random(src, 9);
  EXPECT_EQ(run_entry(c, src, plain), STATUS_OK);
  EXPECT_EQ(run_entry(c, src, flagged, INTERP_SUPER | RESIZE_ANTIALIAS), STATUS_ANTIALIAS_IGNORED);
  EXPECT_EQ(plain.bytes, flagged.bytes);
}

// The exact window rounding of the edge flags feeds the same engines; the
// pixels inside the frame are the plain area means of that window.
TEST(SuperEntry, RunsWithEdgeFlags) {
  const EntryCall c{30, 20, {0, 0, 30, 20}, {0, 0, 30, 20}, 1 / 2.5, 1 / 1.5, 0.3, 0.2};
  Picture<uint8_t> src(30, 20, 8, false, 4);
  supertest::fill_random(src, 4);
  for (uint32_t flag : {RESIZE_EDGE_BLEND, RESIZE_EDGE_COVERAGE}) {
    Picture<uint8_t> dst(30, 20, 8, false, 4);
    ASSERT_EQ(run_entry(c, src, dst, INTERP_SUPER | flag), STATUS_OK);
    ResizeSetup s;
    uint8_t p = 0;
    ASSERT_EQ(resize_check_roi(&p, 30, 20, c.srcRoi, &p, c.dstRoi, c.xFactor, c.yFactor, c.xShift,
                               c.yShift, INTERP_SUPER | flag, &p, &s),
              STATUS_OK);
    const supertest::Window w{30, 20, s.dstX, s.dstY, s.dstWidth, s.dstHeight,
                              s.xScaleInv, s.yScaleInv, s.xOffsetInv, s.yOffsetInv};
    for (int32_t y = 0; y < s.dstHeight; ++y)
      for (int32_t x = 0; x < s.dstWidth; ++x)
        ASSERT_NEAR(dst.at(s.dstX + x, s.dstY + y, 0), supertest::exact_area_mean(src, w, x, y, 0),
                    1.0);
  }
}

// A strong reduction of a narrow region whose window reaches past both
// sides needs a longer accumulation row than the reported size holds: the
// entry refuses it and writes nothing.
TEST(SuperEntry, RefusesAWindowTheReportedBufferCannotHold) {
  const EntryCall c{1, 1, {0, 0, 1, 1}, {0, 0, 4, 4}, 0.01, 0.01, 0.495, 0.495};
  Picture<uint8_t> src(1, 1, 8, false, 4), dst(4, 4, 8, false, 4);
  supertest::fill_random(src, 3);
  const Picture<uint8_t> before = dst;
  EXPECT_EQ(run_entry(c, src, dst), STATUS_BAD_SIZE);
  EXPECT_EQ(dst.bytes, before.bytes);

  // The same picture reduced less strongly fits and runs.
  const EntryCall mild{1, 1, {0, 0, 1, 1}, {0, 0, 4, 4}, 0.5, 0.5, 0.3, 0.3};
  EXPECT_EQ(run_entry(mild, src, dst), STATUS_OK);
  for (int32_t c4 = 0; c4 < 4; ++c4) EXPECT_EQ(dst.at(0, 0, c4), src.at(0, 0, c4));
}

// The engine serves every element type and layout; planar pictures go
// plane by plane through the one-channel member.
TEST(SuperEntry, EngineServesOtherTypesAndPlanes) {
  const int32_t W = 30, H = 20;
  std::vector<Picture<uint16_t>> planes, out, alone;
  for (int32_t p = 0; p < 4; ++p) {
    planes.emplace_back(W, H, 8, false, 1);
    supertest::fill_random(planes[p], uint32_t(40 + p));
    out.emplace_back(W, H, 8, false, 1);
    alone.emplace_back(W, H, 8, false, 1);
  }
  const double inv = 2.5, off = -0.75;
  const int32_t dstW = 12, dstH = 8;
  const SuperGeometry g = super_geometry(W, H, 0, 0, dstW, dstH, inv, inv, off, off, DATA_16U);
  supertest::WorkBuffer buffer(super_buffer_need(g, 1, 4, 1));
  const void* srcPlanes[4];
  void* dstPlanes[4];
  for (int32_t p = 0; p < 4; ++p) {
    srcPlanes[p] = planes[p].origin();
    dstPlanes[p] = out[p].origin();
  }
  const double af = (1 / inv) * (1 / inv);
  EXPECT_EQ(resize_engine(srcPlanes, W, H, planes[0].step, dstPlanes, out[0].step, 0, 0, dstW,
                          dstH, inv, inv, off, off, af, int32_t(INTERP_SUPER), buffer.get(), 1, 4,
                          DATA_16U, 1),
            STATUS_OK);
  for (int32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(resize_engine(planes[p].origin(), W, H, planes[p].step, alone[p].origin(),
                            alone[p].step, 0, 0, dstW, dstH, inv, inv, off, off, af,
                            int32_t(INTERP_SUPER), buffer.get(), 1, 1, DATA_16U, 0),
              STATUS_OK);
    EXPECT_EQ(out[p].bytes, alone[p].bytes) << "plane " << p;
  }
}

}  // namespace
