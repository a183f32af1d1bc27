// Lanczos resizes on pictures, work buffers and work rows of exactly their
// size: under the sanitizer pass any read or write past one of them fails
// the run.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "../common/sweep.h"
#include "resize/kernel_table.h"
#include "resize/lanczos_weights.h"
#include "resize/resize_internal.h"

namespace kresize_test {
namespace {

using namespace kresize;

TEST(LanczosExactBuffers, EntrySweepInExactBuffers) {
  std::mt19937 rng(77);
  int done = 0;
  while (done < 600) {
    SweepCase c = make_case(rng);
    // The Lanczos window is six samples wide, so smaller sources are drawn again without counting;
    // the loop ends after 600 accepted cases.
    if (c.srcWidth < 6 || c.srcHeight < 6) continue;
    Picture src(c.srcWidth, c.srcHeight, c.srcPadding, c.srcBottomUp);
    // The case number is the seed, so the content differs from case to case and a failing run can
    // be repeated.
    src.fill_random(uint32_t(done));
    Picture dst(c.dstWidth, c.dstHeight, c.dstPadding, c.dstBottomUp);
    const ExactRun run = run_in_exact_buffer(src, dst, c.call, INTERP_LANCZOS3, c.bufferOffset);
    ASSERT_EQ(run.sizeStatus, STATUS_OK);
    const int32_t status = run.status;
    // A drawn case may leave no destination pixel to write, so that status passes too.
    ASSERT_TRUE(status == STATUS_OK || status == STATUS_NOTHING_TO_DO) << status;
    ++done;
  }
}

// Sizes the work buffer by the library's own answer, then runs the engine once on unpadded planes.
// The constant picture keeps the expected result trivial; the point is where the engine reads and
// writes. ps is the number of elements per packed pixel and is 0 for planar calls.
template <class T>
void engine_in_exact_buffers(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t ps,
                             int32_t channels, bool planar, bool bottomUp) {
  // A planar picture is stored as one single-element plane per channel, a packed one as a single
  // plane with ps elements per pixel.
  const int32_t elems = planar ? 1 : ps;
  const int32_t planes = planar ? channels : 1;
  std::vector<std::vector<T>> src(planes, std::vector<T>(size_t(sw) * sh * elems, T(3)));
  // A constant source gives the constant; an element the resize must keep starts at it.
  std::vector<std::vector<T>> dst(planes, std::vector<T>(size_t(dw) * dh * elems, T(3)));
  ResizeSetup s{};
  const ResizeRect srcRoi{0, 0, sw, sh}, dstRoi{0, 0, dw, dh};
  // The address of this one byte is passed for both pictures, so the real planes play no part in
  // the check; the call is made for the geometry it leaves in s, which the engine takes below.
  uint8_t any = 0;
  ASSERT_EQ(resize_check_roi(&any, sw, sh, srcRoi, &any, dstRoi, double(dw) / sw, double(dh) / sh,
                             0, 0, INTERP_LANCZOS3, &any, &s),
            STATUS_OK);
  int32_t size = 0;
  ASSERT_EQ(resize_buffer_size_dispatch(srcRoi, dstRoi, channels, INTERP_LANCZOS3, &size), STATUS_OK);
  // A plain heap array of exactly the reported size, so the first byte past it is already outside
  // the allocation.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(size)]);
  // Steps are in bytes while the vectors count elements: 7 pixels of three uint16_t make 42 bytes.
  const int32_t rowBytes = int32_t(sw * elems * sizeof(T));
  // With three planes the fourth pointer stays null.
  const void* srcPlanes[4] = {};
  void* dstPlanes[4] = {};
  for (int32_t p = 0; p < planes; ++p) {
    // For a bottom-up source each plane starts at its last stored row and the step passed below is
    // negative. The destination stays top-down.
    srcPlanes[p] = src[p].data() + (bottomUp ? size_t(sh - 1) * sw * elems : 0);
    dstPlanes[p] = dst[p].data();
  }
  const int32_t dataType = std::is_same_v<T, uint8_t>    ? DATA_8U
                           : std::is_same_v<T, uint16_t> ? DATA_16U
                           : std::is_same_v<T, int16_t>  ? DATA_16S
                                                         : DATA_32F;
  // Planar calls pass the array of plane pointers, packed calls the pixel pointer itself, both
  // through the same void pointer parameter.
  resize_engine(planar ? static_cast<const void*>(srcPlanes) : srcPlanes[0], sw, sh,
                bottomUp ? -rowBytes : rowBytes,
                planar ? static_cast<void*>(dstPlanes) : dstPlanes[0],
                int32_t(dw * elems * sizeof(T)), s.dstX, s.dstY, s.dstWidth, s.dstHeight,
                s.xScaleInv, s.yScaleInv, s.xOffsetInv, s.yOffsetInv, 0, INTERP_LANCZOS3,
                buffer.get(), planar ? 0 : ps, channels, dataType, planar);
  // For integer types this tolerance demands exactly 3; it leaves float room for weights that do
  // not sum to exactly 1.
  for (const auto& plane : dst)
    for (T v : plane) ASSERT_NEAR(double(v), 3.0, 1e-5);
}

template <class T>
void every_layout(int32_t sw, int32_t sh, int32_t dw, int32_t dh, bool bottomUp) {
  engine_in_exact_buffers<T>(sw, sh, dw, dh, 4, 4, false, bottomUp);
  engine_in_exact_buffers<T>(sw, sh, dw, dh, 3, 3, false, bottomUp);
  // Four stored elements with three resized: the fourth must be left alone, and it still has its
  // initial 3 when the result is compared.
  engine_in_exact_buffers<T>(sw, sh, dw, dh, 4, 3, false, bottomUp);
  engine_in_exact_buffers<T>(sw, sh, dw, dh, 1, 1, false, bottomUp);
  engine_in_exact_buffers<T>(sw, sh, dw, dh, 0, 3, true, bottomUp);
  engine_in_exact_buffers<T>(sw, sh, dw, dh, 0, 4, true, bottomUp);
}

TEST(LanczosExactBuffers, EveryTypeAndLayoutInExactBuffers) {
  // Source width and height, then destination width and height. 6x6 is the smallest source that
  // holds a full window; 6x6 to 50x3 enlarges one axis while it reduces the other.
  const int32_t sizes[][4] = {{6, 6, 6, 6},   {6, 6, 1, 1},   {6, 6, 50, 3},  {7, 9, 14, 18},
                              {40, 33, 5, 7}, {100, 8, 9, 1}, {9, 100, 1, 9}, {17, 13, 17, 13}};
  for (const auto& g : sizes)
    for (bool bottomUp : {false, true}) {
      every_layout<uint8_t>(g[0], g[1], g[2], g[3], bottomUp);
      every_layout<uint16_t>(g[0], g[1], g[2], g[3], bottomUp);
      every_layout<int16_t>(g[0], g[1], g[2], g[3], bottomUp);
      every_layout<float>(g[0], g[1], g[2], g[3], bottomUp);
      // A failed ASSERT in a helper returns from that helper alone, so the loop has to stop here
      // itself.
      if (HasFatalFailure()) return;
    }
}

// The kernels the engine never indexes, with work rows of exactly width x
// channels values: the edge-replicating set over a whole window that reaches
// every edge, and the 64-bit float kernels over an interior block.
TEST(LanczosExactBuffers, UnindexedKernelsInExactWorkRows) {
  // Widths that are not multiples of four would expose a kernel that writes whole groups of four
  // past the end of a one-channel work row.
  for (int32_t width : {1, 2, 3, 5, 8}) {
    const int32_t sw = 9, sh = 7, dh = 12;
    std::vector<float> fx(width), fy(dh);
    std::vector<int32_t> cols(width), rows(dh), rows4(dh), cols4(width);
    for (int32_t j = 0; j < width; ++j) {
      // Positions run from the first to the last column: width 5 gives 0, 2, 4, 6, 8. A single
      // column sits on the last one, where the window reaches furthest past the right edge.
      const double p = width == 1 ? sw - 1 : double(j) * (sw - 1) / (width - 1);
      cols[j] = int32_t(p), cols4[j] = 4 * int32_t(p), fx[j] = float(p - int32_t(p));
    }
    for (int32_t i = 0; i < dh; ++i) {
      const double p = double(i) * (sh - 1) / (dh - 1);
      // Row offsets count elements, not bytes, and are scaled by the channel count for the
      // four-channel run.
      rows[i] = int32_t(p) * sw, rows4[i] = int32_t(p) * sw * 4, fy[i] = float(p - int32_t(p));
    }
    std::vector<float> cw(6 * size_t(width)), rw(6 * size_t(dh));
    weights_lanczos3(fx.data(), width, cw.data(), lanczos3_table);
    weights_lanczos3(fy.data(), dh, rw.data(), lanczos3_table);
    for (int32_t ch : {1, 4}) {
      std::vector<uint8_t> src(size_t(sw) * sh * ch, 1), dst(size_t(width) * dh * ch);
      // Six separate allocations, so running past one work row cannot land unnoticed in the next.
      std::unique_ptr<float[]> work[6];
      for (auto& w : work) w.reset(new float[size_t(width) * ch]);
      for (int32_t single : {0, 1})
        kernel_table[ch == 1 ? SLOT_LANCZOS_ALT_8U_C1 : SLOT_LANCZOS_ALT_8U_CN].lanczosAlt(
            src.data(), dst.data(), sw * ch, width * ch, width, dh, ch == 1 ? rows.data() : rows4.data(),
            ch == 1 ? cols.data() : cols4.data(), rw.data(), cw.data(), work[0].get(), work[1].get(),
            work[2].get(), work[3].get(), work[4].get(), work[5].get(), 0, 0, sw, sh, single, ch, ch);
      for (uint8_t v : dst) ASSERT_EQ(v, 1);
    }
    // 64f: interior columns 2 ... sw - 4, rows 2 ... sh - 4.
    for (int32_t ch : {1, 4}) {
      // Twelve rows let the last base, 2 + 2 x 3 = 8, read rows 6 to 11, which ends exactly on the
      // last source row.
      const int32_t srcW = 20, srcH = 12, h = 4;
      std::vector<double> src(size_t(srcW) * srcH * ch, 0.5), dst(size_t(width) * h * ch);
      std::vector<int32_t> c(width), r(h);
      for (int32_t j = 0; j < width; ++j) c[j] = (2 + j) * ch;
      for (int32_t i = 0; i < h; ++i) r[i] = (2 + 2 * i) * srcW * ch;
      // Equal weights of 1/6 on both axes average 36 samples of 0.5 back to 0.5. One array serves
      // rows and columns, so it is sized for the longer of the two.
      std::vector<double> w6(6 * size_t(std::max(width, h)), 1.0 / 6);
      std::unique_ptr<double[]> work[6];
      for (auto& w : work) w.reset(new double[size_t(width) * ch]);
      kernel_table[ch == 1 ? SLOT_LANCZOS_64F_C1 : SLOT_LANCZOS_64F_CN].lanczos64f(
          src.data(), dst.data(), srcW * ch, width * ch, width, h, r.data(), c.data(), w6.data(),
          w6.data(), work[0].get(), work[1].get(), work[2].get(), work[3].get(), work[4].get(),
          work[5].get(), ch, ch);
      for (double v : dst) ASSERT_NEAR(v, 0.5, 1e-12);
    }
  }
}

}  // namespace
}  // namespace kresize_test
