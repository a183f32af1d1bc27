// The kernels that the engine never indexes: the edge-replicating set
// (slots 49-54) against the live kernels and a direct clamped sum, and the
// 64-bit float kernels (slots 63-64) against a double reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <random>
#include <type_traits>
#include <vector>

#include "resize/kernel_table.h"
#include "resize/lanczos_weights.h"

namespace kresize_test {
namespace {

using namespace kresize;

// Source positions p_k = k x (size - 1) / (count - 1) (every base inside the
// picture, the last exactly on the last sample): bases and six weights each.
struct Axis {
  std::vector<int32_t> base;
  std::vector<float> weights;
};
// Each position is split into its floor, kept as the base, and a fraction that selects the six
// weights. With 31 positions over 11 samples, position 4 is 1.333: base 1, fraction 0.333.
Axis spread_axis(int32_t count, int32_t size) {
  Axis a;
  std::vector<float> fractions;
  for (int32_t k = 0; k < count; ++k) {
    // Multiplying before dividing makes the last position exact: 30 x 10 / 30 is 10, with fraction
    // 0. A count of 1 would divide by zero, so it is placed at 0.
    const double p = count == 1 ? 0 : double(k) * (size - 1) / (count - 1);
    a.base.push_back(int32_t(std::floor(p)));
    fractions.push_back(float(p - std::floor(p)));
  }
  a.weights.resize(6 * size_t(count));
  weights_lanczos3(fractions.data(), count, a.weights.data(), lanczos3_table);
  return a;
}

// Six 16-byte aligned work rows.
template <class W>
struct WorkRows {
  // Each row is rounded up to a multiple of four values, and four spare values leave room to move
  // the start to an aligned address.
  std::vector<W> storage;
  void* rows[6];
  // The row pointers point into this object's own storage, so a copy would still refer to the
  // original's rows.
  explicit WorkRows(size_t values) : storage(6 * ((values + 3) / 4 * 4) + 4) {
    W* p = storage.data();
    while (reinterpret_cast<uintptr_t>(p) % 16) ++p;
    // Four floats are 16 bytes and four doubles 32, so once the first row is aligned the other
    // five are too.
    for (int k = 0; k < 6; ++k) rows[k] = p + k * ((values + 3) / 4 * 4);
  }
};

template <class T>
T sample(std::mt19937& rng) {
  // Floats stay between 0 and 255 so that one absolute tolerance suits them; integers below take
  // the low bits of the generator and cover their whole range.
  if constexpr (std::is_floating_point_v<T>) return T(std::uniform_real_distribution<double>(0, 255)(rng));
  return T(rng());
}

// The pair lists the multi-channel slot first and the one-channel slot second, and one chooses
// between them. A type other than uint8_t or uint16_t gets the float slots.
template <class T>
LanczosAltRowKernel alt_kernel(bool one) {
  const KernelSlotPair slots = std::is_same_v<T, uint8_t>
                                   ? KernelSlotPair{SLOT_LANCZOS_ALT_8U_CN, SLOT_LANCZOS_ALT_8U_C1}
                               : std::is_same_v<T, uint16_t>
                                   ? KernelSlotPair{SLOT_LANCZOS_ALT_16U_CN, SLOT_LANCZOS_ALT_16U_C1}
                                   : KernelSlotPair{SLOT_LANCZOS_ALT_32F_CN, SLOT_LANCZOS_ALT_32F_C1};
  return kernel_table[slots.of(one)].lanczosAlt;
}
// Must choose slots by the same type and channel rule as alt_kernel, since check_alt compares the
// two results bit for bit.
template <class T>
LanczosRowKernel live_kernel(bool one) {
  const KernelSlotPair slots = std::is_same_v<T, uint8_t>
                                   ? KernelSlotPair{SLOT_LANCZOS_8U_CN, SLOT_LANCZOS_8U_C1}
                               : std::is_same_v<T, uint16_t>
                                   ? KernelSlotPair{SLOT_LANCZOS_16U_CN, SLOT_LANCZOS_16U_C1}
                                   : KernelSlotPair{SLOT_LANCZOS_32F_CN, SLOT_LANCZOS_32F_C1};
  return kernel_table[slots.of(one)].lanczos;
}

// The alternative kernel over a whole window (leftReadable and topReadable
// 0) against the direct clamped 6 x 6 sum, and against the live kernel on
// the interior block; the single-row mode equals the general one for an
// enlargement.
template <class T>
void check_alt(int32_t channels, int32_t sw, int32_t sh, int32_t dw, int32_t dh, bool bottomUp,
               uint32_t seed) {
  SCOPED_TRACE(std::to_string(channels) + " channels " + std::to_string(sizeof(T)));
  std::mt19937 rng(seed);
  const int32_t ch = channels;
  std::vector<T> pixels(size_t(sw) * sh * ch);
  for (auto& v : pixels) v = sample<T>(rng);
  // A bottom-up copy: row r at pixels of row sh - 1 - r, step negative.
  std::vector<T> stored = pixels;
  if (bottomUp)
    for (int32_t r = 0; r < sh; ++r)
      std::copy_n(&pixels[size_t(r) * sw * ch], sw * ch, &stored[size_t(sh - 1 - r) * sw * ch]);
  // The origin is the top picture row in both layouts, so the reference sum can go on reading the
  // top-down copy in pixels.
  const T* origin = bottomUp ? stored.data() + size_t(sh - 1) * sw * ch : stored.data();
  const int32_t step = (bottomUp ? -1 : 1) * sw * ch;

  const Axis x = spread_axis(dw, sw), y = spread_axis(dh, sh);
  // The kernels add these straight to the origin, so columns are already multiplied by the channel
  // count and rows by the signed step. With 30 columns of four channels stored bottom-up, base 2
  // becomes offset -240.
  std::vector<int32_t> columnIndices(dw), rowOffsets(dh);
  for (int32_t j = 0; j < dw; ++j) columnIndices[j] = x.base[j] * ch;
  for (int32_t i = 0; i < dh; ++i) rowOffsets[i] = y.base[i] * step;

  // A new destination and new work rows for each run, so neither mode can profit from rows the
  // other left behind.
  auto run_alt = [&](int32_t single) {
    std::vector<T> dst(size_t(dw) * dh * ch);
    WorkRows<float> work(size_t(dw) * ch);
    alt_kernel<T>(ch == 1)(origin, dst.data(), step, dw * ch, dw, dh, rowOffsets.data(),
                           columnIndices.data(), y.weights.data(), x.weights.data(),
                           work.rows[0], work.rows[1], work.rows[2], work.rows[3], work.rows[4],
                           work.rows[5], 0, 0, sw, sh, single, ch, ch);
    return dst;
  };
  const std::vector<T> general = run_alt(0);
  // With at least as many destination rows as source rows, the base moves by at most one source
  // row at a time. Reductions can skip rows, so the single-row mode is not compared for them.
  if (dh >= sh) {
    EXPECT_TRUE(run_alt(1) == general);
  }

  for (int32_t i = 0; i < dh; ++i)
    for (int32_t j = 0; j < dw; ++j)
      for (int32_t m = 0; m < ch; ++m) {
        double v = 0;
        for (int k = 0; k < 6; ++k)
          for (int l = 0; l < 6; ++l) {
            // Indices past an edge repeat the edge sample: base 0 reads rows 0, 0, 0, 1, 2, 3, and
            // base 8 of 9 rows reads 6, 7, 8, 8, 8, 8.
            const int32_t r = std::clamp(y.base[i] - 2 + k, 0, sh - 1);
            const int32_t c = std::clamp(x.base[j] - 2 + l, 0, sw - 1);
            v += double(y.weights[6 * i + k]) * x.weights[6 * j + l] *
                 double(pixels[(size_t(r) * sw + c) * ch + m]);
          }
        const double got = double(general[(size_t(i) * dw + j) * ch + m]);
        // Float results are compared directly. Integer results are compared with the sum rounded
        // and clamped to the type's range, with one unit allowed because a sum close to a half may
        // round either way in single precision.
        if constexpr (std::is_floating_point_v<T>)
          ASSERT_NEAR(got, v, 1e-3) << i << "," << j;
        else
          ASSERT_NEAR(got, std::clamp(std::floor(v + 0.5), 0.0, double(std::numeric_limits<T>::max())), 1)
              << i << "," << j;
      }

  // Interior block: bases 2 ... size - 4 on both axes.
  auto span = [](const std::vector<int32_t>& base, int32_t size, int32_t& first, int32_t& count) {
    // Bases never decrease, so the interior is one unbroken run. For 31 positions over 11 samples
    // it starts at 6, where the position is exactly 2, and ends at 23, where it is 7.67: 18
    // positions.
    first = int32_t(std::find_if(base.begin(), base.end(), [](int32_t b) { return b >= 2; }) - base.begin());
    int32_t end = first;
    while (end < int32_t(base.size()) && base[end] <= size - 4) ++end;
    count = end - first;
  };
  int32_t j0, iw, i0, ih;
  span(x.base, sw, j0, iw);
  span(y.base, sh, i0, ih);
  // An empty interior would let the comparison at the end pass without comparing anything.
  ASSERT_GT(iw, 0);
  ASSERT_GT(ih, 0);
  // Full destination size although just the interior block is filled, so both results share the
  // same index.
  std::vector<T> live(size_t(dw) * dh * ch, T(0));
  WorkRows<float> work(size_t(iw) * ch);
  // The output pointer, offsets, indices and weights all move forward to the block's first row and
  // column. The origin does not move, because the offsets are counted from it.
  live_kernel<T>(ch == 1)(origin, live.data() + (size_t(i0) * dw + j0) * ch, step, dw * ch, iw, ih,
                          rowOffsets.data() + i0, columnIndices.data() + j0,
                          y.weights.data() + 6 * i0, x.weights.data() + 6 * j0, work.rows[0],
                          work.rows[1], work.rows[2], work.rows[3], work.rows[4], work.rows[5], ch,
                          ch);
  for (int32_t i = i0; i < i0 + ih; ++i)
    for (int32_t j = j0; j < j0 + iw; ++j)
      ASSERT_EQ(0, std::memcmp(&live[(size_t(i) * dw + j) * ch], &general[(size_t(i) * dw + j) * ch],
                               sizeof(T) * ch))
          << i << "," << j;
}

// The sizes mix enlargements, which also run the single-row comparison, with two reductions, 30x40
// to 12x13 and 40x30 to 13x12, which skip it.
TEST(LanczosAltKernels, ReplicateEdgesAndEqualTheLiveKernelsInside) {
  check_alt<uint8_t>(4, 11, 9, 31, 27, false, 1);
  check_alt<uint8_t>(4, 30, 40, 12, 13, true, 2);
  check_alt<uint8_t>(1, 11, 9, 31, 27, true, 3);
  check_alt<uint16_t>(4, 12, 10, 25, 21, false, 4);
  check_alt<uint16_t>(1, 40, 30, 13, 12, false, 5);
  check_alt<float>(4, 9, 8, 23, 19, true, 6);
  check_alt<float>(1, 9, 8, 23, 19, false, 7);
}

// 64-bit float kernels: interior blocks of an enlargement and a reduction,
// four channels, three of four, and one channel, against a direct double
// sum; results are not clamped.
void check_64f(int32_t ps, int32_t channels, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
               bool bottomUp) {
  std::mt19937 rng(uint32_t(ps * 100 + channels + sw));
  const int32_t elems = ps;
  std::vector<double> pixels(size_t(sw) * sh * elems);
  // Values below 0 and above 1 make a kernel that clamps to the unit range fail.
  for (auto& v : pixels) v = std::uniform_real_distribution<double>(-1, 2)(rng);
  std::vector<double> stored = pixels;
  if (bottomUp)
    for (int32_t r = 0; r < sh; ++r)
      std::copy_n(&pixels[size_t(r) * sw * elems], sw * elems, &stored[size_t(sh - 1 - r) * sw * elems]);
  const double* origin = bottomUp ? stored.data() + size_t(sh - 1) * sw * elems : stored.data();
  const int32_t step = (bottomUp ? -1 : 1) * sw * elems;

  // Interior positions only: bases 2 ... size - 4.
  auto axis = [&](int32_t count, int32_t size, std::vector<int32_t>& base, std::vector<double>& w) {
    std::vector<float> fractions, wf(6 * size_t(count));
    for (int32_t k = 0; k < count; ++k) {
      // The last position is size - 3.001, so its base is size - 4 and its window ends on the last
      // sample. For size 12 that is 8.999: base 8, samples 6 to 11.
      const double p = 2 + (size - 6.0 + 0.999) * k / std::max(count - 1, 1);
      base.push_back(int32_t(std::floor(p)));
      fractions.push_back(float(p - std::floor(p)));
    }
    weights_lanczos3(fractions.data(), count, wf.data(), lanczos3_table);
    // Weights are computed in float and then widened. The kernel and the reference use the same
    // widened values, so float rounding cancels out and the tolerance can be 1e-12.
    w.assign(wf.begin(), wf.end());
  };
  std::vector<int32_t> xb, yb;
  std::vector<double> xw, yw;
  axis(dw, sw, xb, xw);
  axis(dh, sh, yb, yw);
  std::vector<int32_t> columnIndices(dw), rowOffsets(dh);
  for (int32_t j = 0; j < dw; ++j) columnIndices[j] = xb[j] * elems;
  for (int32_t i = 0; i < dh; ++i) rowOffsets[i] = yb[i] * step;

  // 42 lies well outside the source range and marks elements the kernel must not write.
  std::vector<double> dst(size_t(dw) * dh * elems, 42.0);
  // Work rows hold the resized channels, not the stored elements: three per pixel when ps is 4 and
  // channels is 3.
  WorkRows<double> work(size_t(dw) * channels);
  // The slot follows the number of resized channels, so three channels use the CN kernel whether
  // pixels are stored in three or four elements.
  const LanczosRow64fKernel kernel = kernel_table[channels == 1 ? SLOT_LANCZOS_64F_C1 : SLOT_LANCZOS_64F_CN].lanczos64f;
  kernel(origin, dst.data(), step, dw * elems, dw, dh, rowOffsets.data(), columnIndices.data(),
         yw.data(), xw.data(), work.rows[0], work.rows[1], work.rows[2], work.rows[3], work.rows[4],
         work.rows[5], ps, channels);
  for (int32_t i = 0; i < dh; ++i)
    for (int32_t j = 0; j < dw; ++j)
      for (int32_t m = 0; m < elems; ++m) {
        const double got = dst[(size_t(i) * dw + j) * elems + m];
        // Reached with ps 4 and channels 3: the fourth element must keep its initial value.
        if (m >= channels) {
          ASSERT_EQ(got, 42.0);
          continue;
        }
        double v = 0;
        for (int k = 0; k < 6; ++k)
          for (int l = 0; l < 6; ++l)
            v += yw[6 * i + k] * xw[6 * j + l] *
                 pixels[(size_t(yb[i] - 2 + k) * sw + xb[j] - 2 + l) * elems + m];
        // No index is clamped in this sum, because the interior bases keep all six samples inside
        // the picture on both axes.
        ASSERT_NEAR(got, v, 1e-12) << i << "," << j << "," << m;
      }
}

TEST(LanczosDoubleKernels, MatchADoubleReference) {
  check_64f(4, 4, 12, 10, 29, 23, false);
  check_64f(4, 4, 60, 50, 11, 9, true);
  check_64f(4, 3, 12, 10, 17, 15, true);
  check_64f(3, 3, 12, 10, 17, 15, false);
  check_64f(1, 1, 13, 11, 27, 21, true);
  check_64f(1, 1, 60, 50, 9, 7, false);
}

}  // namespace
}  // namespace kresize_test
