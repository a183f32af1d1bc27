// The all-integer antialias pass against the scalar float pass, bit for
// bit: reductions by powers of two with the linear and Catmull-Rom kernels
// over odd sizes, clamped edges and extreme pixels; the weights it must
// refuse; and every processor level's integer steps against the scalar
// steps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../common/levels.h"
#include "resize/antialias_int.h"
#include "resize/antialias_passes.h"
#include "resize/antialias_weights.h"
#include "resize/resize.h"

namespace kresize_test {
namespace {

using namespace kresize;

// Taps of both axes as the engine builds them.
struct Taps {
  // Taps per destination column and row, and so the stride of the lists below: tap k of column i
  // sits at i * columnTaps + k.
  int32_t columnTaps = 0, rowTaps = 0;
  // Byte offsets of four-channel source pixels, that is the pixel number times 4. The row numbers
  // carry the same factor, so a reader of ri divides by 4 before it multiplies by the row step.
  std::vector<int32_t> ci, ri;
  std::vector<float> cw, rw;
};
Taps kind_taps(uint32_t kind, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
               int32_t dstHeight, double xOffset, double yOffset) {
  const double xs = double(srcWidth) / dstWidth, ys = double(srcHeight) / dstHeight;
  const int32_t support = antialias_support(int32_t(kind));
  const AntialiasAxis x = antialias_axis(support, xs), y = antialias_axis(support, ys);
  Taps t;
  t.columnTaps = int32_t(x.taps);
  t.rowTaps = int32_t(y.taps);
  t.ci.assign(size_t(dstWidth) * t.columnTaps, 0);
  t.cw.assign(t.ci.size(), 0.0f);
  t.ri.assign(size_t(dstHeight) * t.rowTaps, 0);
  t.rw.assign(t.ri.size(), 0.0f);
  aa_weights(xs, ys, xOffset, yOffset, 0, 0, dstWidth, dstHeight, srcWidth, srcHeight,
             int32_t(kind), 4, 0, t.columnTaps, t.rowTaps, x.radius, y.radius, x.scale, y.scale,
             t.ci.data(), t.ri.data(), t.cw.data(), t.rw.data());
  return t;
}

// The scalar float pass: every row a destination row names resampled with
// the double step over all its taps, summed and rounded by the scalar
// vertical step.
std::vector<uint8_t> scalar_pass(const std::vector<uint8_t>& src, int32_t srcStep,
                                 int32_t dstWidth, int32_t dstHeight, const Taps& t) {
  std::vector<uint8_t> dst(size_t(dstWidth) * dstHeight * 4);
  std::vector<float> acc(size_t(dstWidth) * 4, 0.0f);
  for (int32_t j = 0; j < dstHeight; ++j) {
    std::vector<std::vector<float>> work;
    std::vector<const float*> rows;
    std::vector<float> weights;
    for (int32_t k = 0; k < t.rowTaps; ++k) {
      const float w = t.rw[size_t(j) * t.rowTaps + k];
      // A row of weight zero (+0 or -0) is left out of both lists at once, so rows and weights
      // stay in step and entry n of one belongs to entry n of the other.
      if (w == 0) continue;
      work.emplace_back(size_t(dstWidth) * 4);
      // The division by 4 turns the stored offset back into a row number: 12 is row 3, which
      // starts at byte 48 when srcStep is 16.
      resize_aa_hpass_8u_c4(src.data() + size_t(t.ri[size_t(j) * t.rowTaps + k] / 4) * srcStep,
                            work.back().data(), dstWidth, t.columnTaps, t.columnTaps, t.ci.data(),
                            t.cw.data());
      weights.push_back(w);
    }
    for (const auto& r : work) rows.push_back(r.data());
    // With false the sums start from +0 and the accumulation row is not read, so the one acc
    // serves all destination rows without being cleared.
    resize_aa_vsum_8u_c4(acc.data(), rows.data(), weights.data(), int32_t(rows.size()), false,
                         dst.data() + size_t(j) * dstWidth * 4, dstWidth);
  }
  return dst;
}

// Runs the integer pass over the used taps, in work rows of the count the
// engine carves (a ring of min(rowTaps, srcHeight) rows); *planned tells
// whether it ran.
std::vector<uint8_t> integer_pass(const std::vector<uint8_t>& src, int32_t srcStep,
                                  int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                  const Taps& t, bool* planned) {
  int32_t first = 0, end = 0;
  // Narrows the taps to the run [first, end) that holds the weights in use. The lists are then
  // passed from first on with the stride still columnTaps, so column i starts at i * columnTaps +
  // first.
  aa_used_taps(dstWidth, t.columnTaps, t.cw.data(), &first, &end);
  // A destination row cannot name more distinct source rows than the picture has: 5 row taps on a
  // picture of 2 rows need 2 work rows, the clamped taps sharing them.
  const int32_t ring = std::min(t.rowTaps, srcHeight);
  std::vector<float> rows(size_t(ring) * dstWidth * 4), acc(size_t(dstWidth) * 4, 0.0f);
  std::vector<int32_t> held(size_t(ring), -1);
  // The fill shows afterwards whether a refused pass stored anything.
  std::vector<uint8_t> dst(size_t(dstWidth) * dstHeight * 4, 0xab);
  *planned = resize_aa_int_8u_c4(src.data(), dst.data(), srcStep, dstWidth * 4, dstWidth,
                                 dstHeight, t.columnTaps, end - first, t.rowTaps,
                                 t.ci.data() + first, t.ri.data(), t.cw.data() + first,
                                 t.rw.data(), {rows.data(), ring, held.data(), acc.data()});
  return dst;
}

enum class Pixels { Random, Extremes, White, Black };

// A source picture with two bytes of padding per row; Extremes puts 0 and
// 255 in a pattern that drives the negative lobes to both clamps.
std::vector<uint8_t> source(int32_t width, int32_t height, int32_t step, Pixels kind,
                            uint32_t seed) {
  std::mt19937 rng(seed);
  // Bytes beyond width * 4 in each row keep 0x5a, so padding taken for a pixel brings in a value
  // that is neither 0 nor 255.
  std::vector<uint8_t> src(size_t(step) * height, 0x5a);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t n = 0; n < width * 4; ++n) {
      uint8_t v = 0;
      switch (kind) {
        case Pixels::Random: v = uint8_t(rng()); break;
        // In row 0 the pixels run 255, 0, 0 and repeat, channel 1 holds the inverse 0, 255, 255,
        // and each further row shifts the pattern one pixel to the left.
        case Pixels::Extremes: v = ((n / 4 + y) % 3 == 0) != (n % 4 == 1) ? 255 : 0; break;
        case Pixels::White: v = 255; break;
        case Pixels::Black: v = 0; break;
      }
      src[size_t(y) * step + n] = v;
    }
  return src;
}

TEST(AntialiasIntegerPass, MatchesTheScalarPass) {
  struct Case {
    uint32_t kind;
    int32_t xRatio, yRatio, dstWidth, dstHeight;
    // Shift of the tap centres in source pixels. It changes the weights as well: linear at ratio 2
    // has 1/4, 1/2, 1/4 at offset 0 but 1/8, 3/8, 3/8, 1/8 at 0.5.
    double xOffset, yOffset;
    bool planned;
  } cases[] = {
      {INTERP_LINEAR, 2, 2, 1, 1, 0, 0, true},  // every tap clamped
      {INTERP_LINEAR, 2, 2, 17, 9, 0, 0, true},
      {INTERP_LINEAR, 2, 2, 33, 5, 0.5, -0.5, true},
      {INTERP_LINEAR, 2, 2, 14, 7, -3, 2, true},  // taps past both edges
      {INTERP_LINEAR, 4, 4, 11, 6, 0, 1, true},
      {INTERP_LINEAR, 8, 8, 9, 5, 1, 0, true},
      {INTERP_LINEAR, 2, 8, 21, 3, 0, 0, true},
      {INTERP_LINEAR, 8, 2, 5, 13, 0.25, 0.75, true},
      {INTERP_LINEAR, 1, 1, 13, 7, 0, 0, true},  // factor 1: halves of neighbours
      {INTERP_LINEAR, 1, 2, 6, 9, 0.5, 0, true},
      {INTERP_LINEAR, 1, 1, 7, 5, -0.5, -0.5, true},  // weights 1: no rounding
      {INTERP_CUBIC_CATMULL_ROM, 2, 2, 19, 11, 0, 0, true},
      {INTERP_CUBIC_CATMULL_ROM, 2, 2, 8, 4, -1, 2, true},
      {INTERP_CUBIC_CATMULL_ROM, 1, 2, 15, 7, 0, 0, true},
      {INTERP_CUBIC_CATMULL_ROM, 2, 1, 25, 3, 0.5, 0, true},
      // Refused: sums beyond the exact range, weights that are no small
      // dyadic integers.
      {INTERP_LINEAR, 16, 16, 5, 3, 0, 0, false},
      {INTERP_CUBIC_CATMULL_ROM, 4, 4, 9, 5, 0, 0, false},
      {INTERP_CUBIC_CATMULL_ROM, 2, 2, 9, 5, 0, 0.5, false},  // eighths of a tap
      {INTERP_LINEAR, 3, 2, 10, 5, 0, 0, false},
      {INTERP_LINEAR, 2, 3, 10, 5, 0, 0, false},
      {INTERP_LANCZOS3, 2, 2, 10, 5, 0, 0, false},
      {INTERP_CUBIC_BSPLINE, 2, 2, 10, 5, 0, 0, false},
  };
  uint32_t seed = 1;
  for (const Case& c : cases)
    for (Pixels pixels : {Pixels::Random, Pixels::Extremes, Pixels::White, Pixels::Black}) {
      const int32_t srcWidth = c.dstWidth * c.xRatio, srcHeight = c.dstHeight * c.yRatio;
      // The two extra bytes put every second row start off a multiple of 4 (17 columns at ratio 2
      // give 34 * 4 + 2 = 138), so rows must be found by the step and not by the width.
      const int32_t srcStep = srcWidth * 4 + 2;
      const std::vector<uint8_t> src = source(srcWidth, srcHeight, srcStep, pixels, ++seed);
      const Taps t = kind_taps(c.kind, srcWidth, srcHeight, c.dstWidth, c.dstHeight, c.xOffset,
                               c.yOffset);
      bool planned = false;
      const std::vector<uint8_t> got =
          integer_pass(src, srcStep, srcHeight, c.dstWidth, c.dstHeight, t, &planned);
      ASSERT_EQ(planned, c.planned) << "kind " << c.kind << " ratios " << c.xRatio << "x"
                                    << c.yRatio;
      if (!planned) {
        // A refusal has to come before the first store, so that another pass can still produce the
        // whole picture.
        EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 0xab)) << "refused but wrote";
        continue;
      }
      const std::vector<uint8_t> expected = scalar_pass(src, srcStep, c.dstWidth, c.dstHeight, t);
      for (size_t n = 0; n < got.size(); ++n)
        ASSERT_EQ(int(got[n]), int(expected[n]))
            << "kind " << c.kind << " ratios " << c.xRatio << "x" << c.yRatio << " size "
            << c.dstWidth << "x" << c.dstHeight << " offsets " << c.xOffset << "," << c.yOffset
            << " pixels " << int(pixels) << " at pixel " << n / 4 << " channel " << n % 4;
    }
}

// Hand-made taps at the bounds of the integer pass: 2 x 2 destination
// pixels from 4 x 4 source pixels, 3 taps per column and row.
TEST(AntialiasIntegerPass, BoundsOfTheExactRange) {
  struct Case {
    const char* what;
    // Scaled to integers, these weights decide the verdict by their magnitudes. 95, -32 and 1 over
    // 64 add up to 128, and 255 x 128 = 32640 fits in a signed 16-bit value; 96, -33 and 1 give
    // 130, and 33150 does not. For the columns, 2^24 is the end of the range in which a float
    // holds every integer.
    float column[3], row[3];
    bool planned;
  } cases[] = {
      {"plain", {0.25f, 0.5f, 0.25f}, {0.25f, 0.5f, 0.25f}, true},
      // Row sums: the sum of |R| up to 128 keeps 255 x it in 16 bits.
      {"row sum 128", {0.5f, 0.5f, 0}, {95 / 64.f, -32 / 64.f, 1 / 64.f}, true},
      {"row sum 130", {0.5f, 0.5f, 0}, {96 / 64.f, -33 / 64.f, 1 / 64.f}, false},
      {"row shift 8", {0.5f, 0.5f, 0}, {255 / 256.f, 1 / 256.f, 0}, false},
      // 255 x 514 x 128 < 2^24 <= 255 x 515 x 128.
      {"column sum 514", {513 / 512.f, -1 / 512.f, 0}, {95 / 64.f, -32 / 64.f, 1 / 64.f}, true},
      {"column sum 518", {515 / 512.f, -3 / 512.f, 0}, {95 / 64.f, -32 / 64.f, 1 / 64.f},
       false},
      {"column shift 15", {32767 / 32768.f, 1 / 32768.f, 0}, {0.5f, 0.5f, 0}, true},
      {"column shift 16", {65535 / 65536.f, 1 / 65536.f, 0}, {0.5f, 0.5f, 0}, false},
      {"negative sums", {-0.5f, 1.5f, 0}, {-0.25f, 1.25f, 0}, true},
      {"sums above 255", {1.5f, -0.5f, 0}, {1.25f, -0.25f, 0}, true},
  };
  const int32_t srcWidth = 4, srcHeight = 4, dstWidth = 2, dstHeight = 2, srcStep = 16;
  for (const Case& c : cases)
    for (Pixels pixels : {Pixels::Random, Pixels::Extremes, Pixels::White}) {
      Taps t;
      t.columnTaps = t.rowTaps = 3;
      for (int32_t i = 0; i < 2; ++i)
        for (int32_t k = 0; k < 3; ++k) {
          // Column 0 names pixels 0, 1, 2 and column 1 names 2, 3, 3, the last one clamped, so the
          // offsets are 0, 4, 8 and 8, 12, 12. The picture is square, so the rows get the same
          // pattern.
          t.ci.push_back(4 * std::min(2 * i + k, srcWidth - 1));
          t.ri.push_back(4 * std::min(2 * i + k, srcHeight - 1));
          t.cw.push_back(c.column[k]);
          t.rw.push_back(c.row[k]);
        }
      const std::vector<uint8_t> src = source(srcWidth, srcHeight, srcStep, pixels, 3);
      bool planned = false;
      const std::vector<uint8_t> got =
          integer_pass(src, srcStep, srcHeight, dstWidth, dstHeight, t, &planned);
      ASSERT_EQ(planned, c.planned) << c.what;
      if (planned) {
        EXPECT_EQ(got, scalar_pass(src, srcStep, dstWidth, dstHeight, t))
            << c.what << " pixels " << int(pixels);
      }
    }
}

// Work rows too small for the pair weights and the row sum: refused, the
// float pass runs instead.
TEST(AntialiasIntegerPass, RefusedWhenTheWorkRowsAreTooSmall) {
  // A reduction by 8 leaves 15 linear taps above zero, hence 8 pairs for each of 8 columns, 64
  // values of 32 bits. The two work rows hold 2 * 8 * 4 = 64 floats, so the pairs alone fill them
  // and no room is left for the sum of a 256-byte source row.
  const int32_t srcWidth = 64, srcHeight = 2, dstWidth = 8, dstHeight = 1;
  const Taps t = kind_taps(INTERP_LINEAR, srcWidth, srcHeight, dstWidth, dstHeight, 0, 0);
  const std::vector<uint8_t> src = source(srcWidth, srcHeight, srcWidth * 4, Pixels::Random, 4);
  bool planned = true;
  integer_pass(src, srcWidth * 4, srcHeight, dstWidth, dstHeight, t, &planned);
  EXPECT_FALSE(planned);
}

using IntForms = LevelForm<Antialias8uIntSteps>;

TEST(AntialiasIntegerSteps, VerticalMatchesTheScalarStep) {
  std::mt19937 rng(11);
  for (const IntForms& f : runnable_forms(antialias_8u_int_steps))
    for (int32_t taps = 1; taps <= 9; ++taps)
      for (int32_t count : {1, 31, 32, 33, 95, 160}) {
        // Weights whose magnitudes add up to at most 128, signs mixed, and
        // a row of 255 with the heaviest weight.
        std::vector<int8_t> w(static_cast<size_t>(taps));
        // Budget of the magnitudes. The first tap takes all but 1 for each later tap, at most 127
        // to fit in int8_t: three taps get 126, 1, 1 and nine get 120 followed by eight ones. A
        // single tap stops at 127.
        int32_t left = 128;
        for (int32_t k = 0; k < taps; ++k) {
          const int32_t most = std::min(127, left - (taps - 1 - k));
          const int32_t m = k == 0 ? most : int32_t(rng() % uint32_t(std::max(1, most))) + 1;
          w[size_t(k)] = int8_t(rng() % 3 == 0 ? -m : m);
          left -= m;
        }
        std::vector<std::vector<uint8_t>> data(static_cast<size_t>(taps),
                                               std::vector<uint8_t>(static_cast<size_t>(count)));
        std::vector<const uint8_t*> rows;
        for (auto& r : data) {
          for (auto& b : r) b = rng() % 3 == 0 ? uint8_t(rng() % 2 * 255) : uint8_t(rng());
          rows.push_back(r.data());
        }
        std::fill(data[0].begin(), data[0].end(), uint8_t(255));
        // The last four sevens lie past count and are part of the comparison, so a store beyond
        // the row is caught.
        std::vector<int16_t> expected(size_t(count) + 4, 7), got(expected);
        resize_aa_int_vertical_8u(rows.data(), w.data(), taps, expected.data(), count);
        f.form.vertical(rows.data(), w.data(), taps, got.data(), count);
        ASSERT_EQ(expected, got) << f.name() << " taps " << taps << " count " << count;
      }
}

TEST(AntialiasIntegerSteps, HorizontalMatchesTheScalarColumns) {
  struct Case {
    uint32_t kind;
    int32_t ratio, dstWidth;
    double offset;
    bool jumbled;  // weights differ per column: no uniform run
  } cases[] = {
      {INTERP_LINEAR, 2, 1, 0, false},     {INTERP_LINEAR, 2, 23, 0, false},
      {INTERP_LINEAR, 2, 40, -3.5, false}, {INTERP_LINEAR, 4, 19, 0.5, false},
      {INTERP_LINEAR, 8, 10, 0, false},    {INTERP_LINEAR, 1, 17, 0, false},
      {INTERP_LINEAR, 1, 9, -0.5, false},
      {INTERP_CUBIC_CATMULL_ROM, 2, 29, 0, false},
      {INTERP_CUBIC_CATMULL_ROM, 4, 13, 1, false},
      {INTERP_LINEAR, 2, 31, 0, true},     {INTERP_CUBIC_CATMULL_ROM, 2, 18, -1, true},
  };
  std::mt19937 rng(23);
  for (const IntForms& f : runnable_forms(antialias_8u_int_steps))
    for (const Case& c : cases)
      for (int32_t shift : {0, 4, 9}) {
        const int32_t srcWidth = c.dstWidth * c.ratio;
        Taps t = kind_taps(c.kind, srcWidth, 1, c.dstWidth, 1, c.offset, 0);
        int32_t first = 0, end = 0;
        aa_used_taps(c.dstWidth, t.columnTaps, t.cw.data(), &first, &end);
        const int32_t taps = end - first;
        const int32_t pairCount = (taps + 1) / 2;
        // Only weights other than zero are replaced, by multiples of 1/64 from -16/64 to 47/64, so
        // the run of used taps found above still covers them and the shift below exists.
        if (c.jumbled)
          for (size_t n = 0; n < t.cw.size(); ++n)
            if (t.cw[n] != 0) t.cw[n] = float(int32_t(rng() % 64) - 16) / 64;
        const int32_t cs = aa_dyadic_shift(t.cw.data() + first, c.dstWidth, t.columnTaps, taps, 15);
        ASSERT_GE(cs, 0);
        std::vector<int32_t> pairs;
        for (int32_t i = 0; i < c.dstWidth; ++i)
          for (int32_t m = 0; m < pairCount; ++m)
            pairs.push_back(aa_weight_pair(t.cw.data() + first + size_t(i) * t.columnTaps, m,
                                           taps, cs));
        // Lowest and highest byte offset any tap names. The row sums below start at lo, which is
        // why the plan carries it, and end with the four channels of the pixel at hi.
        int32_t lo = t.ci[0], hi = t.ci[0];
        for (int32_t v : t.ci) lo = std::min(lo, v), hi = std::max(hi, v);
        // The row sums are taken as already scaled by 2^shift, so the final shift has to undo both
        // that and the column scale. The zeros are the column range and the step, set by the next
        // calls.
        AntialiasIntColumns cols{t.ci.data() + first, pairs.data(), t.columnTaps, taps,
                                 pairCount, c.dstWidth, 0, 0, lo, cs + shift, 0};
        aa_consecutive_columns(c.dstWidth, t.columnTaps, taps, t.ci.data() + first,
                               t.cw.data() + first, pairCount, hi, &cols.firstColumn,
                               &cols.endColumn);
        cols.step = aa_uniform_step(cols);
        if (!c.jumbled && c.dstWidth > 8) {
          EXPECT_NE(cols.step, 0) << c.kind << " " << c.ratio;
        }
        // Row sums of 16 bits with the extremes of the range.
        std::vector<int16_t> v(size_t(hi) + 4 - size_t(lo));
        // About a quarter of the values are 32640 or -32640, which is 255 x 128, the largest
        // magnitude a row sum may reach; the others spread over the 65281 values of that range.
        for (auto& x : v)
          x = rng() % 4 == 0 ? int16_t(rng() % 2 ? 32640 : -32640) : int16_t(rng() % 65281 - 32640);
        // 32640 / 64 is 510, so at shift 0 the results of weights that add up to 1 fall inside
        // 0..255 as well as past both ends.
        if (c.kind == INTERP_LINEAR && !c.jumbled)  // sums far beyond 255 and below 0
          for (auto& x : v) x = int16_t(x / 64);
        std::vector<uint8_t> expected(size_t(c.dstWidth) * 4 + 8, 0x33), got(expected);
        resize_aa_int_columns_8u_c4(v.data(), expected.data(), cols, 0, c.dstWidth);
        f.form.horizontal(v.data(), got.data(), cols);
        ASSERT_EQ(expected, got) << f.name() << " kind " << c.kind << " ratio " << c.ratio
                                 << " width " << c.dstWidth << " shift " << cols.shift
                                 << " step " << cols.step;
      }
}

}  // namespace
}  // namespace kresize_test
