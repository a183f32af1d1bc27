// The linear kernels that the engine never selects, called directly through
// kernel_table: the alternative 8-bit set against the live 8-bit slots, the
// alternative 16-bit sets against their fixed-point arithmetic, the
// alternative float set against its single-precision blend and the 64-bit
// set against a double bilinear reference. Every layout (four channels,
// three at stride 3 and 4, one channel), both row orders, and row walks with
// repeated rows and with jumps.
#include <gtest/gtest.h>

#include <tuple>

#include "kernel_harness.h"
#include "resize/linear_alt_rows.h"
#include "resize/resize_internal.h"

namespace kresize_test {
namespace {

using namespace kresize;

// ps is the distance between pixels in elements and channels the number of them that are
// resampled. With {4, 3} the fourth element of each destination pixel must keep its old value.
struct Layout {
  int32_t ps, channels;
};
constexpr Layout kLayouts[] = {{4, 4}, {3, 3}, {4, 3}, {1, 1}};
constexpr RowWalk kWalks[] = {RowWalk::Enlarge, RowWalk::Reduce, RowWalk::Mixed};

// The live and the alternative slots per element type (8u, 16u, 32f, 16s).
constexpr KernelSlotPair kLinearSlots[] = {{SLOT_LINEAR_8U_CN, SLOT_LINEAR_8U_C1},
                                           {SLOT_LINEAR_16U_CN, SLOT_LINEAR_16U_C1},
                                           {SLOT_LINEAR_32F_CN, SLOT_LINEAR_32F_C1},
                                           {SLOT_LINEAR_16S_CN, SLOT_LINEAR_16S_C1}};
// Entries are indexed by the DATA_ constant of the element type, so both tables must keep this
// same order.
constexpr KernelSlotPair kLinearAltSlots[] = {{SLOT_LINEAR_ALT_8U_CN, SLOT_LINEAR_ALT_8U_C1},
                                              {SLOT_LINEAR_ALT_16U_CN, SLOT_LINEAR_ALT_16U_C1},
                                              {SLOT_LINEAR_ALT_32F_CN, SLOT_LINEAR_ALT_32F_C1},
                                              {SLOT_LINEAR_ALT_16S_CN, SLOT_LINEAR_ALT_16S_C1}};
KernelSlotId slot_of(const KernelSlotPair* slots, int32_t dataType, const Layout& l) {
  return slots[dataType].of(l.channels == 1);
}

// Runs check(layout, walk, srcBottomUp, dstBottomUp, width, rng) over the
// layouts, walks, row orders and a spread of interior widths.
template <class Check>
void for_each_case(uint32_t seed, Check check) {
  // One generator feeds all 384 cases in turn, so adding or removing a layout, walk or width
  // changes the random data of the cases after it.
  std::mt19937 rng(seed);
  for (const Layout& l : kLayouts)
    for (RowWalk walk : kWalks)
      for (int order = 0; order < 4; ++order)
        for (int32_t width : {1, 2, 3, 5, 8, 17, 33, 40}) {
          SCOPED_TRACE(testing::Message() << "ps " << l.ps << " ch " << l.channels << " walk "
                                          << int(walk) << " order " << order << " width "
                                          << width);
          // Bit 0 of order flips the source rows and bit 1 the destination rows, which gives all
          // four combinations.
          check(l, walk, order & 1, (order >> 1) & 1, width, rng);
          // An ASSERT inside check only leaves check itself, so the loops have to stop here on
          // their own.
          if (testing::Test::HasFatalFailure()) return;
        }
}

TEST(LinearAltKernels, BytesMatchTheLiveSlots) {
  for_each_case(11, [](const Layout& l, RowWalk walk, bool srcUp, bool dstUp, int32_t width,
                       std::mt19937& rng) {
    // The width leaves room for the right tap, and at least two rows are needed because each
    // output row blends row y0 with y0 + 1. With sh = 2 each y0 is 0.
    const int32_t sw = width + 2 + int32_t(rng() % 30), sh = 2 + int32_t(rng() % 30);
    const int32_t height = 1 + int32_t(rng() % 24);
    PictureOf<uint8_t> src(sw, sh, int32_t(rng() % 5), srcUp, l.ps);
    fill_random(src, rng);
    const InteriorMaps m = make_maps(rng, sw, sh, width, height, walk);
    const auto w = q14_weights(m);
    PictureOf<uint8_t> live(width, height, 3, dstUp, l.ps);
    fill_random(live, rng);
    // Both destinations start with the same random bytes, so comparing the whole buffers also
    // covers row padding and the unused fourth element: a byte that only one kernel writes shows
    // up as a difference.
    PictureOf<uint8_t> alt = live;
    run_kernel(kernel_table[slot_of(kLinearSlots, DATA_8U, l)].linear, src, live, m, w, l.channels);
    run_kernel(kernel_table[slot_of(kLinearAltSlots, DATA_8U, l)].linear, src, alt, m, w,
               l.channels);
    ASSERT_EQ(live.bytes, alt.bytes);
  });
}

// Q14 blend rounded once: floor((w0 x a + w1 x b + 0x2000) / 2^14), kept to
// 16 bits.
template <class T>
T q14_blend(int64_t a, int64_t b, int64_t w0, int64_t w1) {
  const int64_t sum = w0 * a + w1 * b + 0x2000;
  // C++ division truncates toward zero, so negative sums take a separate path to get the floor.
  // With both taps -1 and weights 8192, sum is -8192 and the result is -(24575 / 16384) = -1,
  // where plain division would give 0.
  return T(sum >= 0 ? sum / 16384 : -((-sum + 16383) / 16384));
}

// Shared by the signed and unsigned tests. It rebuilds each pixel from the source taps with
// q14_blend and demands exact equality.
template <class T>
void check_alt16(uint32_t seed, int32_t dataType) {
  for_each_case(seed, [dataType](const Layout& l, RowWalk walk, bool srcUp, bool dstUp,
                                 int32_t width, std::mt19937& rng) {
    const int32_t sw = width + 2 + int32_t(rng() % 20), sh = 2 + int32_t(rng() % 20);
    const int32_t height = 1 + int32_t(rng() % 16);
    // The padding is a multiple of the element size, so a row step is a whole number of elements,
    // as the harness passes it to the kernel.
    PictureOf<T> src(sw, sh, int32_t(rng() % 3) * int32_t(sizeof(T)), srcUp, l.ps);
    fill_random(src, rng);
    const InteriorMaps m = make_maps(rng, sw, sh, width, height, walk);
    const auto w = q14_weights(m);
    PictureOf<T> dst(width, height, 2 * int32_t(sizeof(T)), dstUp, l.ps);
    fill_random(dst, rng);
    // The copy taken before the call is what the untouched fourth elements are compared with.
    const PictureOf<T> before = dst;
    run_kernel(kernel_table[slot_of(kLinearAltSlots, dataType, l)].linear, src, dst, m, w,
               l.channels);
    for (int32_t r = 0; r < height; ++r)
      for (int32_t j = 0; j < width; ++j) {
        const int32_t x = m.x0[j], y = m.y0[r];
        const Q14Pair p = w.columns[j];
        // A column entry carries both of its weights, but a row has only the weight of its lower
        // tap row. The upper one is 0x4000 minus it.
        const int64_t rw = w.rows[r];
        for (int32_t k = 0; k < l.ps; ++k) {
          if (k == l.channels) {
            ASSERT_EQ(dst.at(j, r, k), before.at(j, r, k)) << "fourth element kept";
            continue;
          }
          // Each horizontal result is rounded to T before the vertical blend, and the order shows.
          // With all weights one half, taps 10, 21 above 10, 11 give 16 and 11 and then 14, though
          // the exact mean is 13.
          const T upper = q14_blend<T>(src.at(x, y, k), src.at(x + 1, y, k), p.w0, p.w1);
          const T lower = q14_blend<T>(src.at(x, y + 1, k), src.at(x + 1, y + 1, k), p.w0, p.w1);
          ASSERT_EQ(dst.at(j, r, k), q14_blend<T>(upper, lower, 0x4000 - rw, rw))
              << "pixel " << j << "," << r << " element " << k;
        }
      }
  });
}

TEST(LinearAltKernels, Unsigned16RoundsOncePerPass) { check_alt16<uint16_t>(12, DATA_16U); }
TEST(LinearAltKernels, Signed16RoundsOncePerPass) { check_alt16<int16_t>(13, DATA_16S); }

TEST(LinearAltKernels, WorkedValues) {
  // Taps 10 and 21, weights one half: (8192 x 31 + 0x2000) >> 14 = 16.
  const Q14Pair half{0x2000, 0x2000};
  uint16_t u[2] = {10, 21}, uOut[1];
  const int32_t at0 = 0;
  resize_linear_alt_hpass_16u_c1(u, 1, &at0, &half, uOut);
  EXPECT_EQ(uOut[0], 16);
  // Signed: the shift floors, so -1 blended with -1 stays -1 (a truncating
  // division would give 0); full-range values do not overflow.
  int16_t s[2] = {-1, -1}, sOut[1];
  resize_linear_alt_hpass_16s_c1(s, 1, &at0, &half, sOut);
  EXPECT_EQ(sOut[0], -1);
  // The two products nearly cancel: 8192 x -32768 + 8192 x 32767 = -8192, and the rounding term
  // 0x2000 brings the sum to 0.
  int16_t lo[1] = {-32768}, hi[1] = {32767}, v[1];
  resize_linear_alt_vpass_16s(v, 1, 0x2000, lo, hi);
  EXPECT_EQ(v[0], 0);  // -0.5 + 0.5
  // The weight 0x3fff belongs to the second row, leaving 1/16384 for the first. 65535 x 16383 /
  // 16384 is just above 65531, so one weight step below full costs 4 at this value.
  uint16_t ulo[1] = {0}, uhi[1] = {65535}, uv[1];
  resize_linear_alt_vpass_16u(uv, 1, 0x3fff, ulo, uhi);
  EXPECT_EQ(uv[0], 65531);
  // Alternative float vertical pass: A x (1 - f) + B x f.
  float a[1] = {1}, b[1] = {3}, f[1];
  resize_linear_alt_vpass_32f(f, 1, 0.5f, a, b);
  EXPECT_EQ(f[0], 2.0f);
}

// Results must equal the reference exactly, so its expressions have to keep the form the kernels
// use: a + (b - a) x f across and a weighted sum down. Forms that are equal on paper can differ in
// the last bit.
TEST(LinearAltKernels, FloatBlendsVerticallyAsWeightedSum) {
  for_each_case(14, [](const Layout& l, RowWalk walk, bool srcUp, bool dstUp, int32_t width,
                       std::mt19937& rng) {
    const int32_t sw = width + 2 + int32_t(rng() % 20), sh = 2 + int32_t(rng() % 20);
    const int32_t height = 1 + int32_t(rng() % 16);
    PictureOf<float> src(sw, sh, int32_t(rng() % 3) * int32_t(sizeof(float)), srcUp, l.ps);
    fill_random(src, rng);
    const InteriorMaps m = make_maps(rng, sw, sh, width, height, walk);
    const auto w = fraction_weights<float>(m);
    PictureOf<float> dst(width, height, int32_t(sizeof(float)), dstUp, l.ps);
    fill_random(dst, rng);
    const PictureOf<float> before = dst;
    run_kernel(kernel_table[slot_of(kLinearAltSlots, DATA_32F, l)].linear, src, dst, m, w,
               l.channels);
    for (int32_t r = 0; r < height; ++r)
      for (int32_t j = 0; j < width; ++j) {
        const int32_t x = m.x0[j], y = m.y0[r];
        // These are the fractions already narrowed to float, the same values the kernel reads.
        // Using the doubles in m would shift the result.
        const float fx = w.columns[j], fy = w.rows[r];
        for (int32_t k = 0; k < l.ps; ++k) {
          if (k == l.channels) {
            ASSERT_EQ(dst.at(j, r, k), before.at(j, r, k)) << "fourth element kept";
            continue;
          }
          auto h = [&](int32_t row) {
            // Float locals keep the reference in single precision, like the kernel's arithmetic.
            const float a = src.at(x, row, k), b = src.at(x + 1, row, k);
            return a + (b - a) * fx;
          };
          const float upper = h(y), lower = h(y + 1);
          ASSERT_EQ(dst.at(j, r, k), upper * (1.0f - fy) + lower * fy)
              << "pixel " << j << "," << r << " element " << k;
        }
      }
  });
}

// Unlike the float test this one allows 1e-9, so the kernel may order its blend differently from
// the reference. Source values stay within 1000 in size, which puts double rounding errors far
// below that limit.
TEST(Linear64fKernels, MatchDoubleBilinearReference) {
  for_each_case(15, [](const Layout& l, RowWalk walk, bool srcUp, bool dstUp, int32_t width,
                       std::mt19937& rng) {
    const int32_t sw = width + 2 + int32_t(rng() % 20), sh = 2 + int32_t(rng() % 20);
    const int32_t height = 1 + int32_t(rng() % 16);
    PictureOf<double> src(sw, sh, int32_t(rng() % 3) * int32_t(sizeof(double)), srcUp, l.ps);
    fill_random(src, rng);
    const InteriorMaps m = make_maps(rng, sw, sh, width, height, walk);
    const auto w = fraction_weights<double>(m);
    PictureOf<double> dst(width, height, int32_t(sizeof(double)), dstUp, l.ps);
    fill_random(dst, rng);
    const PictureOf<double> before = dst;
    // The slot tables above have no 64-bit entry, so the slot is picked by hand.
    const KernelSlotId slot = l.channels == 1 ? SLOT_LINEAR_64F_C1 : SLOT_LINEAR_64F_CN;
    run_kernel(kernel_table[slot].linear, src, dst, m, w, l.channels);
    for (int32_t r = 0; r < height; ++r)
      for (int32_t j = 0; j < width; ++j) {
        const int32_t x = m.x0[j], y = m.y0[r];
        // The weights were stored as double without narrowing, so the map's own fractions are the
        // ones the kernel used.
        const double fx = m.fx[j], fy = m.fy[r];
        for (int32_t k = 0; k < l.ps; ++k) {
          if (k == l.channels) {
            ASSERT_EQ(dst.at(j, r, k), before.at(j, r, k)) << "fourth element kept";
            continue;
          }
          const double top = src.at(x, y, k) * (1 - fx) + src.at(x + 1, y, k) * fx;
          const double bottom = src.at(x, y + 1, k) * (1 - fx) + src.at(x + 1, y + 1, k) * fx;
          ASSERT_NEAR(dst.at(j, r, k), top * (1 - fy) + bottom * fy, 1e-9)
              << "pixel " << j << "," << r << " element " << k;
        }
      }
  });
}

// Collects the kernels of the slots outside the live set and compares each new one with those
// before it, so an entry pasted twice into the table is caught.
TEST(LinearAltKernels, TableHoldsEachUnindexedKernelOnce) {
  std::vector<LinearRowKernel> seen;
  // The walk relies on the slot numbering: the alternative, live and 64-bit linear slots must lie
  // between these two ends, and the live ones must be contiguous for the skip to work.
  for (int32_t slot = SLOT_LINEAR_ALT_8U_CN; slot <= SLOT_LINEAR_64F_CN; ++slot) {
    if (slot >= SLOT_LINEAR_8U_CN && slot <= SLOT_LINEAR_16S_C1) continue;  // the live set
    ASSERT_EQ(kernel_table[slot].family, KernelFamily::Linear) << slot;
    ASSERT_NE(kernel_table[slot].linear, nullptr) << slot;
    for (LinearRowKernel k : seen) EXPECT_NE(k, kernel_table[slot].linear) << slot;
    seen.push_back(kernel_table[slot].linear);
  }
  // Distinct entries could still be swapped with each other, so four slots are also tied to their
  // functions by name.
  EXPECT_EQ(kernel_table[SLOT_LINEAR_ALT_8U_CN].linear, resize_row_linear_alt_8u_cn);
  EXPECT_EQ(kernel_table[SLOT_LINEAR_ALT_32F_C1].linear, resize_row_linear_alt_32f_c1);
  EXPECT_EQ(kernel_table[SLOT_LINEAR_64F_C1].linear, resize_row_linear_64f_c1);
  EXPECT_EQ(kernel_table[SLOT_LINEAR_64F_CN].linear, resize_row_linear_64f_cn);
}

}  // namespace
}  // namespace kresize_test
