// Public interface of the resize library: status codes, the interpolation
// word, the work-buffer size query, the resize of 8-bit four-channel pictures,
// the mirror, the byte copy and the 32-byte aligned allocator.
//
// A resize keeps no state and allocates nothing: all scratch space comes from
// the caller's work buffer, sized once per geometry with
// resize_buffer_size_dispatch. Concurrent resizes need separate buffers.
#pragma once

#include <cstdint>

namespace kresize {

// ---- status -----------------------------------------------------------------
// 0 success, negative errors (nothing was written), positive warnings.
constexpr int32_t STATUS_OK = 0;
constexpr int32_t STATUS_BAD_SIZE = -6;
constexpr int32_t STATUS_NULL_POINTER = -8;
constexpr int32_t STATUS_BAD_AXIS = -21;
constexpr int32_t STATUS_BAD_INTERPOLATION = -22;
constexpr int32_t STATUS_BAD_FACTOR = -23;
constexpr int32_t STATUS_BAD_CHANNELS = -53;
constexpr int32_t STATUS_NOTHING_TO_DO = 1;
constexpr int32_t STATUS_ROI_OUTSIDE = 29;
constexpr int32_t STATUS_CPU_UNSUPPORTED = 36;
constexpr int32_t STATUS_CACHE_UNKNOWN = 37;
constexpr int32_t STATUS_ANTIALIAS_IGNORED = 46;

// ---- interpolation word -------------------------------------------------------
// Kind in the low 29 bits, at most one of the three flag bits above it.
constexpr uint32_t INTERP_KIND_MASK = 0x1fffffffu;
constexpr uint32_t INTERP_NEAREST = 1;
constexpr uint32_t INTERP_LINEAR = 2;
constexpr uint32_t INTERP_CUBIC_LAGRANGE = 4;
constexpr uint32_t INTERP_CUBIC_BSPLINE = 5;
constexpr uint32_t INTERP_CUBIC_CATMULL_ROM = 6;
constexpr uint32_t INTERP_CUBIC_BC = 7;
constexpr uint32_t INTERP_SUPER = 8;
constexpr uint32_t INTERP_LANCZOS3 = 16;
constexpr uint32_t RESIZE_ANTIALIAS = 0x20000000u;
constexpr uint32_t RESIZE_EDGE_COVERAGE = 0x40000000u;
constexpr uint32_t RESIZE_EDGE_BLEND = 0x80000000u;

// A picture region: origin and size in pixels.
struct ResizeRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// ---- entry points ---------------------------------------------------------------
// Each dispatcher runs the build of the processor's level with its arguments
// unchanged; the entries have one build, the vector forms are chosen inside.

// Work-buffer bytes for a resize of these regions, channel count (1, 3, 4)
// and interpolation word, written to *size. STATUS_OK or
// STATUS_ANTIALIAS_IGNORED (size written), or an error (nothing written).
int32_t resize_buffer_size_dispatch(ResizeRect srcRoi, ResizeRect dstRoi, int32_t channelCount,
                                    uint32_t interpolation, int32_t* size);

// Resizes srcRoi of an 8-bit four-channel picture into dstRoi of another.
// A destination pixel (x, y) is centred on source position
// ((x + 0.5 - xShift) / xFactor - 0.5, (y + 0.5 - yShift) / yFactor - 0.5).
// Steps are in bytes and may be negative; pBuffer holds at least the bytes
// that resize_buffer_size_dispatch reports for the same regions, channel
// count 4 and word.
int32_t resize_8u_c4_dispatch(const uint8_t* pSrc, int32_t srcWidth, int32_t srcHeight,
                              int32_t srcStep, ResizeRect srcRoi, uint8_t* pDst, int32_t dstStep,
                              ResizeRect dstRoi, double xFactor, double yFactor, double xShift,
                              double yShift, uint32_t interpolation, uint8_t* pBuffer);

// Copies length bytes between ranges that do not overlap. STATUS_NULL_POINTER,
// STATUS_BAD_SIZE for a length of 0 or less, else STATUS_OK.
int32_t byte_copy_dispatch(const void* src, void* dst, int32_t length);

// Flips an 8-bit picture of four elements per pixel into another picture of
// the same size: axis 0 top to bottom, 1 left to right, 2 both. Elements 0-2
// of each pixel are copied; element 3 of the destination keeps its value.
// Steps in bytes. STATUS_NULL_POINTER; STATUS_BAD_SIZE for a width or height
// of 0 or less, or below 2 along a flipped axis; STATUS_BAD_AXIS; else
// STATUS_OK. (No dispatcher: the baseline is the entry itself.)
int32_t mirror_8u_ac4(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                      int32_t width, int32_t height, int32_t axis);

// 32-byte aligned block of n bytes, or null when n <= 0 or memory runs out.
void* aligned_malloc(int32_t n);
// Frees a block of aligned_malloc; null is ignored.
void aligned_free(void* p);

}  // namespace kresize
