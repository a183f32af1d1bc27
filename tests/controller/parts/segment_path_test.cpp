/*
 * Checks how make_segment_path puts "_" and a segment number into a UTF-16 path, and that it
 * refuses results too long for the output.
 */
#include <gtest/gtest.h>

#include "segment_path.h"

using namespace kestrova;

// Only a dot inside the last path component counts, and a leading one, as in ".hidden", starts no
// extension; without an extension the number goes at the end.
TEST(SegmentPath, NumberGoesBeforeTheFileNamesLastDot) {
  struct Case {
    std::u16string base;
    int32_t number;
    std::u16string expected;
  } cases[] = {
      {u"/video/movie.mp4", 3, u"/video/movie_3.mp4"},
      {u"movie.final.mp4", 3, u"movie.final_3.mp4"},
      {u"out.mp4", 0, u"out_0.mp4"},
      {u"/dir.with.dots/movie", 12, u"/dir.with.dots/movie_12"},
      {u"/videos/.hidden", 1, u"/videos/.hidden_1"},
      {u"noext", 2, u"noext_2"},
  };
  for (const auto& c : cases) {
    char16_t out[256];
    ASSERT_TRUE(make_segment_path(out, 256, c.base.c_str(), c.base.size() + 1, c.number));
    EXPECT_EQ(std::u16string(out), c.expected);
  }
}

TEST(SegmentPath, RefusesNamesThatDoNotFitTheField) {
  std::u16string base(249, u'a');
  base += u".mp4";  // 253 characters: "_12345" makes 259, "_1" makes 255
  char16_t out[256] = {u'x', 0};
  EXPECT_FALSE(make_segment_path(out, 256, base.c_str(), base.size() + 1, 12345));
  EXPECT_EQ(out[0], u'x');
  // 255 characters and the terminator fill the 256 units exactly.
  EXPECT_TRUE(make_segment_path(out, 256, base.c_str(), base.size() + 1, 1));
  // A base without terminator is read only up to its capacity.
  char16_t unterminated[4] = {u'a', u'.', u'b', u'c'};
  ASSERT_TRUE(make_segment_path(out, 256, unterminated, 4, 5));
  EXPECT_EQ(std::u16string(out), u"a_5.bc");
}
