// The resize entry's checks in their order, the destination window, the
// work-buffer sizes and the kernel table layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../common/picture.h"
#include "resize/kernel_table.h"
#include "resize/resize_internal.h"

namespace kresize_test {
namespace {

using namespace kresize;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call of the entry, valid unless a case changes it.
struct EntryArgs {
  // The defaults enlarge a whole 10 x 10 source by 2 into a 20 x 20 region, which fits the 40 x 40
  // destination made by run_entry. A case therefore needs to set only the fields it is about.
  bool nullSrc = false, nullDst = false, nullBuffer = false;
  int32_t srcWidth = 10, srcHeight = 10;
  ResizeRect srcRoi{0, 0, 10, 10};
  ResizeRect dstRoi{0, 0, 20, 20};
  double xFactor = 2, yFactor = 2, xShift = 0, yShift = 0;
  uint32_t word = INTERP_LINEAR;
};

struct EntryCase {
  std::string name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*change)(EntryArgs&);
  int32_t status;
};

int32_t run_entry(const EntryArgs& a, bool* destinationChanged) {
  // A picture needs at least one pixel in each direction, even for the case with a source width of
  // 0. The entry still gets the unchanged width and height from the arguments.
  Picture src(std::max(a.srcWidth, 1), std::max(a.srcHeight, 1));
  src.fill_random(1);
  Picture dst(40, 40);
  dst.fill_random(2);
  // Kept to compare with the result. The source and destination are filled from different seeds,
  // so that copied source pixels show up as a change.
  const Picture before = dst;
  std::vector<uint8_t> buffer(1 << 16);
  // A null flag replaces just the pointer it names; the step, sizes and regions stay as they were,
  // so the null check is tested by itself.
  int32_t status = resize_8u_c4_dispatch(
      a.nullSrc ? nullptr : src.origin(), a.srcWidth, a.srcHeight, src.step, a.srcRoi,
      a.nullDst ? nullptr : dst.origin(), dst.step, a.dstRoi, a.xFactor, a.yFactor, a.xShift,
      a.yShift, a.word, a.nullBuffer ? nullptr : buffer.data());
  *destinationChanged = !dst.same_pixels(before);
  return status;
}

TEST(ResizeEntry, ChecksInOrder) {
  // Cases with two faults fix the order of the checks: the status must be that of the earlier one.
  // Null pointers come before sizes, sizes before factors, and factors before the interpolation
  // word. Reordering the checks in the entry changes what callers receive for such arguments.
  const std::vector<EntryCase> cases = {
      {"valid", [](EntryArgs&) {}, STATUS_OK},
      {"null source", [](EntryArgs& a) { a.nullSrc = true; }, STATUS_NULL_POINTER},
      {"null destination", [](EntryArgs& a) { a.nullDst = true; }, STATUS_NULL_POINTER},
      {"null buffer before bad size",
       [](EntryArgs& a) { a.nullBuffer = true; a.srcWidth = 0; }, STATUS_NULL_POINTER},
      {"zero width", [](EntryArgs& a) { a.srcWidth = 0; }, STATUS_BAD_SIZE},
      {"negative roi x", [](EntryArgs& a) { a.srcRoi.x = -1; }, STATUS_BAD_SIZE},
      {"empty dst roi", [](EntryArgs& a) { a.dstRoi.height = 0; }, STATUS_BAD_SIZE},
      {"bad size before bad factor",
       [](EntryArgs& a) { a.dstRoi.y = -1; a.xFactor = 0; }, STATUS_BAD_SIZE},
      {"zero factor", [](EntryArgs& a) { a.xFactor = 0; }, STATUS_BAD_FACTOR},
      {"negative factor", [](EntryArgs& a) { a.yFactor = -1; }, STATUS_BAD_FACTOR},
      {"NaN factor", [](EntryArgs& a) { a.xFactor = kNaN; }, STATUS_BAD_FACTOR},
      {"infinite factor", [](EntryArgs& a) { a.yFactor = kInf; }, STATUS_BAD_FACTOR},
      {"bad factor before bad kind",
       [](EntryArgs& a) { a.xFactor = 0; a.word = 3; }, STATUS_BAD_FACTOR},
      {"kind 0", [](EntryArgs& a) { a.word = 0; }, STATUS_BAD_INTERPOLATION},
      {"kind 3", [](EntryArgs& a) { a.word = 3; }, STATUS_BAD_INTERPOLATION},
      {"kind 17", [](EntryArgs& a) { a.word = 17; }, STATUS_BAD_INTERPOLATION},
      {"both edge flags",
       [](EntryArgs& a) { a.word |= RESIZE_EDGE_BLEND | RESIZE_EDGE_COVERAGE; },
       STATUS_BAD_INTERPOLATION},
      {"blend and antialias",
       [](EntryArgs& a) { a.word |= RESIZE_EDGE_BLEND | RESIZE_ANTIALIAS; },
       STATUS_BAD_INTERPOLATION},
      {"coverage and antialias",
       [](EntryArgs& a) { a.word |= RESIZE_EDGE_COVERAGE | RESIZE_ANTIALIAS; },
       STATUS_BAD_INTERPOLATION},
      {"super-sampling enlarging",
       [](EntryArgs& a) { a.word = INTERP_SUPER; a.xFactor = 1.5; a.yFactor = 1; },
       STATUS_BAD_FACTOR},
      {"linear with blend", [](EntryArgs& a) { a.word |= RESIZE_EDGE_BLEND; }, STATUS_OK},
      {"nearest with antialias",
       [](EntryArgs& a) { a.word = INTERP_NEAREST | RESIZE_ANTIALIAS; },
       STATUS_ANTIALIAS_IGNORED},
      {"super-sampling", [](EntryArgs& a) { a.word = INTERP_SUPER; a.xFactor = a.yFactor = 1; },
       STATUS_OK},
      // Every kind, and every interpolating kind with antialiasing.
      {"cubic", [](EntryArgs& a) { a.word = INTERP_CUBIC_BC; }, STATUS_OK},
      {"cubic with antialias",
       [](EntryArgs& a) { a.word = INTERP_CUBIC_LAGRANGE | RESIZE_ANTIALIAS; }, STATUS_OK},
      {"linear with antialias", [](EntryArgs& a) { a.word |= RESIZE_ANTIALIAS; }, STATUS_OK},
      {"Lanczos with antialias",
       [](EntryArgs& a) { a.word = INTERP_LANCZOS3 | RESIZE_ANTIALIAS; }, STATUS_OK},
      {"Lanczos on 5 columns becomes cubic",
       [](EntryArgs& a) { a.word = INTERP_LANCZOS3; a.srcWidth = 5; a.srcRoi.width = 5; },
       STATUS_OK},
      {"Lanczos on 3 columns becomes linear",
       [](EntryArgs& a) { a.word = INTERP_LANCZOS3; a.srcWidth = 3; a.srcRoi.width = 3; },
       STATUS_OK},
      {"cubic on 3 rows becomes linear",
       [](EntryArgs& a) { a.word = INTERP_CUBIC_CATMULL_ROM; a.srcHeight = 3; }, STATUS_OK},
      {"roi at the right edge", [](EntryArgs& a) { a.srcRoi.x = 10; }, STATUS_ROI_OUTSIDE},
      {"roi at the bottom edge", [](EntryArgs& a) { a.srcRoi.y = 12; }, STATUS_ROI_OUTSIDE},
      {"overhanging roi is clipped", [](EntryArgs& a) { a.srcRoi.width = 50; }, STATUS_OK},
      {"dst region right of the mapped region",
       [](EntryArgs& a) { a.dstRoi = {25, 0, 10, 10}; }, STATUS_NOTHING_TO_DO},
      // Shifts and factors without a representable window.
      {"NaN shift", [](EntryArgs& a) { a.xShift = kNaN; }, STATUS_BAD_SIZE},
      {"infinite shift", [](EntryArgs& a) { a.yShift = -kInf; }, STATUS_BAD_SIZE},
      {"window beyond int range", [](EntryArgs& a) { a.xShift = 1e12; }, STATUS_BAD_SIZE},
      {"window below int range", [](EntryArgs& a) { a.yShift = -1e12; }, STATUS_BAD_SIZE},
      {"factor whose inverse overflows",
       [](EntryArgs& a) { a.xFactor = 1e-320; a.xShift = 0.5; }, STATUS_BAD_FACTOR},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh defaults, so the changes of one case do not carry over to the
    // next.
    EntryArgs args;
    c.change(args);
    bool changed = false;
    EXPECT_EQ(run_entry(args, &changed), c.status) << c.name;
    // STATUS_ANTIALIAS_IGNORED is a warning and the picture is still written. Every other status
    // apart from STATUS_OK, including STATUS_NOTHING_TO_DO, must leave the destination as it was.
    if (c.status != STATUS_OK && c.status != STATUS_ANTIALIAS_IGNORED)
      EXPECT_FALSE(changed) << c.name << " wrote the destination";
    else
      EXPECT_TRUE(changed) << c.name;
  }
}

// Uses the same factor and shift for both axes on a 100 x 100 source and returns the setup that
// resize_check_roi fills in. A case therefore describes one axis, and the caller has to look at
// the status before it uses the setup.
ResizeSetup check(ResizeRect s, ResizeRect d, double f, double shift, uint32_t word,
                  int32_t* status) {
  // One byte serves as source, destination and work buffer, because the check needs pointers that
  // are not null but is not meant to touch pixels.
  static uint8_t any[1];
  ResizeSetup setup{};
  *status = resize_check_roi(any, 100, 100, s, any, d, f, f, shift, shift, word, any, &setup);
  return setup;
}

TEST(ResizeEntry, WindowRounding) {
  struct Case {
    double factor, shift;
    ResizeRect src, dst;
    uint32_t word;
    int32_t x, width;
  };
  // The window runs from src.x * factor + shift to (src.x + src.width) * factor + shift. For x 5,
  // width 7 and factor 0.5 that is 2.5 to 6: columns 2 to 5 without a flag, 3 to 5 with one. With
  // shift 2.9999999999 the edges are a hair below 3 and 8 and must count as 3 and 8, since plain
  // rounding down would lose a column and give width 4.
  const Case cases[] = {
      // windowRight 3.5: a right edge at .5 rounds up without an edge flag.
      {0.5, 0, {0, 0, 7, 7}, {0, 0, 10, 10}, INTERP_LINEAR, 0, 4},
      {0.5, 0, {0, 0, 7, 7}, {0, 0, 10, 10}, INTERP_LINEAR | RESIZE_EDGE_BLEND, 0, 3},
      {0.5, 0, {0, 0, 7, 7}, {0, 0, 10, 10}, INTERP_LINEAR | RESIZE_EDGE_COVERAGE, 0, 3},
      // windowLeft 2.5 rounds down without a flag, up with one.
      {0.5, 0, {5, 5, 7, 7}, {0, 0, 10, 10}, INTERP_LINEAR, 2, 4},
      {0.5, 0, {5, 5, 7, 7}, {0, 0, 10, 10}, INTERP_LINEAR | RESIZE_EDGE_BLEND, 3, 3},
      // windowLeft 2.25 and windowRight 7.9999999999.
      {1, 2.25, {0, 0, 5, 5}, {0, 0, 20, 20}, INTERP_LINEAR | RESIZE_EDGE_BLEND, 3, 4},
      {1, 2.9999999999, {0, 0, 5, 5}, {0, 0, 20, 20}, INTERP_LINEAR | RESIZE_EDGE_BLEND, 3, 5},
      // Clipped to the destination region.
      {3, 0, {0, 0, 10, 10}, {4, 4, 5, 5}, INTERP_LINEAR, 4, 5},
  };
  for (const auto& c : cases) {
    int32_t status;
    ResizeSetup s = check(c.src, c.dst, c.factor, c.shift, c.word, &status);
    ASSERT_EQ(status, STATUS_OK);
    // Only x is compared: the regions are square and both axes share factor and shift, so y would
    // repeat the same numbers.
    EXPECT_EQ(s.dstX, c.x) << c.factor << " " << c.shift << " " << c.word;
    EXPECT_EQ(s.dstWidth, c.width) << c.factor << " " << c.shift << " " << c.word;
  }
  int32_t status;
  // The inverse mapping is source = destination * 0.25 - 0.125: the scale is 1 / 4 and the offset
  // is -0.5 * 0.25. The right edge is 10 * 4 + 0.5 = 40.5 and is kept unrounded in the setup.
  ResizeSetup s = check({0, 0, 10, 10}, {0, 0, 50, 50}, 4, 0.5, INTERP_LINEAR, &status);
  EXPECT_DOUBLE_EQ(s.xScaleInv, 0.25);
  EXPECT_DOUBLE_EQ(s.xOffsetInv, -0.125);
  EXPECT_DOUBLE_EQ(s.windowRight, 40.5);
  EXPECT_EQ(s.kind, int32_t(INTERP_LINEAR));
  EXPECT_EQ(s.areaFactor, 0);
}

TEST(ResizeBufferSize, WorkedNumbers) {
  struct Case {
    const char* name;
    ResizeRect src, dst;
    int32_t channels;
    uint32_t word;
    int32_t status, size;
  };
  // Widths and heights are rounded up to 16 before they are multiplied. For nearest, 17 becomes 32
  // and 3 becomes 16, so the size is 4 * 48 + 16 = 208. In the antialiased reduction 10 * 300 =
  // 3000 becomes 3008, and 3008 * 8 = 24064. The 2000000000-column case has a valid width, but its
  // byte count does not fit in int32.
  const Case cases[] = {
      {"linear 640x480", {0, 0, 320, 240}, {0, 0, 640, 480}, 4, INTERP_LINEAR, STATUS_OK, 30608},
      {"edge flag keeps the size", {0, 0, 320, 240}, {0, 0, 640, 480}, 4,
       INTERP_LINEAR | RESIZE_EDGE_BLEND, STATUS_OK, 30608},
      {"super-sampling ignores the destination", {0, 0, 100, 50}, {0, 0, 7, 7}, 4, INTERP_SUPER,
       STATUS_OK, 3600},
      {"nearest", {0, 0, 9, 9}, {0, 0, 17, 3}, 1, INTERP_NEAREST, STATUS_OK, 4 * (32 + 16) + 16},
      {"nearest antialiased", {0, 0, 9, 9}, {0, 0, 17, 3}, 1, INTERP_NEAREST | RESIZE_ANTIALIAS,
       STATUS_ANTIALIAS_IGNORED, 4 * (32 + 16) + 16},
      {"super antialiased", {0, 0, 100, 50}, {0, 0, 7, 7}, 4, INTERP_SUPER | RESIZE_ANTIALIAS,
       STATUS_ANTIALIAS_IGNORED, 3600},
      // 1000 -> 300 columns: U = 4, column term align16(10 x 300) x 8 = 24064.
      {"antialiased linear reduction", {0, 0, 1000, 10}, {0, 0, 300, 10}, 1,
       INTERP_LINEAR | RESIZE_ANTIALIAS, STATUS_OK, 24064 + 1216 + 24064 + 384 + 16},
      {"cubic", {0, 0, 10, 10}, {0, 0, 16, 16}, 3, INTERP_CUBIC_BSPLINE, STATUS_OK,
       4 * (16 + 16) + 4 * (32 + 32 + 160 + 160 + 256 * 3) + 16},
      {"Lanczos", {0, 0, 10, 10}, {0, 0, 16, 16}, 1, INTERP_LANCZOS3, STATUS_OK,
       4 * (16 + 16) + 4 * (32 + 32 + 256 + 256 + 256) + 16},
      {"channel count before the word", {0, 0, 10, 10}, {0, 0, 10, 10}, 2, 99,
       STATUS_BAD_CHANNELS, -1},
      {"size before channel count", {0, 0, 0, 10}, {0, 0, 10, 10}, 2, INTERP_LINEAR,
       STATUS_BAD_SIZE, -1},
      {"two flags", {0, 0, 10, 10}, {0, 0, 10, 10}, 4,
       INTERP_LINEAR | RESIZE_EDGE_BLEND | RESIZE_EDGE_COVERAGE, STATUS_BAD_INTERPOLATION, -1},
      {"beyond int32", {0, 0, 10, 10}, {0, 0, 2000000000, 10}, 4, INTERP_LINEAR,
       STATUS_BAD_SIZE, -1},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that the failing cases, which expect -1, show that an error leaves the
    // caller's size untouched. The antialias warning still has to deliver a size.
    int32_t size = -1;
    EXPECT_EQ(resize_buffer_size_dispatch(c.src, c.dst, c.channels, c.word, &size), c.status)
        << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
  EXPECT_EQ(resize_buffer_size_dispatch({0, 0, 1, 1}, {0, 0, 1, 1}, 4, INTERP_LINEAR, nullptr),
            STATUS_NULL_POINTER);
}

TEST(KernelTable, FamiliesSitInTheirSlots) {
  // An ASSERT, so that a table of another size ends the test before the loops below index into it.
  ASSERT_EQ(KERNEL_TABLE_SIZE, 65);
  // The slots are fixed ranges: 0 to 14 nearest, 23 to 30 linear, 33 to 48 cubic. Slots 15 to 22,
  // 31, 32 and those from 49 on are not checked here.
  for (int32_t s = 0; s <= 14; ++s) EXPECT_EQ(kernel_table[s].family, KernelFamily::Nearest) << s;
  for (int32_t s = 23; s <= 30; ++s) EXPECT_EQ(kernel_table[s].family, KernelFamily::Linear) << s;
  for (int32_t s = 33; s <= 48; ++s) EXPECT_EQ(kernel_table[s].family, KernelFamily::Cubic) << s;
  // Comparing addresses pins single kernels to their slots, which a family check would miss if two
  // entries of one family changed places. Each pointer is read through the member that belongs to
  // the family checked above.
  EXPECT_EQ(kernel_table[39].cubic, &resize_row_cubic_8u_cn);
  EXPECT_EQ(kernel_table[46].cubic, &resize_row_cubic_16s_c1);
  EXPECT_EQ(kernel_table[47].cubic, &resize_row_cubic_64f_c1);
  EXPECT_EQ(kernel_table[8].nearest, &resize_row_nearest_8_c4);
  EXPECT_EQ(kernel_table[11].nearest, &resize_row_nearest_16_c4);  // 16s shares the 16-bit kernel
  EXPECT_EQ(kernel_table[23].linear, &resize_row_linear_8u_cn);
  EXPECT_EQ(kernel_table[30].linear, &resize_row_linear_16s_c1);
}

}  // namespace
}  // namespace kresize_test
