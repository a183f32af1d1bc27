// Scaling a crop rectangle into a target rectangle: placement, untouched
// surroundings, and reads that stay inside the source picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "resize/resize.h"
#include "scale_rect.h"

namespace {

using kestrova::Rect;

std::vector<uint8_t> work_for(const Rect& crop, int32_t dst_w, int32_t dst_h) {
  int32_t size = 0;
  EXPECT_GE(kresize::resize_buffer_size_dispatch({crop.x, crop.y, crop.w, crop.h}, {0, 0, dst_w, dst_h}, 4,
                                                 kresize::INTERP_LINEAR, &size),
            0);
  return std::vector<uint8_t>(static_cast<size_t>(size) + 64);
}

uint8_t* aligned(std::vector<uint8_t>& buffer) {
  auto address = reinterpret_cast<uintptr_t>(buffer.data());
  return buffer.data() + ((32 - address % 32) % 32);
}

TEST(ScaleRect, FillsOnlyTheTargetRectangle) {
  // 4x4 source, every pixel (10, 20, 30, 255); target 8x8, rectangle 2,1 4x6.
  std::vector<uint8_t> src(4 * 4 * 4);
  for (size_t i = 0; i < src.size(); i += 4) src[i] = 10, src[i + 1] = 20, src[i + 2] = 30, src[i + 3] = 255;
  std::vector<uint8_t> dst(8 * 8 * 4, 7);
  const Rect crop{0, 0, 4, 4}, target{2, 1, 4, 6};
  auto work = work_for(crop, 8, 8);
  EXPECT_EQ(kestrova::scale_rect(dst.data(), 8, target, src.data(), 4, 4, crop, aligned(work)), kresize::STATUS_OK);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = &dst[(y * 8 + x) * 4];
      const bool inside = x >= 2 && x < 6 && y >= 1 && y < 7;
      EXPECT_EQ(p[0], inside ? 10 : 7) << x << "," << y;
      EXPECT_EQ(p[2], inside ? 30 : 7) << x << "," << y;
    }
  }
}

TEST(ScaleRect, CropAtThePictureEdgeReadsNothingBeyondIt) {
  // A 6x6 picture inside a larger buffer whose bytes after the picture are
  // 255: a read past the picture's last row or column would show up as a
  // brighter edge.
  constexpr int W = 6, H = 6;
  std::vector<uint8_t> buffer(W * (H + 2) * 4, 255);
  for (int i = 0; i < W * H * 4; ++i) buffer[i] = 40;
  // The bottom-right 2x2, scaled up fourfold.
  const Rect crop{4, 4, 2, 2}, target{0, 0, 8, 8};
  std::vector<uint8_t> dst(8 * 8 * 4, 0);
  auto work = work_for(crop, 8, 8);
  const int32_t status = kestrova::scale_rect(dst.data(), 8, target, buffer.data(), W, H, crop, aligned(work));
  EXPECT_GE(status, 0);
  for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], 40) << "byte " << i;
}

TEST(ScaleRect, RefusesCropsOutsideThePicture) {
  std::vector<uint8_t> src(4 * 4 * 4, 1), dst(4 * 4 * 4, 9), work(1 << 16);
  const Rect target{0, 0, 4, 4};
  for (const Rect crop : {Rect{0, 0, 0, 4}, Rect{-1, 0, 2, 2}, Rect{3, 0, 2, 2}, Rect{0, 3, 4, 2}}) {
    EXPECT_EQ(kestrova::scale_rect(dst.data(), 4, target, src.data(), 4, 4, crop, aligned(work)),
              kresize::STATUS_BAD_SIZE);
  }
  EXPECT_EQ(dst, std::vector<uint8_t>(4 * 4 * 4, 9));
}

TEST(ScaleRect, OnBlackGivesWhatClearingFirstGives) {
  // A picture left with stale bytes from an earlier frame, scaled into on
  // black, must equal a cleared picture scaled into.
  struct Case {
    const char* name;
    Rect target;
    Rect crop;
  };
  const Case cases[] = {
      {"bars left and right", Rect{3, 0, 6, 8}, Rect{0, 0, 4, 4}},
      {"bars above and below", Rect{0, 2, 12, 4}, Rect{0, 0, 4, 4}},
      {"rectangle in a corner", Rect{5, 3, 7, 5}, Rect{1, 1, 3, 2}},
      {"whole picture", Rect{0, 0, 12, 8}, Rect{0, 0, 4, 4}},
      {"refused crop", Rect{2, 2, 4, 4}, Rect{3, 3, 4, 4}},
  };
  std::vector<uint8_t> src(4 * 4 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(40 + i);
  for (const Case& c : cases) {
    auto work = work_for(Rect{0, 0, 4, 4}, 12, 8);
    std::vector<uint8_t> want(12 * 8 * 4, 0), got(12 * 8 * 4, 201);
    kestrova::scale_rect(want.data(), 12, c.target, src.data(), 4, 4, c.crop, aligned(work));
    kestrova::scale_rect_on_black(got.data(), 12, 8, c.target, src.data(), 4, 4, c.crop, aligned(work));
    EXPECT_EQ(got, want) << c.name;
  }
}

}  // namespace
