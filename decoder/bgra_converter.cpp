/*
 * Turns decoded frames into BGRA pictures of a set output size, rotated by quarter turns where the
 * stream asks for it. The stream's display matrix or rotate tag gives the number of clockwise
 * turns, which set_output stores with the size. Each convert first calls prepare, which keeps one
 * scaler for as long as the frames' size, format and colour tags stay the same. Scaling works on
 * the picture as stored and turning comes last, so the scaler's sides are the output's swapped for
 * odd turns.
 */
#include "bgra_converter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "decoder_state.h"

namespace zarnu {

namespace {

// These formats mean full range by themselves, whatever the frame's range tag says.
bool is_full_range_format(int pixel_format) {
  switch (pixel_format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

// YUV with colour: the pictures a matrix applies to.
bool is_colour_yuv(int pixel_format) {
  // Grey formats fall out by having fewer than three components; an unknown format has no
  // descriptor and counts as no YUV.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixel_format));
  return d && d->nb_components >= 3 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// The nine matrix values stay owned by the stream; null when there are none or the data is too
// short to hold them.
const int32_t* stream_display_matrix(const AVStream* stream) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
  const AVPacketSideData* data = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                         stream->codecpar->nb_coded_side_data,
                                                         AV_PKT_DATA_DISPLAYMATRIX);
  if (!data || data->size < 9 * sizeof(int32_t)) return nullptr;
  return reinterpret_cast<const int32_t*>(data->data);
#else
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return nullptr;
  return reinterpret_cast<const int32_t*>(data);
#endif
}

// The caller owns the scaler returned; null means the sizes or the source format can't be handled.
SwsContext* make_bgra_scaler(int src_width, int src_height, int src_format, const SourceColour& colour,
                             int out_width, int out_height) {
  if (src_width <= 0 || src_height <= 0 || out_width <= 0 || out_height <= 0) return nullptr;
  if (!av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src_format))) return nullptr;
  if (!sws_isSupportedInput(static_cast<AVPixelFormat>(src_format))) return nullptr;
  SwsContext* scaler = sws_getContext(src_width, src_height, static_cast<AVPixelFormat>(src_format), out_width,
                                      out_height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler || !is_colour_yuv(src_format)) return scaler;
  int* inv_table = nullptr;
  int* table = nullptr;
  int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
  // The current settings are read first because the setter takes them all together: only the
  // source's matrix and range change, and the output side is handed back as it was.
  if (sws_getColorspaceDetails(scaler, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                               &saturation) >= 0)
    sws_setColorspaceDetails(scaler, sws_getCoefficients(colour.matrix), colour.full_range ? 1 : 0, table,
                             dst_range, brightness, contrast, saturation);
  return scaler;
}

}  // namespace

SourceColour source_colour(int colorspace, int color_range, int pixel_format, int width, int height) {
  SourceColour c{};
  c.full_range = color_range == AVCOL_RANGE_JPEG || is_full_range_format(pixel_format);
  switch (colorspace) {
    case AVCOL_SPC_BT709:
      c.matrix = SWS_CS_ITU709;
      break;
    case AVCOL_SPC_FCC:
      c.matrix = SWS_CS_FCC;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      c.matrix = SWS_CS_ITU601;
      break;
    case AVCOL_SPC_SMPTE240M:
      c.matrix = SWS_CS_SMPTE240M;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      c.matrix = SWS_CS_BT2020;
      break;
    default:
      // Without a usable tag the size decides: 1280x536 gets BT.709 by its width, 720x576 gets
      // BT.601.
      c.matrix = width >= 1280 || height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
      break;
  }
  return c;
}

// Returns 0 to 3 clockwise quarter turns, or -1 when quarter turns alone can't show the picture as
// the matrix asks.
int display_quarter_turns(const int32_t matrix[9]) {
  // A negative determinant of the 2x2 part: the picture is mirrored.
  const double det = static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3];
  // A determinant of zero, from a matrix that flattens the picture, is refused here too.
  if (!(det > 0)) return -1;
  // The matrix turns counter-clockwise by this angle; shown upright, the
  // picture turns the other way.
  double clockwise = -av_display_rotation_get(matrix);
  if (!std::isfinite(clockwise)) return -1;
  // Brings the angle into 0 to 360: -90 has a floor of -1, so it becomes 270 and then three turns.
  clockwise -= 360 * std::floor(clockwise / 360);
  const double quarters = std::round(clockwise / 90);
  // One degree of slack: 89.5 passes as one turn, 88 is two degrees off and refused.
  if (std::fabs(clockwise - quarters * 90) > 1) return -1;
  // An angle such as 359.6 rounds to four quarters, which the remainder brings back to none.
  return static_cast<int>(quarters) % 4;
}

// A display matrix outranks the rotate tag: even one that can't be followed gives 0 without the
// tag being looked at.
int stream_quarter_turns(const AVStream* stream) {
  if (const int32_t* matrix = stream_display_matrix(stream)) {
    const int turns = display_quarter_turns(matrix);
    if (turns >= 0) return turns;
    log_warning("Display matrix of %.1f degrees%s: pictures kept as stored\n", -av_display_rotation_get(matrix),
                matrix[0] * static_cast<double>(matrix[4]) - matrix[1] * static_cast<double>(matrix[3]) < 0
                    ? ", mirrored"
                    : "");
    return 0;
  }
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
  if (!tag) return 0;
  char* end = nullptr;
  const long degrees = std::strtol(tag->value, &end, 10);
  // The whole tag must be a number. C++ remainders keep the sign, hence the added 4: -90 gives -1,
  // then 3; 450 gives 5, then 1.
  if (end != tag->value && *end == '\0' && degrees % 90 == 0) return static_cast<int>(((degrees / 90) % 4 + 4) % 4);
  log_warning("Rotate tag %s: pictures kept as stored\n", tag->value);
  return 0;
}

// Walks the destination and fetches each pixel from the source, so the two must not overlap. Width
// and height are the source's; for odd turns `dst` needs rows of `height` pixels.
void turn_bgra(const uint8_t* src, int src_step, int width, int height, int turns, uint8_t* dst, int dst_step) {
  auto in = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(src + static_cast<ptrdiff_t>(y) * src_step) + x;
  };
  turns &= 3;
  const int out_w = turns & 1 ? height : width;
  const int out_h = turns & 1 ? width : height;
  for (int y = 0; y < out_h; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * dst_step);
    for (int x = 0; x < out_w; ++x) {
      switch (turns) {
        case 0: std::memcpy(out + x, in(x, y), 4); break;
        // One clockwise turn of a 3x2 picture gives 2x3: output (0, 0) comes from the bottom left
        // (0, 1), and output (1, 0) from the top left (0, 0).
        case 1: std::memcpy(out + x, in(y, height - 1 - x), 4); break;
        case 2: std::memcpy(out + x, in(width - 1 - x, height - 1 - y), 4); break;
        default: std::memcpy(out + x, in(width - 1 - y, x), 4); break;
      }
    }
  }
}

BgraConverter::~BgraConverter() { sws_freeContext(scaler_); }

// Width and height are those of the finished picture, after turning. The old scaler stays until
// the next prepare, which clearing `ready_` forces to build anew.
void BgraConverter::set_output(int width, int height, int turns) {
  out_width_ = width;
  out_height_ = height;
  turns_ = turns & 3;
  ready_ = false;
}

bool BgraConverter::prepare(const AVFrame* frame) {
  const Source source{frame->width, frame->height, frame->format, frame->colorspace, frame->color_range};
  // After a failure `ready_` is false, so even an unchanged source is tried again with the next
  // frame.
  if (ready_ && source == source_) return true;
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  source_ = source;
  // The scaler makes the picture as stored; turning swaps the sides after.
  const int stored_w = turns_ & 1 ? out_height_ : out_width_;
  // For a 1080x1920 output with one turn, the scaler makes 1920x1080.
  const int stored_h = turns_ & 1 ? out_width_ : out_height_;
  // BGRA already at the stored size needs no scaler. Ready with a null `scaler_` is how convert
  // knows to copy rows instead.
  const bool copy = source.format == AV_PIX_FMT_BGRA && source.width == stored_w && source.height == stored_h;
  if (!copy) {
    scaler_ = make_bgra_scaler(source.width, source.height, source.format,
                               source_colour(source.colorspace, source.range, source.format, source.width,
                                             source.height),
                               stored_w, stored_h);
  }
  ready_ = copy || scaler_;
  return ready_;
}

namespace {

// libswscale's fast paths make BGRA in blocks of 16 pixels: given rows just
// as wide as the picture, they write past its last row (into the next
// picture of a ring) or leave the last pixels of a row unwritten. Rows of
// whole blocks, starting on a 16-byte boundary, are safe to hand to it.
constexpr int SCALER_BLOCK_BYTES = 16 * 4;

// A 1920 pixel row is 7680 bytes, 120 whole blocks, and passes; 1918 pixels are 7672 bytes, 56
// over a block, and do not.
bool scaler_may_write_directly(const uint8_t* dst, int dst_step, size_t row) {
  return row % SCALER_BLOCK_BYTES == 0 && dst_step % 16 == 0 && reinterpret_cast<uintptr_t>(dst) % 16 == 0;
}

// Goes row by row because the steps may differ; padding bytes after each row in `dst` stay
// untouched.
void copy_rows(const uint8_t* src, int src_step, uint8_t* dst, int dst_step, size_t row, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dst_step, src + static_cast<ptrdiff_t>(y) * src_step, row);
}

}  // namespace

bool BgraConverter::convert(const AVFrame* frame, uint8_t* dst, int dst_step) {
  if (!prepare(frame)) return false;
  const int stored_w = turns_ & 1 ? out_height_ : out_width_;
  const int stored_h = turns_ & 1 ? out_width_ : out_height_;
  const size_t row = static_cast<size_t>(stored_w) * 4;
  // The picture as stored goes straight to `dst` when it needs no turning
  // and the scaler can write there; otherwise into rows of whole blocks of
  // the converter's own, copied or turned into `dst` after.
  const bool direct = turns_ == 0 && (!scaler_ || scaler_may_write_directly(dst, dst_step, row));
  uint8_t* target = dst;
  int target_step = dst_step;
  if (!direct) {
    // Rounds up to whole blocks: a row of 7672 bytes becomes 7680.
    const size_t padded_row = (row + SCALER_BLOCK_BYTES - 1) / SCALER_BLOCK_BYTES * SCALER_BLOCK_BYTES;
    // The extra block at the end takes what the scaler may write past the last row.
    stored_.resize(padded_row * stored_h + SCALER_BLOCK_BYTES);
    target = stored_.data();
    target_step = static_cast<int>(padded_row);
  }
  if (scaler_) {
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    int steps[4] = {target_step, 0, 0, 0};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, steps);
  } else {
    copy_rows(frame->data[0], frame->linesize[0], target, target_step, row, stored_h);
  }
  // `target` is the converter's own buffer in both branches, since any turn rules out writing
  // directly; turning in place would overwrite pixels still to be read.
  if (turns_ != 0)
    turn_bgra(target, target_step, stored_w, stored_h, turns_, dst, dst_step);
  else if (!direct)
    copy_rows(target, target_step, dst, dst_step, row, stored_h);
  return true;
}

}  // namespace zarnu
