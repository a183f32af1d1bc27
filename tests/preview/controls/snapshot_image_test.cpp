// Snapshot regions, the host's byte order and the exact BMP bytes.
#include "snapshot_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "test_support.h"

namespace kestrova {
namespace {

// For a refused row, expected stays empty and is not compared: the loop moves on once the return
// value has matched ok.
struct RegionCase {
  int32_t x, y, w, h;
  bool ok;
  SnapshotRegion expected;
};

// Each row is tried against a 1280 x 720 picture. A region may end exactly on the edge but not
// beyond it: x 1179 with width 101 ends at 1280 and is accepted, while 1180 with the same width
// ends at 1281 and is refused, not trimmed.
TEST(SnapshotRegion, TheCropAtItsOwnSizeAndRefusals) {
  const RegionCase cases[] = {
      {10, 10, 101, 51, true, {10, 10, 101, 51}},  // odd sizes kept
      {0, 0, 1280, 720, true, {0, 0, 1280, 720}},  // whole picture
      {0, 0, 1279, 719, true, {0, 0, 1279, 719}},
      {1178, 668, 102, 52, true, {1178, 668, 102, 52}},
      {1179, 669, 101, 51, true, {1179, 669, 101, 51}},  // reaching the last column and row
      {5, 7, 1, 1, true, {5, 7, 1, 1}},                  // a single pixel
      {1279, 719, 1, 1, true, {1279, 719, 1, 1}},
      {0, 0, 1, 100, true, {0, 0, 1, 100}},
      {1180, 670, 101, 51, false, {}},  // one column and row past the picture
      {1200, 0, 100, 720, false, {}},   // reaches past the right edge
      {0, 700, 100, 30, false, {}},     // past the bottom
      {-2, 0, 100, 100, false, {}},
      {0, 0, 0, 0, false, {}},
      {0, 0, 10, -1, false, {}},
  };
  for (const RegionCase& c : cases) {
    SnapshotRegion r;
    ASSERT_EQ(snapshot_region(c.x, c.y, c.w, c.h, 1280, 720, &r), c.ok) << c.x << "," << c.y << "," << c.w;
    if (!c.ok) continue;
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
  SnapshotRegion r;
  EXPECT_FALSE(snapshot_region(0, 0, 0, 0, 0, 0, &r));  // no picture
}

TEST(SnapshotRegion, CopyTakesTheRowsOfTheRegionAndSwapGivesRgba) {
  // Six pixels by four rows at 4 bytes each make 96 bytes, and each byte holds its own index, so a
  // copied value tells which source offset it came from.
  std::vector<uint8_t> picture(6 * 4 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> buffer(16);
  uint8_t* copy = buffer.data();
  // A source row is 6 * 4 = 24 bytes, so row 1, pixel 2 starts at 24 + 8 = 32 and the next row's
  // part at 56. The two 8-byte pieces land back to back, filling the 16-byte buffer without gaps.
  copy_snapshot_region(picture.data(), 6, {2, 1, 2, 2}, copy);
  const uint8_t expected[] = {/* row 1, pixels 2..3 */ 32, 33, 34, 35, 36, 37, 38, 39,
                              /* row 2 */ 56, 57, 58, 59, 60, 61, 62, 63};
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 16), std::vector<uint8_t>(expected, expected + 16));
  // The swap works in place on bytes 0 and 2 of each pixel; green and the fourth byte keep their
  // positions, so 32, 33, 34, 35 becomes 34, 33, 32, 35.
  swap_red_blue(copy, 2, 2);
  const uint8_t swapped[] = {34, 33, 32, 35, 38, 37, 36, 39, 58, 57, 56, 59, 62, 61, 60, 63};
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 16), std::vector<uint8_t>(swapped, swapped + 16));
}

TEST(SnapshotBmp, HeaderBytes) {
  const auto h = bmp_header(3, 2);
  // Fields are little-endian. The file size 78 is the 54 header bytes plus 3 * 2 * 4 = 24 pixel
  // bytes, and 54 is also the offset of the pixels. The height is stored as -2 (FE FF FF FF),
  // which in a BMP means the first row is the top one.
  const uint8_t expected[54] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                40,  0,   0,  0, 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0,
                                32,  0,   0,  0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0,
                                0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), std::vector<uint8_t>(expected, expected + 54));
}

TEST(SnapshotBmp, FileIsHeaderThenTopDownRows) {
  kestrova_test::TempDir dir;
  std::vector<uint8_t> pixels(3 * 2 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(200 + i);
  const std::string path = dir.file("snap.bmp");
  ASSERT_TRUE(write_bmp_file(path, pixels.data(), 3, 2));
  const std::string bytes = kestrova_test::read_file(path);
  // At 32 bits per pixel a row is already a multiple of 4 bytes, so no row padding adds to the 24
  // pixel bytes.
  ASSERT_EQ(bytes.size(), 54u + 24u);
  const auto header = bmp_header(3, 2);
  EXPECT_EQ(bytes.substr(0, 54), std::string(header.begin(), header.end()));
  EXPECT_EQ(bytes.substr(54), std::string(pixels.begin(), pixels.end()));
  // Nothing else was left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SnapshotBmp, ReplacesALinkInsteadOfWritingThroughIt) {
  kestrova_test::TempDir dir;
  const std::string victim = dir.file("victim");
  { FILE* f = std::fopen(victim.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
  const std::string path = dir.file("snap.bmp");
  std::filesystem::create_symlink(victim, path);
  std::vector<uint8_t> pixels(2 * 2 * 4, 7);
  ASSERT_TRUE(write_bmp_file(path, pixels.data(), 2, 2));
  // The link's target must keep its content, while the path itself becomes a regular file holding
  // the 54 + 16 bytes.
  EXPECT_EQ(kestrova_test::read_file(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(kestrova_test::read_file(path).size(), 54u + 16u);
}

TEST(SnapshotBmp, FailedWriteKeepsTheOldFile) {
  kestrova_test::TempDir dir;
  std::vector<uint8_t> pixels(2 * 2 * 4, 7);
  // A folder that does not exist: nothing can be created.
  EXPECT_FALSE(write_bmp_file(dir.file("missing/snap.bmp"), pixels.data(), 2, 2));
  // A path that names a folder: the rename fails, the folder and its content stay.
  const std::string folder = dir.file("taken");
  std::filesystem::create_directory(folder);
  { FILE* f = std::fopen((folder + "/inside").c_str(), "w"); std::fclose(f); }
  EXPECT_FALSE(write_bmp_file(folder, pixels.data(), 2, 2));
  EXPECT_TRUE(std::filesystem::exists(folder + "/inside"));
  // The count covers both failed writes above: the folder is the only entry, so neither left a
  // partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(write_bmp_file("", pixels.data(), 2, 2));
}

TEST(SnapshotPath, StrictConversion) {
  std::string out;
  EXPECT_TRUE(wide_path_to_utf8(u"/tmp/b\u00e9.bmp", &out));
  EXPECT_EQ(out, "/tmp/b\xc3\xa9.bmp");
  // This character takes two UTF-16 units, which must be joined into one four-byte UTF-8 sequence,
  // not converted separately.
  EXPECT_TRUE(wide_path_to_utf8(u"/tmp/\U0001F600.bmp", &out));
  EXPECT_EQ(out, "/tmp/\xf0\x9f\x98\x80.bmp");
  EXPECT_FALSE(wide_path_to_utf8(nullptr, &out));
  EXPECT_FALSE(wide_path_to_utf8(u"", &out));
  const char16_t lone_high[] = {u'/', u'a', 0xD800, u'b', 0};
  const char16_t lone_low[] = {u'/', 0xDC00, 0};
  // Here the terminator directly follows a high surrogate and must not be taken for its second
  // half.
  const char16_t high_at_end[] = {u'/', 0xDBFF, 0};
  EXPECT_FALSE(wide_path_to_utf8(lone_high, &out));
  EXPECT_FALSE(wide_path_to_utf8(lone_low, &out));
  EXPECT_FALSE(wide_path_to_utf8(high_at_end, &out));
}

}  // namespace
}  // namespace kestrova
