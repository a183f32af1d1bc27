// Pure helpers of the decoder: display size, deinterlacing, the thumbnail's
// BMP header and the command-line handle check. No FFmpeg state, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarnu {

// Largest picture side the decoder produces; a computed display size beyond
// it falls back to the decoder's own size.
constexpr int MAX_PICTURE_SIDE = 16384;

struct PictureSize {
  int width;
  int height;
};

// Display size from the decoder's size and sample aspect ratio: only one side
// is enlarged, and that side is rounded down to even. Computed in 64 bits.
PictureSize display_size(int width, int height, int sar_num, int sar_den);

// The decoder's 5-tap vertical deinterlacer over one 8-bit plane: even rows
// are copied, odd rows are rebuilt from their neighbours.
void deinterlace_plane(const uint8_t* src, int src_step, uint8_t* dst, int dst_step, int width,
                       int height);

// Whether deinterlace_picture handles this FFmpeg pixel format and size
// (8-bit planar YUV or gray, both sides multiples of 4).
bool can_deinterlace(int pixel_format, int width, int height);

// Deinterlaces every plane of a picture into `storage`; `dst` and
// `dst_step` then describe the copy. False (nothing written) when the format
// or size is refused.
bool deinterlace_picture(const uint8_t* const src[4], const int src_step[4], int pixel_format,
                         int width, int height, std::vector<uint8_t>& storage, uint8_t* dst[4],
                         int dst_step[4]);

// The 54-byte header of a 32-bit top-down BMP of width x height pixels.
std::array<uint8_t, 54> bmp_header(int width, int height);

// Length of a text field's content: up to its NUL, at most `limit` bytes.
size_t bounded_length(const char* text, size_t limit);

// The control block's handle from the command line: decimal digits only,
// fitting a positive 32-bit int.
bool parse_handle_argument(const char* text, int32_t* handle);

}  // namespace zarnu
