// The direct colour conversion against libswscale's bilinear conversion of
// the same picture with the same matrix (BT.601 and BT.709, limited range):
// every sample within one step; its vector form against its plain loops: the
// same bit for bit.
#include "bgra_to_yuv420.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kTolerance = 1;

struct Planes {
  std::vector<uint8_t> y, u, v;
  Planes(int w, int h) : y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4) {}
};

constexpr velto::YuvMatrix kMatrices[] = {velto::YuvMatrix::bt601, velto::YuvMatrix::bt709};

const char* matrix_name(velto::YuvMatrix m) { return m == velto::YuvMatrix::bt709 ? "BT.709" : "BT.601"; }

Planes through_swscale(const std::vector<uint8_t>& bgra, int w, int h, velto::YuvMatrix matrix) {
  Planes out(w, h);
  SwsContext* c = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
  EXPECT_NE(c, nullptr);
  if (!c) return out;
  const int* rgb_to_yuv = sws_getCoefficients(matrix == velto::YuvMatrix::bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  sws_setColorspaceDetails(c, sws_getCoefficients(SWS_CS_DEFAULT), 1, rgb_to_yuv, 0, 0, 1 << 16, 1 << 16);
  const uint8_t* src[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int src_step[4] = {w * 4, 0, 0, 0};
  uint8_t* dst[4] = {out.y.data(), out.u.data(), out.v.data(), nullptr};
  const int dst_step[4] = {w, w / 2, w / 2, 0};
  sws_scale(c, src, src_step, 0, h, dst, dst_step);
  sws_freeContext(c);
  return out;
}

using Conversion = void (*)(const uint8_t*, int, int, uint8_t* const[3], const int[3], velto::YuvMatrix);

Planes direct(const std::vector<uint8_t>& bgra, int w, int h, velto::YuvMatrix matrix,
              Conversion convert = velto::bgra_to_yuv420) {
  Planes out(w, h);
  uint8_t* planes[3] = {out.y.data(), out.u.data(), out.v.data()};
  const int steps[3] = {w, w / 2, w / 2};
  convert(bgra.data(), w, h, planes, steps, matrix);
  return out;
}

int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

struct PictureCase {
  const char* name;
  int width, height;
  std::function<uint8_t(int x, int y, int channel)> pixel;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class DirectColour : public ::testing::TestWithParam<PictureCase> {};

std::vector<uint8_t> make_picture(const PictureCase& c) {
  std::vector<uint8_t> bgra(static_cast<size_t>(c.width) * c.height * 4);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int k = 0; k < 4; ++k) bgra[(static_cast<size_t>(y) * c.width + x) * 4 + k] = c.pixel(x, y, k);
  return bgra;
}

TEST_P(DirectColour, StaysWithinOneStepOfTheScaler) {
  const PictureCase& c = GetParam();
  const std::vector<uint8_t> bgra = make_picture(c);
  for (velto::YuvMatrix matrix : kMatrices) {
    SCOPED_TRACE(matrix_name(matrix));
    const Planes want = through_swscale(bgra, c.width, c.height, matrix);
    const Planes got = direct(bgra, c.width, c.height, matrix);
    EXPECT_LE(largest_difference(want.y, got.y), kTolerance);
    EXPECT_LE(largest_difference(want.u, got.u), kTolerance);
    EXPECT_LE(largest_difference(want.v, got.v), kTolerance);
  }
}

// The two matrices differ where it shows: a saturated red, whose luma and
// chroma move by several steps from one matrix to the other.
TEST(DirectColourMatrix, EachMatrixGivesItsOwnValues) {
  const std::vector<uint8_t> red = make_picture({"red", 4, 2, [](int, int, int k) { return uint8_t(k == 2 ? 255 : 0); }});
  const Planes bt601 = direct(red, 4, 2, velto::YuvMatrix::bt601);
  const Planes bt709 = direct(red, 4, 2, velto::YuvMatrix::bt709);
  // Limited-range red: BT.601 (81, 90, 240), BT.709 (63, 102, 240).
  EXPECT_NEAR(bt601.y[0], 81, 1);
  EXPECT_NEAR(bt601.u[0], 90, 1);
  EXPECT_NEAR(bt601.v[0], 240, 1);
  EXPECT_NEAR(bt709.y[0], 63, 1);
  EXPECT_NEAR(bt709.u[0], 102, 1);
  EXPECT_NEAR(bt709.v[0], 240, 1);
}

class VectorColour : public ::testing::TestWithParam<PictureCase> {};

TEST_P(VectorColour, MatchesThePlainLoops) {
  const PictureCase& c = GetParam();
  const std::vector<uint8_t> bgra = make_picture(c);
  for (velto::YuvMatrix matrix : kMatrices) {
    SCOPED_TRACE(matrix_name(matrix));
    const Planes want = direct(bgra, c.width, c.height, matrix, velto::bgra_to_yuv420_portable);
    const Planes got = direct(bgra, c.width, c.height, matrix);
    EXPECT_EQ(want.y, got.y);
    EXPECT_EQ(want.u, got.u);
    EXPECT_EQ(want.v, got.v);
  }
}

uint8_t noise(int x, int y, int k) {
  static const std::vector<uint8_t> values = [] {
    std::mt19937 random(7);
    std::vector<uint8_t> v(1 << 16);
    for (auto& b : v) b = static_cast<uint8_t>(random());
    return v;
  }();
  return values[(static_cast<size_t>(y) * 977 + x * 4 + k) & 0xFFFF];
}

const std::vector<PictureCase> pictures = {
    PictureCase{"noise", 1280, 720, noise},
    // Rows that end part way through a vector step.
    PictureCase{"noise_uneven_width", 1000, 8, noise},
    // Horizontal bands of one row: the vertical chroma taps at their hardest.
    PictureCase{"row_bands", 64, 48, [](int, int y, int k) { return uint8_t((y & 1) ? 255 : k * 60); }},
    PictureCase{"column_bands", 66, 10, [](int x, int, int k) { return uint8_t((x & 1) ? 0 : 255 - k * 50); }},
    PictureCase{"gradients", 320, 180,
                [](int x, int y, int k) { return uint8_t(k == 0 ? x : k == 1 ? y : (x + y) / 2); }},
    PictureCase{"white_black_corners", 2, 2, [](int x, int y, int) { return uint8_t(x == y ? 255 : 0); }}};

// Extremes of every channel from pixel to pixel: the largest sums and both
// signs of chroma. The pair filter departs from the scaler's here (several
// steps), so they check only that both forms agree.
std::vector<PictureCase> with_extremes() {
  std::vector<PictureCase> all = pictures;
  all.push_back({"saturated", 96, 6, [](int x, int y, int k) { return uint8_t(((x >> (k % 3)) ^ y) & 1 ? 255 : 0); }});
  return all;
}

std::string case_name(const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; }

// The conversion keeps its row buffer from picture to picture on a thread:
// pictures of other sizes before (smaller and larger) must leave no trace.
TEST(DirectColourReuse, EarlierPicturesLeaveNoTrace) {
  const std::vector<PictureCase> turns = {
      {"noise_wide", 640, 36, noise},
      {"gradients_small", 40, 6, [](int x, int y, int k) { return uint8_t(k == 0 ? x * 6 : k == 1 ? y * 40 : 200); }},
      {"noise_wider", 1000, 8, noise}};
  for (Conversion convert : {velto::bgra_to_yuv420, velto::bgra_to_yuv420_portable}) {
    for (const PictureCase& c : turns) {
      const std::vector<uint8_t> bgra = make_picture(c);
      Planes fresh(c.width, c.height);
      std::thread([&] { fresh = direct(bgra, c.width, c.height, velto::YuvMatrix::bt709, convert); }).join();
      const Planes here = direct(bgra, c.width, c.height, velto::YuvMatrix::bt709, convert);
      EXPECT_EQ(here.y, fresh.y) << c.name;
      EXPECT_EQ(here.u, fresh.u) << c.name;
      EXPECT_EQ(here.v, fresh.v) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, DirectColour, ::testing::ValuesIn(pictures), case_name);
INSTANTIATE_TEST_SUITE_P(Pictures, VectorColour, ::testing::ValuesIn(with_extremes()), case_name);

}  // namespace
