/*
 * Picks one colour description from an output's pixel format and size, then copies it to the
 * places that must agree. output_colour decides; tag_encoder and tag_picture write the tags, and
 * set_scaler_colour gives libswscale the same matrix and range. Changing one place alone would
 * make the tags disagree with the pixels.
 */
#include "output_colour.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace velto {
namespace {


// scaler_format changes a format exactly when it is a J one, so its switch is the single list of
// full-range formats.
bool is_full_range_format(AVPixelFormat format) { return scaler_format(format) != format; }

}  // namespace

AVPixelFormat scaler_format(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

OutputColour output_colour(AVPixelFormat format, int width, int height) {
  // JPEG pictures are BT.601 at every size: their decoders assume it.
  const bool jpeg = is_full_range_format(format);
  // 1280x720 is HD by width and 720x576 is not, as 576 is not above the limit; a 1920x1080 J
  // picture stays BT.601.
  const bool hd = !jpeg && (width >= 1280 || height > 576);
  OutputColour c{};
  c.matrix = hd ? YuvMatrix::bt709 : YuvMatrix::bt601;
  c.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  c.transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) {
    c.space = AVCOL_SPC_RGB;
    c.range = AVCOL_RANGE_JPEG;
    return c;
  }
  c.space = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  c.range = jpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return c;
}

void tag_encoder(AVCodecContext* encoder, const OutputColour& colour) {
  encoder->colorspace = colour.space;
  encoder->color_primaries = colour.primaries;
  encoder->color_trc = colour.transfer;
  encoder->color_range = colour.range;
}

void tag_picture(AVFrame* picture, const OutputColour& colour) {
  picture->colorspace = colour.space;
  picture->color_primaries = colour.primaries;
  picture->color_trc = colour.transfer;
  picture->color_range = colour.range;
}

void set_scaler_colour(SwsContext* scaler, const OutputColour& colour) {
  if (colour.space == AVCOL_SPC_RGB) return;
  int* inv_table = nullptr;
  int* table = nullptr;
  int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
  // The present settings are read first so that the source side, brightness, contrast and
  // saturation go back unchanged; just the output matrix and range are replaced.
  if (sws_getColorspaceDetails(scaler, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                               &saturation) < 0)
    return;
  const int matrix = colour.matrix == YuvMatrix::bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  sws_setColorspaceDetails(scaler, inv_table, src_range, sws_getCoefficients(matrix),
                           colour.range == AVCOL_RANGE_JPEG ? 1 : 0, brightness, contrast, saturation);
}

}  // namespace velto
