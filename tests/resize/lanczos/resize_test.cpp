// Lanczos resizes through the entry (8-bit four channels) and the engine
// (every element type and layout).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <type_traits>

#include "../common/sweep.h"
#include "lanczos_reference.h"
#include "resize/kernel_table.h"

namespace kresize_test {
namespace {

using namespace kresize;

struct EntryRun {
  int32_t status;
  Picture dst;
};

// Takes the destination by value, so the caller keeps its picture as the state before the resize
// and can compare the two. The buffer size query must succeed even where the resize itself reports
// that there is nothing to do.
EntryRun run_entry(const Picture& src, Picture dst, const ResizeCall& call, int32_t offset = 0) {
  const ExactRun run = run_in_exact_buffer(src, dst, call, INTERP_LANCZOS3, offset);
  EXPECT_EQ(run.sizeStatus, STATUS_OK);
  return {run.status, std::move(dst)};
}

// The whole destination equals the transcription (pixels outside the window
// untouched) and every window pixel lies within 1 of the double sum.
void check_against_references(const Picture& src, const Picture& before, const ResizeCall& call,
                              int32_t offset = 0) {
  const EntryRun run = run_entry(src, before, call, offset);
  // Must come before lanczos_window, which does not report a refused call.
  ASSERT_EQ(run.status, STATUS_OK);
  const LanczosWindow win = lanczos_window(src, call);
  // Starting from the earlier content makes the comparison below cover the pixels outside the
  // window as well: a stray write there differs from the copy.
  Picture expected = before;
  lanczos_transcription(src, expected, win);
  for (int32_t y = 0; y < expected.height; ++y)
    for (int32_t x = 0; x < expected.width; ++x)
      ASSERT_EQ(0, std::memcmp(run.dst.pixel(x, y), expected.pixel(x, y), 4))
          << "pixel " << x << "," << y << " window " << win.setup.dstX << "," << win.setup.dstY
          << " " << win.setup.dstWidth << "x" << win.setup.dstHeight;
  // The transcription shares its band formulas with the library, so this second check, free of
  // those formulas, would expose a wrong tap choice common to both.
  const ResizeSetup& s = win.setup;
  for (int32_t i = 0; i < s.dstHeight; ++i)
    for (int32_t j = 0; j < s.dstWidth; ++j)
      for (int m = 0; m < 4; ++m)
        ASSERT_NEAR(run.dst.pixel(s.dstX + j, s.dstY + i)[m], lanczos_direct(src, win, i, j, m), 1)
            << i << "," << j << "," << m;
}

// sw x sh and dw x dh are the full picture sizes; the regions, factors and shifts that select the
// window are in call.
struct ReferenceCase {
  std::string name;
  int32_t sw, sh, dw, dh;
  bool bottomUp;
  ResizeCall call;
};

TEST(LanczosEntry, EightBitFourChannelsMatchTheTranscriptionAndTheDoubleSum) {
  // The geometries reach different branches. At 6 x 6 enlarged by 8, only destination indices 20
  // to 27 on each axis have floor 2, so nearly everything is border. The single destination row
  // sits at source row 3.5 of 8, so it uses the interior and the left and right bands but neither
  // row band.
  const ReferenceCase cases[] = {
      {"enlargement", 13, 9, 40, 31, false, {{0, 0, 13, 9}, {0, 0, 40, 31}, 40.0 / 13, 31.0 / 9, 0, 0}},
      {"reduction", 70, 50, 13, 11, false, {{0, 0, 70, 50}, {0, 0, 13, 11}, 13.0 / 70, 11.0 / 50, 0, 0}},
      {"identity", 20, 15, 20, 15, false, {{0, 0, 20, 15}, {0, 0, 20, 15}, 1, 1, 0, 0}},
      {"negative row steps", 17, 12, 30, 25, true, {{0, 0, 17, 12}, {0, 0, 30, 25}, 30.0 / 17, 25.0 / 12, 0, 0}},
      {"6 x 6 enlarged by 8", 6, 6, 48, 48, false, {{0, 0, 6, 6}, {0, 0, 48, 48}, 8, 8, 0, 0}},
      {"region and shift", 30, 20, 50, 40, false, {{3, 2, 20, 15}, {5, 4, 40, 30}, 1.7, 1.9, -2.3, 1.4}},
      {"one destination row", 40, 8, 25, 1, false, {{0, 0, 40, 8}, {0, 0, 25, 1}, 25.0 / 40, 1.0 / 8, 0, 0}},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture src(c.sw, c.sh, 0, c.bottomUp);
    src.fill_random(uint32_t(c.sw * 31 + c.dh));
    Picture dst(c.dw, c.dh, 3, c.bottomUp);
    // Random content makes pixels that should stay untouched recognisable.
    dst.fill_random(7);
    check_against_references(src, dst, c.call);
  }
}

TEST(LanczosEntry, RandomCasesMatchTheTranscription) {
  // The fixed seed repeats the same sequence of geometries on every run.
  std::mt19937 rng(2024);
  int done = 0;
  while (done < 150) {
    SweepCase c = make_case(rng);
    // Such sources are resized with another kind, which the transcription does not describe.
    // Skipped cases do not advance done, so 150 cases are really compared.
    if (c.srcWidth < 6 || c.srcHeight < 6) continue;
    Picture src(c.srcWidth, c.srcHeight, c.srcPadding, c.srcBottomUp);
    src.fill_random(uint32_t(done));
    Picture dst(c.dstWidth, c.dstHeight, c.dstPadding, c.dstBottomUp);
    dst.fill_random(uint32_t(done) + 1);
    SCOPED_TRACE(done);
    // An empty window has nothing to compare, and check_against_references demands STATUS_OK. This
    // trial run works on a copy, so dst is still the original content for the check that follows.
    if (run_entry(src, dst, c.call).status == STATUS_NOTHING_TO_DO) continue;
    check_against_references(src, dst, c.call, c.bufferOffset);
    // A failed ASSERT returns only from the helper it stands in, so the loop has to stop by
    // itself.
    if (HasFatalFailure()) return;
    ++done;
  }
}

// With factor 1 and no shift each position is a whole number, so tap 2 has weight 1 and the others
// 0, and the source must come back unchanged. For flat pictures the weights sum to 1 only
// approximately, and rounding has to absorb the remainder.
TEST(LanczosEntry, IdentityAndConstantPicturesAreExact) {
  Picture src(23, 17);
  src.fill_random(5);
  const ResizeCall same{{0, 0, 23, 17}, {0, 0, 23, 17}, 1, 1, 0, 0};
  EXPECT_TRUE(run_entry(src, Picture(23, 17), same).dst.same_pixels(src));

  const ResizeCall calls[] = {{{0, 0, 23, 17}, {0, 0, 61, 44}, 61.0 / 23, 44.0 / 17, 0, 0},
                              {{0, 0, 23, 17}, {0, 0, 7, 9}, 7.0 / 23, 9.0 / 17, 0, 0}};
  // Values at and next to both ends of the range show a sum that drifts past a limit or rounds to
  // the neighbouring value.
  for (const uint8_t v : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(254), uint8_t(255)}) {
    Picture flat(23, 17);
    // Channels 0 and 1 hold opposite values and channel 3 a constant, so a mix-up between them
    // shows too, except where the values happen to coincide.
    flat.fill(v, uint8_t(255 - v), v, 77);
    for (const ResizeCall& call : calls) {
      const EntryRun run = run_entry(flat, Picture(call.dstRoi.width, call.dstRoi.height), call);
      Picture expected(call.dstRoi.width, call.dstRoi.height);
      expected.fill(v, uint8_t(255 - v), v, 77);
      EXPECT_TRUE(run.dst.same_pixels(expected)) << int(v);
    }
  }
}

TEST(LanczosEntry, BottomUpSourceGivesTheTopDownResult) {
  Picture down(19, 14), up(19, 14, 0, true);
  down.fill_random(9);
  // Copied row by row through pixel(), because the rows of the two pictures lie in opposite order
  // in memory; one block copy would turn the picture upside down.
  for (int32_t y = 0; y < 14; ++y) std::memcpy(up.pixel(0, y), down.pixel(0, y), 19 * 4);
  for (const ResizeCall& call : {ResizeCall{{0, 0, 19, 14}, {0, 0, 45, 33}, 45.0 / 19, 33.0 / 14, 0, 0},
                                 ResizeCall{{0, 0, 19, 14}, {0, 0, 8, 6}, 8.0 / 19, 6.0 / 14, 0, 0}}) {
    const Picture a = run_entry(down, Picture(call.dstRoi.width, call.dstRoi.height), call).dst;
    const Picture b = run_entry(up, Picture(call.dstRoi.width, call.dstRoi.height), call).dst;
    EXPECT_TRUE(a.same_pixels(b));
  }
}

// Sources narrower or lower than 6 pixels take the cubic kind (Lagrange),
// below 4 the linear one: the same status and pixels as asking for them.
TEST(LanczosEntry, SmallSourcesFallBackLikeTheKindTheyBecome) {
  struct Small {
    int32_t w, h;
    uint32_t becomes;
  };
  // In each case only one side is below 6, so a single short axis must change the kind for both.
  // Side 4 is the lowest that still becomes cubic.
  for (const Small& c : {Small{5, 9, INTERP_CUBIC_LAGRANGE}, Small{9, 4, INTERP_CUBIC_LAGRANGE},
                         Small{3, 9, INTERP_LINEAR}, Small{8, 2, INTERP_LINEAR}}) {
    Picture src(c.w, c.h);
    src.fill_random(uint32_t(c.w * 10 + c.h));
    const ResizeRect srcRoi{0, 0, c.w, c.h}, dstRoi{0, 0, 17, 13};
    int32_t size = 0;
    // The size is requested for the Lanczos kind only, yet both calls below share the buffer,
    // which has 4096 bytes on top.
    ASSERT_EQ(resize_buffer_size_dispatch(srcRoi, dstRoi, 4, INTERP_LANCZOS3, &size), STATUS_OK);
    std::vector<uint8_t> buffer(size_t(size) + 4096);
    Picture asLanczos(17, 13), asOther(17, 13);
    const double fx = 17.0 / c.w, fy = 13.0 / c.h;
    const int32_t a = resize_8u_c4_dispatch(src.origin(), c.w, c.h, src.step, srcRoi,
                                            asLanczos.origin(), asLanczos.step, dstRoi, fx, fy, 0,
                                            0, INTERP_LANCZOS3, buffer.data());
    const int32_t b = resize_8u_c4_dispatch(src.origin(), c.w, c.h, src.step, srcRoi,
                                            asOther.origin(), asOther.step, dstRoi, fx, fy, 0, 0,
                                            c.becomes, buffer.data());
    EXPECT_EQ(a, b) << c.w << "x" << c.h;
    EXPECT_TRUE(asLanczos.same_pixels(asOther)) << c.w << "x" << c.h;
  }
}

// 6 x 6 is the smallest source that keeps the Lanczos kind. Only the status is checked here; the
// pixels of this size are compared in the reference cases.
TEST(LanczosEntry, AcceptsTheKindWithoutAntialiasing) {
  Picture src(6, 6), dst(9, 9);
  src.fill_random(3);
  const ResizeRect srcRoi{0, 0, 6, 6}, dstRoi{0, 0, 9, 9};
  std::vector<uint8_t> buffer(1 << 16);
  EXPECT_EQ(resize_8u_c4_dispatch(src.origin(), 6, 6, src.step, srcRoi, dst.origin(), dst.step,
                                  dstRoi, 1.5, 1.5, 0, 0, INTERP_LANCZOS3, buffer.data()),
            STATUS_OK);
}

TEST(LanczosEntry, KernelTableHoldsTheLanczosKernels) {
  // The order must follow the slots, which are addressed as consecutive entries from
  // SLOT_LANCZOS_ALT_8U_CN: first the cn kernels, then the c1 ones.
  const LanczosAltRowKernel alt[] = {resize_row_lanczos_alt_8u_cn, resize_row_lanczos_alt_16u_cn,
                                     resize_row_lanczos_alt_32f_cn, resize_row_lanczos_alt_8u_c1,
                                     resize_row_lanczos_alt_16u_c1, resize_row_lanczos_alt_32f_c1};
  for (int k = 0; k < 6; ++k) {
    // The family is asserted before the pointer is compared, so an entry of another family ends
    // the test rather than being read through the wrong member.
    ASSERT_EQ(kernel_table[SLOT_LANCZOS_ALT_8U_CN + k].family, KernelFamily::LanczosAlt);
    EXPECT_EQ(kernel_table[SLOT_LANCZOS_ALT_8U_CN + k].lanczosAlt, alt[k]);
  }
  // Here too the array order is the slot order; the signed 16-bit kernel comes after the float one
  // in each group of four.
  const LanczosRowKernel live[] = {resize_row_lanczos_8u_cn, resize_row_lanczos_16u_cn,
                                   resize_row_lanczos_32f_cn, resize_row_lanczos_16s_cn,
                                   resize_row_lanczos_8u_c1, resize_row_lanczos_16u_c1,
                                   resize_row_lanczos_32f_c1, resize_row_lanczos_16s_c1};
  for (int k = 0; k < 8; ++k) {
    ASSERT_EQ(kernel_table[SLOT_LANCZOS_8U_CN + k].family, KernelFamily::Lanczos);
    EXPECT_EQ(kernel_table[SLOT_LANCZOS_8U_CN + k].lanczos, live[k]);
  }
  ASSERT_EQ(kernel_table[SLOT_LANCZOS_64F_C1].family, KernelFamily::Lanczos64f);
  EXPECT_EQ(kernel_table[SLOT_LANCZOS_64F_C1].lanczos64f, &resize_row_lanczos_64f_c1);
  EXPECT_EQ(kernel_table[SLOT_LANCZOS_64F_CN].lanczos64f, &resize_row_lanczos_64f_cn);
}

// ---- every element type and layout through the engine -------------------------

template <class T>
constexpr int32_t data_type_of() {
  if constexpr (std::is_same_v<T, uint8_t>) return DATA_8U;
  if constexpr (std::is_same_v<T, uint16_t>) return DATA_16U;
  if constexpr (std::is_same_v<T, int16_t>) return DATA_16S;
  // Whatever is not one of the three integer types ends up here, so a new element type needs its
  // own line above.
  return DATA_32F;
}

template <class T>
T random_value(std::mt19937& rng) {
  if constexpr (std::is_same_v<T, uint8_t>) return T(rng());
  if constexpr (std::is_same_v<T, uint16_t>) return T(rng());
  // Shifts 0..65535 down to -32768..32767, the full signed range.
  if constexpr (std::is_same_v<T, int16_t>) return T(int32_t(rng() % 65536) - 32768);
  // The range goes beyond 0..1 on both sides, so clamping floats to that interval would alter
  // results and be noticed where layouts disagree.
  return T(std::uniform_real_distribution<float>(-2, 3)(rng));
}

// bottomUp applies to the source only; run_engine always gives the destination a positive step.
struct Geometry {
  int32_t sw, sh, dw, dh;
  bool bottomUp;
};

// Runs the engine on `planes` planes (planar) or one interleaved picture of
// ps elements per pixel. Pictures are planes[p] of sw x sh x elems elements.
template <class T>
void run_engine(const std::vector<std::vector<T>>& src, std::vector<std::vector<T>>& dst,
                const Geometry& g, int32_t ps, int32_t channels, bool planar) {
  // A plane holds one element per pixel whatever ps says; an interleaved picture holds ps, which
  // may exceed the number of channels processed.
  const int32_t elems = planar ? 1 : ps;
  ResizeSetup s{};
  const ResizeRect srcRoi{0, 0, g.sw, g.sh}, dstRoi{0, 0, g.dw, g.dh};
  // Only an address is needed for the picture and buffer arguments of the check, which is called
  // here to obtain the setup for the engine.
  uint8_t any = 0;
  ASSERT_EQ(resize_check_roi(&any, g.sw, g.sh, srcRoi, &any, dstRoi, double(g.dw) / g.sw,
                             double(g.dh) / g.sh, 0, 0, INTERP_LANCZOS3, &any, &s),
            STATUS_OK);
  int32_t size = 0;
  ASSERT_EQ(resize_buffer_size_dispatch(srcRoi, dstRoi, channels, INTERP_LANCZOS3, &size), STATUS_OK);
  // Exactly the reported size with no slack, so the engine has to manage with what the query
  // promises.
  std::vector<uint8_t> buffer(size);
  const int32_t rowBytes = int32_t(g.sw * elems * sizeof(T));
  const int32_t srcStep = g.bottomUp ? -rowBytes : rowBytes;
  const void* srcPlanes[4] = {};
  void* dstPlanes[4] = {};
  for (size_t p = 0; p < src.size(); ++p) {
    // With a negative step the first row is the last one in memory. For 50 x 41 bytes with four
    // elements per pixel, the pointer starts at 40 * 50 * 4 = 8000 and each row moves it by -200.
    srcPlanes[p] = src[p].data() + (g.bottomUp ? size_t(g.sh - 1) * g.sw * elems : 0);
    dstPlanes[p] = dst[p].data();
  }
  // Planar calls pass the array of plane pointers, interleaved ones the pixel pointer itself.
  // Steps are in bytes, and the pixel stride is 0 for planes.
  resize_engine(planar ? static_cast<const void*>(srcPlanes) : srcPlanes[0], g.sw, g.sh, srcStep,
                planar ? static_cast<void*>(dstPlanes) : dstPlanes[0],
                int32_t(g.dw * elems * sizeof(T)), s.dstX, s.dstY, s.dstWidth, s.dstHeight,
                s.xScaleInv, s.yScaleInv, s.xOffsetInv, s.yOffsetInv, 0, INTERP_LANCZOS3,
                buffer.data(), planar ? 0 : ps, channels, data_type_of<T>(), planar);
}

// Compares representations, so 0.0 and -0.0 count as different; that is stricter than ==.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }
template <class T>
bool same_value(T a, T b) {
  if constexpr (std::is_same_v<T, float>) return same_bits(a, b);
  return a == b;
}

// Four channels interleaved are the reference; planes, one channel and three
// channels (stride 3 and 4) must give the same numbers channel by channel,
// and three channels in four-element pixels keep the fourth element.
template <class T>
void check_layouts(const Geometry& g, uint32_t seed) {
  std::mt19937 rng(seed);
  const size_t pixels = size_t(g.sw) * g.sh, outPixels = size_t(g.dw) * g.dh;
  std::vector<std::vector<T>> c4{std::vector<T>(pixels * 4)};
  for (auto& v : c4[0]) v = random_value<T>(rng);
  std::vector<std::vector<T>> out4{std::vector<T>(outPixels * 4)};
  // This result is the yardstick for all later runs, which get the same channel values in other
  // arrangements.
  run_engine<T>(c4, out4, g, 4, 4, false);

  std::vector<std::vector<T>> planes(4, std::vector<T>(pixels)), c3(1, std::vector<T>(pixels * 3));
  // The fourth source element stays random here, although only three channels are processed.
  std::vector<std::vector<T>> c3x4 = c4;
  for (size_t p = 0; p < pixels; ++p)
    for (int m = 0; m < 4; ++m) {
      planes[m][p] = c4[0][4 * p + m];
      if (m < 3) c3[0][3 * p + m] = c4[0][4 * p + m];
    }
  std::vector<std::vector<T>> outPlanes(4, std::vector<T>(outPixels));
  run_engine<T>(planes, outPlanes, g, 1, 4, true);
  std::vector<std::vector<T>> out1{std::vector<T>(outPixels)};
  // One plane passed as an interleaved picture with stride 1, so the one-channel path is compared
  // with channel 0.
  run_engine<T>({planes[0]}, out1, g, 1, 1, false);
  std::vector<std::vector<T>> out3{std::vector<T>(outPixels * 3)};
  run_engine<T>(c3, out3, g, 3, 3, false);
  std::vector<std::vector<T>> out3x4{std::vector<T>(outPixels * 4)};
  // The destination is filled before the run and remembered, since the fourth element of each
  // pixel must keep its earlier value.
  for (auto& v : out3x4[0]) v = random_value<T>(rng);
  const std::vector<T> kept = out3x4[0];
  run_engine<T>(c3x4, out3x4, g, 4, 3, false);

  for (size_t p = 0; p < outPixels; ++p) {
    ASSERT_TRUE(same_value(out1[0][p], out4[0][4 * p])) << p;
    ASSERT_TRUE(same_value(out3x4[0][4 * p + 3], kept[4 * p + 3])) << p;
    for (int m = 0; m < 4; ++m) ASSERT_TRUE(same_value(outPlanes[m][p], out4[0][4 * p + m])) << p;
    for (int m = 0; m < 3; ++m) {
      ASSERT_TRUE(same_value(out3[0][3 * p + m], out4[0][4 * p + m])) << p;
      ASSERT_TRUE(same_value(out3x4[0][4 * p + m], out4[0][4 * p + m])) << p;
    }
  }
}

template <class T>
void check_constant(const Geometry& g, T value) {
  const size_t pixels = size_t(g.sw) * g.sh, outPixels = size_t(g.dw) * g.dh;
  std::vector<std::vector<T>> src{std::vector<T>(pixels * 4, value)};
  std::vector<std::vector<T>> out{std::vector<T>(outPixels * 4)};
  run_engine<T>(src, out, g, 4, 4, false);
  for (T v : out[0]) {
    if constexpr (std::is_same_v<T, float>)
      ASSERT_NEAR(v, value, 1e-6f * std::abs(value));
    else
      ASSERT_EQ(v, value);
  }
}

// All source sides are at least 6, otherwise the engine's Lanczos kernels would not be what is
// tested. The set covers enlargement, reduction, equal size, and one axis enlarged by 2 while the
// other shrinks by 10.
const Geometry kGeometries[] = {{13, 9, 37, 28, false}, {50, 41, 11, 9, true},
                                {6, 6, 48, 7, false},   {9, 30, 9, 30, false},
                                {7, 60, 14, 6, true}};

TEST(LanczosLayouts, EveryTypeGivesTheSameNumbersInEveryLayout) {
  // Advances with every call, so each type and geometry gets its own random data, the same on each
  // run.
  uint32_t seed = 1;
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(std::to_string(g.sw) + "x" + std::to_string(g.sh) + " -> " + std::to_string(g.dw) + "x" + std::to_string(g.dh));
    check_layouts<uint8_t>(g, seed++);
    check_layouts<uint16_t>(g, seed++);
    check_layouts<int16_t>(g, seed++);
    check_layouts<float>(g, seed++);
    if (HasFatalFailure()) return;
  }
}

TEST(LanczosLayouts, ConstantPicturesStayConstant) {
  for (const Geometry& g : kGeometries) {
    check_constant<uint8_t>(g, 200);
    check_constant<uint16_t>(g, 1000);
    // At 65535, and at 32767 below, a sum slightly above the limit must saturate; wrapping round
    // would give a value at the other end of the range. The negative constants check that rounding
    // also returns to the start value below zero.
    check_constant<uint16_t>(g, 65535);
    check_constant<int16_t>(g, -1000);
    check_constant<int16_t>(g, -100);
    check_constant<int16_t>(g, 32767);
    check_constant<float>(g, 0.25f);
    check_constant<float>(g, -7.5f);
  }
}

}  // namespace
}  // namespace kresize_test
