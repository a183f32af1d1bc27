// Every cubic resize runs in a work buffer of exactly the reported size, on
// pictures allocated to their exact size: under the sanitizer pass any read
// or write past them fails the run.
#include <gtest/gtest.h>

#include "cubic_layouts.h"
#include "cubic_sweep.h"

namespace kresize_test {
namespace {

using namespace kresize;

TEST(CubicExactBuffers, SweepInExactBuffers) {
  std::mt19937 rng(77);
  for (int i = 0; i < 600; ++i) {
    const SweepCase c = make_cubic_case(rng, kCubicKinds[i % 4]);
    SCOPED_TRACE(i);
    check_cubic_case(c, uint32_t(i) + 11, false);
    if (HasFatalFailure()) return;
  }
}

// With an edge flag the window rounds outward and the edge pass writes a
// frame around it: only dstRoi may change.
TEST(CubicExactBuffers, EdgeFlagsStayInsideTheRegion) {
  std::mt19937 rng(78);
  for (int i = 0; i < 400; ++i) {
    SweepCase c = make_cubic_case(rng, kCubicKinds[i % 4]);
    c.call.interpolation |= i % 2 ? RESIZE_EDGE_BLEND : RESIZE_EDGE_COVERAGE;
    Picture src(c.srcWidth, c.srcHeight, c.srcPadding, c.srcBottomUp);
    src.fill_random(uint32_t(i));
    Picture dst(c.dstWidth, c.dstHeight, c.dstPadding, c.dstBottomUp);
    dst.fill_random(uint32_t(i) + 1);
    const Picture before = dst;
    const ExactRun run =
        run_in_exact_buffer(src, dst, c.call, c.call.interpolation, c.bufferOffset);
    ASSERT_EQ(run.sizeStatus, STATUS_OK);
    const int32_t status = run.status;
    ASSERT_TRUE(status == STATUS_OK || status == STATUS_NOTHING_TO_DO) << status;
    ASSERT_NO_FATAL_FAILURE(check_outside_unchanged(dst, before, c.call.dstRoi)) << i;
  }
}

// Small sources fall back (Lanczos below 6 to Lagrange, cubic below 4 to
// linear), Lanczos itself runs from 6 on, and all stay inside their buffers.
TEST(CubicExactBuffers, SmallSourcesAndFallbacks) {
  for (int32_t sw = 1; sw <= 7; ++sw)
    for (int32_t sh : {1, 3, 4, 6}) {
      Picture src(sw, sh);
      src.fill_random(uint32_t(sw * 10 + sh));
      for (uint32_t kind : {INTERP_CUBIC_BSPLINE, INTERP_LANCZOS3})
        for (auto [dw, dh] : {std::pair{1, 1}, {2, 9}, {17, 5}}) {
          Picture dst(dw, dh);
          const ResizeRect s{0, 0, sw, sh}, d{0, 0, dw, dh};
          int32_t size = 0;
          ASSERT_EQ(resize_buffer_size_dispatch(s, d, 4, kind, &size), STATUS_OK);
          ExactBuffer buffer(size, 3);
          const int32_t status = resize_8u_c4_dispatch(
              src.origin(), sw, sh, src.step, s, dst.origin(), dst.step, d, double(dw) / sw,
              double(dh) / sh, 0, 0, kind, buffer.start);
          ASSERT_EQ(status, STATUS_OK) << sw << "x" << sh << " kind " << kind;
        }
    }
}

TEST(CubicExactBuffers, EveryTypeAndLayout) {
  check_cubic_layout_cases<uint8_t>(16, 21);
  check_cubic_layout_cases<uint16_t>(16, 22);
  check_cubic_layout_cases<int16_t>(16, 23);
  check_cubic_layout_cases<float>(16, 24);
}

}  // namespace
}  // namespace kresize_test
