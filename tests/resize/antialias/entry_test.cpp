// Antialiased resizes through the entry: the same bits as the transcription
// for every kind, the flag rules and statuses, and a window whose taps do
// not fit the reported size.
#include <gtest/gtest.h>

#include <vector>

#include "aa_case.h"

namespace kresize_test {
namespace {

using namespace kresize;

TEST(AntialiasEntry, EveryKindMatchesTheTranscription) {
  std::mt19937 rng(41);
  int resized = 0;
  for (int i = 0; i < 600; ++i) {
    const AaCase c = random_aa_case(rng, 40);
    SCOPED_TRACE(i);
    bool written = false;
    check_aa_case(c, uint32_t(i) * 3 + 1, &written);
    if (HasFatalFailure()) return;
    resized += written;
  }
  EXPECT_GT(resized, 400);
}

int32_t run_word(uint32_t word, double factor, std::vector<uint8_t>& dst) {
  Picture src(16, 16);
  src.fill_random(2);
  int32_t size = 0;
  const ResizeRect roi{0, 0, 16, 16};
  resize_buffer_size_dispatch(roi, roi, 4, word, &size);
  std::vector<uint8_t> buffer(size_t(size) + 16);
  dst.assign(16 * 16 * 4, 7);
  return resize_8u_c4_dispatch(src.origin(), 16, 16, 64, roi, dst.data(), 64, roi, factor,
                               factor, 0, 0, word, buffer.data());
}

TEST(AntialiasEntry, FlagRulesAndStatuses) {
  std::vector<uint8_t> dst;
  struct Case {
    uint32_t word;
    double factor;
    int32_t status;
    bool written;
  } cases[] = {
      {INTERP_LINEAR | RESIZE_ANTIALIAS, 0.5, STATUS_OK, true},
      {INTERP_CUBIC_BSPLINE | RESIZE_ANTIALIAS, 1, STATUS_OK, true},
      {INTERP_LANCZOS3 | RESIZE_ANTIALIAS, 0.75, STATUS_OK, true},
      {INTERP_NEAREST | RESIZE_ANTIALIAS, 0.5, STATUS_ANTIALIAS_IGNORED, true},
      {INTERP_SUPER | RESIZE_ANTIALIAS, 0.5, STATUS_ANTIALIAS_IGNORED, true},
      {INTERP_LINEAR | RESIZE_ANTIALIAS | RESIZE_EDGE_BLEND, 0.5, STATUS_BAD_INTERPOLATION, false},
      {INTERP_CUBIC_BC | RESIZE_ANTIALIAS | RESIZE_EDGE_COVERAGE, 0.5, STATUS_BAD_INTERPOLATION,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_word(c.word, c.factor, dst), c.status) << std::hex << c.word;
    EXPECT_EQ(dst[0] != 7, c.written) << std::hex << c.word;
  }
}

// Factors far from the regions' ratio widen the taps beyond the size the
// query reported for those regions: refused, nothing written.
TEST(AntialiasEntry, TapsBeyondTheReportedSizeAreRefused) {
  Picture src(50, 50);
  src.fill_random(4);
  Picture dst(8, 8);
  dst.fill(1, 2, 3, 4);
  const Picture before = dst;
  const ResizeRect srcRoi{0, 0, 50, 50}, dstRoi{0, 0, 8, 8};
  const uint32_t word = INTERP_LANCZOS3 | RESIZE_ANTIALIAS;
  int32_t size = 0;
  ASSERT_EQ(STATUS_OK, resize_buffer_size_dispatch(srcRoi, dstRoi, 4, word, &size));
  std::vector<uint8_t> buffer(size);
  // Shift 0.5 and factor 0.001: one destination pixel, 3000 source columns of radius.
  EXPECT_EQ(STATUS_BAD_SIZE,
            resize_8u_c4_dispatch(src.origin(), 50, 50, src.step, srcRoi, dst.origin(), dst.step,
                                  dstRoi, 0.001, 0.001, 0.5, 0.5, word, buffer.data()));
  EXPECT_TRUE(dst.same_pixels(before));
}

}  // namespace
}  // namespace kresize_test
