// Still-picture decoding and the stretched draw.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "test_support.h"
#include "ui/still_picture.h"

using namespace kplat;

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
Rgb quadrant(int x, int y, int size) {
  bool right = x >= size / 2, bottom = y >= size / 2;
  if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
  return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

void put16(std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }

// A 24-bit bottom-up BMP written by hand.
void write_bmp(const std::string& path, int size) {
  std::ofstream f(path, std::ios::binary);
  int row = (size * 3 + 3) & ~3;
  f.write("BM", 2);
  put32(f, 54 + row * size);
  put32(f, 0);
  put32(f, 54);
  put32(f, 40);
  put32(f, size);
  put32(f, size);
  put16(f, 1);
  put16(f, 24);
  for (int i = 0; i < 6; ++i) put32(f, 0);
  for (int y = size - 1; y >= 0; --y) {
    std::string bytes;
    for (int x = 0; x < size; ++x) {
      Rgb c = quadrant(x, y, size);
      bytes += static_cast<char>(c.b);
      bytes += static_cast<char>(c.g);
      bytes += static_cast<char>(c.r);
    }
    bytes.resize(row, '\0');
    f.write(bytes.data(), row);
  }
}

bool convert(const std::string& from, const std::string& to) {
  std::string command = "ffmpeg -nostdin -v error -y -i '" + from + "' '" + to + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace

class StillPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(still_picture_startup()); }
  kestrova_test::TempDir dir_;
};

TEST_F(StillPictureTest, DecodesGeneratedFilesOfEachKind) {
  constexpr int kSize = 16;
  std::string bmp = dir_.file("source.bmp");
  write_bmp(bmp, kSize);
  struct Case {
    std::string name;
    int tolerance;
  } cases[] = {{"source.bmp", 0}, {"p.png", 0}, {"p.jpg", 40}, {"p.gif", 40}};
  for (const auto& c : cases) {
    std::string path = dir_.file(c.name);
    if (c.name != "source.bmp") {
      ASSERT_TRUE(convert(bmp, path)) << c.name;
    }
    StillPicture picture;
    ASSERT_TRUE(decode_still_picture(path, &picture)) << c.name;
    ASSERT_EQ(picture.width, kSize) << c.name;
    ASSERT_EQ(picture.height, kSize) << c.name;
    // Sample away from the quadrant borders, where lossy formats blur.
    for (auto [x, y] : {std::pair{3, 3}, {12, 3}, {3, 12}, {12, 12}}) {
      Rgb want = quadrant(x, y, kSize);
      const uint8_t* px = &picture.bgra[(y * kSize + x) * 4];
      EXPECT_NEAR(px[0], want.b, c.tolerance) << c.name << " at " << x << "," << y;
      EXPECT_NEAR(px[1], want.g, c.tolerance) << c.name << " at " << x << "," << y;
      EXPECT_NEAR(px[2], want.r, c.tolerance) << c.name << " at " << x << "," << y;
      EXPECT_EQ(px[3], 255) << c.name;
    }
  }
}

TEST_F(StillPictureTest, MissingOrBrokenFilesFail) {
  StillPicture picture;
  EXPECT_FALSE(decode_still_picture(dir_.file("absent.png"), &picture));
  std::ofstream(dir_.file("broken.png")) << "not a picture at all";
  EXPECT_FALSE(decode_still_picture(dir_.file("broken.png"), &picture));
  std::string bmp = dir_.file("cut.bmp");
  write_bmp(bmp, 16);
  std::string whole = kestrova_test::read_file(bmp);
  std::ofstream(dir_.file("cut.png"), std::ios::binary) << whole.substr(0, 30);
  EXPECT_FALSE(decode_still_picture(dir_.file("cut.png"), &picture));
}

TEST(StillPicture, StartupIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { ok += still_picture_startup() ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
}

TEST(StillPicture, DrawStretchesBilinearOverWholeOutput) {
  StillPicture picture;
  picture.width = 2;
  picture.height = 2;
  // Blue channel 0, 200 / 100, 40; alpha 255 except the last pixel.
  picture.bgra = {0, 1, 2, 255, 200, 1, 2, 255, 100, 1, 2, 255, 40, 1, 2, 128};
  constexpr int kW = 4, kH = 4, kStride = kW * 4 + 8;
  std::vector<uint8_t> out(kStride * kH, 0xEE);
  draw_still_picture(picture, out.data(), kW, kH, kStride);
  auto blue = [&](int x, int y) { return out[y * kStride + x * 4]; };
  EXPECT_EQ(blue(0, 0), 0);
  EXPECT_EQ(blue(3, 0), 200);
  EXPECT_EQ(blue(0, 3), 100);
  EXPECT_EQ(blue(3, 3), 40);
  EXPECT_EQ(blue(1, 0), 50);   // a quarter of the way from 0 to 200
  EXPECT_EQ(blue(1, 1), 59);   // 0.75 * (0.75*0 + 0.25*200) + 0.25 * (0.75*100 + 0.25*40)
  EXPECT_EQ(out[3 * kStride + 3 * 4 + 3], 128) << "the picture's alpha is kept";
  EXPECT_EQ(out[kW * 4], 0xEE) << "row padding is not written";
  // A picture drawn onto a smaller output.
  std::vector<uint8_t> one(4, 0);
  draw_still_picture(picture, one.data(), 1, 1, 4);
  EXPECT_EQ(one[0], 85);  // the average of 0, 200, 100 and 40
}
