/*
 * Each function works from its arguments alone and keeps nothing between calls. Deinterlacing runs
 * through three of them: deinterlace_picture asks can_deinterlace, lays the planes end to end in
 * the caller's buffer and has deinterlace_plane filter each one. The others stand apart: size
 * scaling by pixel shape, header bytes and the reading of short strings.
 */
#include "picture_tools.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace zarnu {

PictureSize display_size(int width, int height, int sar_num, int sar_den) {
  const PictureSize plain{width, height};
  if (sar_num <= 0 || sar_den <= 0 || sar_num == sar_den || width <= 0 || height <= 0) return plain;
  const int64_t w2 = (int64_t{width} * sar_num / sar_den) & ~int64_t{1};
  if (w2 >= width) {
    if (w2 > MAX_PICTURE_SIDE) return plain;
    return {static_cast<int>(w2), height};
  }
  // Narrow pixels keep the width and raise the height instead: 720x480 at 8:9 gives a w2 of 640,
  // below 720, so h2 is 480 * 9 / 8 = 540.
  const int64_t h2 = (int64_t{height} * sar_den / sar_num) & ~int64_t{1};
  if (h2 <= 0 || h2 > MAX_PICTURE_SIDE) return plain;
  return {width, static_cast<int>(h2)};
}

void deinterlace_plane(const uint8_t* src, int src_step, uint8_t* dst, int dst_step, int width,
                       int height) {
  // Clamping repeats the edge rows, so no row outside the plane is read: at height 4, row 3 stands
  // in for both rows below it.
  auto row = [&](int r) { return src + static_cast<ptrdiff_t>(std::clamp(r, 0, height - 1)) * src_step; };
  for (int r = 0; r < height; ++r) {
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_step;
    if ((r & 1) == 0) {
      std::memcpy(out, row(r), static_cast<size_t>(width));
      continue;
    }
    const uint8_t* m3 = row(r - 3);
    const uint8_t* m1 = row(r - 1);
    const uint8_t* c0 = row(r);
    const uint8_t* p1 = row(r + 1);
    const uint8_t* p2 = row(r + 2);
    for (int x = 0; x < width; ++x) {
      const int sum = -m3[x] + 4 * m1[x] + 2 * c0[x] + 4 * p1[x] - p2[x];
      // The weights add up to 8, hence the shift by 3, and the 4 rounds: a flat 100 gives 804 >> 3
      // = 100. Sharp edges can overshoot either end of the range, so the result is clamped.
      out[x] = static_cast<uint8_t>(std::clamp((sum + 4) >> 3, 0, 255));
    }
  }
}

bool can_deinterlace(int pixel_format, int width, int height) {
  switch (pixel_format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_GRAY8:
      break;
    default:
      return false;
  }
  // Multiples of 4 let the chroma shifts divide exactly, even for the quarter width of 4:1:1: 720
  // becomes 180.
  return width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0 &&
         width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE;
}

bool deinterlace_picture(const uint8_t* const src[4], const int src_step[4], int pixel_format,
                         int width, int height, std::vector<uint8_t>& storage, uint8_t* dst[4],
                         int dst_step[4]) {
  if (!can_deinterlace(pixel_format, width, height)) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixel_format));
  const int planes = desc->nb_components == 1 ? 1 : 3;
  int plane_w[3], plane_h[3];
  size_t total = 0;
  for (int p = 0; p < planes; ++p) {
    plane_w[p] = p == 0 ? width : width >> desc->log2_chroma_w;
    plane_h[p] = p == 0 ? height : height >> desc->log2_chroma_h;
    total += static_cast<size_t>(plane_w[p]) * plane_h[p];
  }
  // Every byte is written below: no clearing.
  storage.resize(total);
  size_t offset = 0;
  for (int p = 0; p < 4; ++p) {
    dst[p] = nullptr;
    dst_step[p] = 0;
  }
  for (int p = 0; p < planes; ++p) {
    // Taken after the resize, which may move the buffer; the pointer holds until storage is
    // resized again or destroyed.
    dst[p] = storage.data() + offset;
    dst_step[p] = plane_w[p];
    deinterlace_plane(src[p], src_step[p], dst[p], dst_step[p], plane_w[p], plane_h[p]);
    offset += static_cast<size_t>(plane_w[p]) * plane_h[p];
  }
  return true;
}

std::array<uint8_t, 54> bmp_header(int width, int height) {
  std::array<uint8_t, 54> h{};
  auto put16 = [&](int at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Four-byte pixels need no row padding, and at the largest side the size still fits: 16384 *
  // 16384 * 4 is 2^30.
  const uint32_t image = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u;
  h[0] = 'B';
  h[1] = 'M';
  put32(2, image + 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(-height));
  put16(26, 1);
  put16(28, 32);
  put32(34, image);
  return h;
}

size_t bounded_length(const char* text, size_t limit) {
  const void* end = std::memchr(text, 0, limit);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

bool parse_handle_argument(const char* text, int32_t* handle) {
  if (!text || !*text) return false;
  int64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checking after each digit keeps value small enough that the next multiplication cannot
    // overflow; 2147483648 is refused at its last digit.
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  *handle = static_cast<int32_t>(value);
  return true;
}

}  // namespace zarnu
