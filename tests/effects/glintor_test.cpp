/*
 * Checks the picture effects through their C interface: an instance is made from an effect number,
 * given arguments where it takes them, and run over a buffer of four bytes per pixel that it
 * changes in place. The flips are compared with the formula that made the input, the blur and the
 * colour adjustment with values worked out by hand. Since the input is overwritten, a test keeps a
 * copy or recomputes the source pixel.
 */
#include "glintor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<unsigned char>;

// unique_ptr calls this only for a non-null pointer, so a refused effect number never reaches
// Glintor_Destory from here, and a failed ASSERT still frees the instance on return.
struct InstanceDeleter {
  void operator()(GlintorInstance* instance) const { Glintor_Destory(instance); }
};
using Instance = std::unique_ptr<GlintorInstance, InstanceDeleter>;

Instance make(int32_t effect) { return Instance(Glintor_NewInstance(effect)); }

// Every pixel and channel of this picture differs, so any misplaced pixel shows.
unsigned char sample(int x, int y, int c) { return static_cast<unsigned char>(x * 31 + y * 7 + c * 50 + 3); }

Picture asymmetric(int w, int h) {
  Picture p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) p[(y * w + x) * 4 + c] = sample(x, y, c);
  return p;
}

unsigned char at(const Picture& p, int w, int x, int y, int c) { return p[(y * w + x) * 4 + c]; }

struct FlipCase {
  int32_t effect;
  bool mirror;
  bool flip;
};

void PrintTo(const FlipCase& k, std::ostream* os) { *os << k.effect; }

class FlipEffects : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlipEffects, MovesEveryPixelToItsMirroredPlace) {
  const FlipCase k = GetParam();
  // An odd size has a middle column and row that must stay put, an even one has none; with width 1
  // mirroring changes nothing and only the rows can move.
  for (auto [w, h] : {std::pair{5, 3}, std::pair{4, 4}, std::pair{1, 2}}) {
    Picture p = asymmetric(w, h);
    Instance instance = make(k.effect);
    ASSERT_TRUE(instance);
    ASSERT_EQ(Glintor_Proc(instance.get(), p.data(), w, h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          // The expected value comes from where the pixel was: with w = 5 and mirror set, x = 1
          // now holds what stood at 5 - 1 - 1 = 3.
          const int sx = k.mirror ? w - 1 - x : x;
          const int sy = k.flip ? h - 1 - y : y;
          ASSERT_EQ(at(p, w, x, y, c), sample(sx, sy, c)) << w << "x" << h << " at " << x << "," << y;
        }
  }
}

// The effect number alone names each case, so a number listed twice would give two tests the same
// name, which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(Glintor, FlipEffects,
                         ::testing::Values(FlipCase{1014, true, false}, FlipCase{1015, false, true},
                                           FlipCase{1016, true, true}),
                         [](const auto& info) { return std::to_string(info.param.effect); });

TEST(GlintorBlur, SpreadsOnePixelOverItsSquareAndKeepsAlpha) {
  const int w = 6, h = 5;
  Picture p(w * h * 4, 0);
  for (int i = 0; i < w * h; ++i) p[i * 4 + 3] = static_cast<unsigned char>(i);  // alpha varies
  auto set = [&](int x, int y) { p[(y * w + x) * 4 + 0] = p[(y * w + x) * 4 + 1] = p[(y * w + x) * 4 + 2] = 255; };
  set(3, 2);  // inside
  set(0, 0);  // corner: the edge pixel repeats past the border
  Instance blur = make(1017);
  const int32_t level = 1;
  ASSERT_EQ(Glintor_SetEffectArgs(blur.get(), &level), 0);
  ASSERT_EQ(Glintor_Proc(blur.get(), p.data(), w, h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The squares of the two white pixels do not meet (columns 0 to 1 and 2 to 4), so no pixel
      // sums both. Results round to nearest: 170 / 3 = 56.67 gives 57, 85 / 3 = 28.33 gives 28.
      int expected = 0;
      if (x >= 2 && x <= 4 && y >= 1 && y <= 3) expected = 28;  // 255 / 3 = 85, then 85 / 3
      if (x == 0 && y == 0) expected = 113;                     // (170 + 170 + 0) / 3
      if ((x == 1 && y == 0) || (x == 0 && y == 1)) expected = 57;  // (170 + 0 + 0) / 3, (85 + 85 + 0) / 3
      if (x == 1 && y == 1) expected = 28;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(at(p, w, x, y, c), expected) << x << "," << y;
      EXPECT_EQ(at(p, w, x, y, 3), y * w + x);
    }
}

TEST(GlintorBlur, LevelZeroAndUniformPicturesStayUnchanged) {
  const int w = 7, h = 3;
  Instance blur = make(1017);
  Picture p = asymmetric(w, h);
  const Picture original = p;
  ASSERT_EQ(Glintor_Proc(blur.get(), p.data(), w, h), 0);  // no arguments yet: level 0
  EXPECT_EQ(p, original);
  const int32_t zero = 0;
  Glintor_SetEffectArgs(blur.get(), &zero);
  Glintor_Proc(blur.get(), p.data(), w, h);
  EXPECT_EQ(p, original);

  // The mean of equal values is that value, so even a wide radius must bring 77 back exactly; a
  // wrong divisor or border pixels counted as 0 would shift it.
  Picture flat(w * h * 4, 77);
  const Picture flat_original = flat;
  const int32_t big = 1000;  // radius capped, and far larger than the picture
  Glintor_SetEffectArgs(blur.get(), &big);
  ASSERT_EQ(Glintor_Proc(blur.get(), flat.data(), w, h), 0);
  EXPECT_EQ(flat, flat_original);
}

TEST(GlintorAdjust, ZeroArgumentsAreTheIdentity) {
  const int w = 9, h = 4;
  Picture p = asymmetric(w, h);
  const Picture original = p;
  Instance adjust = make(1040);
  const int32_t zeros[3] = {0, 0, 0};
  ASSERT_EQ(Glintor_SetEffectArgs(adjust.get(), zeros), 0);
  ASSERT_EQ(Glintor_Proc(adjust.get(), p.data(), w, h), 0);
  EXPECT_EQ(p, original);
}

// The arguments are brightness, contrast and saturation in percent. Pixels are blue, green, red,
// alpha, and alpha must come back as it went in.
struct AdjustCase {
  int32_t args[3];
  unsigned char in[4];
  unsigned char out[4];
};

void PrintTo(const AdjustCase& k, std::ostream* os) {
  *os << "{" << k.args[0] << ", " << k.args[1] << ", " << k.args[2] << "}";
}

class AdjustEffect : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustEffect, GivesTheDocumentedPixel) {
  const AdjustCase& k = GetParam();
  // Two equal pixels, so the step from one to the next is checked as well.
  Picture p = {k.in[0], k.in[1], k.in[2], k.in[3], k.in[0], k.in[1], k.in[2], k.in[3]};
  Instance adjust = make(1040);
  int32_t block[3] = {k.args[0], k.args[1], k.args[2]};
  ASSERT_EQ(Glintor_SetEffectArgs(adjust.get(), block), 0);
  block[0] = block[1] = block[2] = 0;  // the block is copied when set
  ASSERT_EQ(Glintor_Proc(adjust.get(), p.data(), 2, 1), 0);
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(p[i * 4 + c], k.out[c]) << "channel " << c;
}

// Brightness 20 adds 20% of 255 = 51: 100 gives 151 and 250 stops at 255. Contrast 100 doubles the
// distance from 128, so 100 gives 128 - 56 = 72. Saturation -100 leaves only the luma, for pure
// red 0.299 * 255 = 76.2, so 76.
INSTANTIATE_TEST_SUITE_P(
    Glintor, AdjustEffect,
    ::testing::Values(AdjustCase{{20, 0, 0}, {100, 10, 250, 9}, {151, 61, 255, 9}},     // brightness
                      AdjustCase{{100, 0, 0}, {0, 0, 0, 1}, {255, 255, 255, 1}},        // full brightness
                      AdjustCase{{0, -100, 0}, {0, 200, 255, 2}, {128, 128, 128, 2}},   // no contrast
                      AdjustCase{{0, 100, 0}, {100, 128, 200, 3}, {72, 128, 255, 3}},   // double contrast
                      AdjustCase{{0, 0, -100}, {0, 0, 255, 4}, {76, 76, 76, 4}},        // grey: luma of red
                      AdjustCase{{0, 0, 500}, {100, 100, 100, 5}, {100, 100, 100, 5}},  // grey keeps its value
                      AdjustCase{{-300, 0, 0}, {200, 255, 254, 6}, {0, 0, 0, 6}}),     // clamped to -100
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(GlintorInstances, UnknownNumbersGiveNoInstanceAndNullIsHarmless) {
  // Includes the direct neighbours of the accepted numbers, 1014 to 1017 and 1040.
  for (int32_t effect : {0, -1, 1013, 1018, 1039, 1041, 2000})
    EXPECT_EQ(Glintor_NewInstance(effect), nullptr) << effect;
  unsigned char px[4] = {1, 2, 3, 4};
  const int32_t level = 3;
  EXPECT_EQ(Glintor_SetEffectArgs(nullptr, &level), -1);
  EXPECT_EQ(Glintor_Proc(nullptr, px, 1, 1), -1);
  Glintor_Destory(nullptr);
  EXPECT_EQ(px[0], 1);

  Instance mirror = make(1014);
  EXPECT_EQ(Glintor_Proc(mirror.get(), nullptr, 1, 1), -1);
  EXPECT_EQ(Glintor_Proc(mirror.get(), px, 0, 1), -1);
  EXPECT_EQ(Glintor_Proc(mirror.get(), px, 1, -1), -1);
  EXPECT_EQ(Glintor_SetEffectArgs(mirror.get(), &level), 0);  // flips take no arguments
}

}  // namespace
