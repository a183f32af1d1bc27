// The colour of an output's pictures: which YUV matrix and range the BGRA
// pictures are converted with, and the tags that tell players so. One rule
// for every output: BT.709 for HD pictures (at least 1280 wide or more than
// 576 high), BT.601 (SMPTE 170M) otherwise, as players guess for untagged
// files; limited range, except for the full-range (J) pixel formats that
// JPEG codecs take, which are BT.601 at every size as JPEG decoders assume.
// RGB outputs keep RGB and are tagged as such.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "bgra_to_yuv420.h"

namespace velto {

struct OutputColour {
  YuvMatrix matrix;
  AVColorSpace space;
  AVColorPrimaries primaries;
  AVColorTransferCharacteristic transfer;
  AVColorRange range;
};

OutputColour output_colour(AVPixelFormat format, int width, int height);

// Tags the encoder (before it opens) and its pictures.
void tag_encoder(AVCodecContext* encoder, const OutputColour& colour);
void tag_picture(AVFrame* picture, const OutputColour& colour);

// The form of a pixel format a scaler is made for: the full-range (J)
// formats are their plain layouts, the range being set apart.
AVPixelFormat scaler_format(AVPixelFormat format);

// Makes a BGRA-to-output scaler write the matrix and range.
void set_scaler_colour(SwsContext* scaler, const OutputColour& colour);

}  // namespace velto
