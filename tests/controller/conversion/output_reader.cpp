/*
 * Decodes a whole media file into memory so that its pictures and samples can be checked.
 * read_output opens the file, sends the packets of one video and one audio stream to their
 * decoders, and drain collects the frames into a single OutputMedia. Pictures become BGRA bytes,
 * which pixel later indexes; sound is appended as interleaved samples. A file that cannot be
 * opened or probed returns early, before opened is set to true.
 */
#include "output_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace conversion_test {

namespace {

struct Decoder {
  AVCodecContext* context = nullptr;
  int stream = -1;
  ~Decoder() { avcodec_free_context(&context); }
  bool open(AVFormatContext* format, AVMediaType type) {
    stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    // A file without this kind of stream is a normal case: read_output then skips its packets and
    // its flush.
    if (stream < 0) return false;
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    context = avcodec_alloc_context3(codec);
    return context && avcodec_parameters_to_context(context, parameters) >= 0 && avcodec_open2(context, codec, nullptr) >= 0;
  }
};

void take_picture(const AVFrame* frame, OutputMedia& media) {
  // Overwritten by each picture, so the size kept is the last one's; pixel relies on all pictures
  // sharing it.
  media.width = frame->width;
  media.height = frame->height;
  media.pictures.push_back(picture_bgra(frame));
}

void take_audio(const AVFrame* frame, OutputMedia& media) {
  media.sample_rate = frame->sample_rate;
  media.channels = frame->ch_layout.nb_channels;
  char layout[64] = {};
  av_channel_layout_describe(&frame->ch_layout, layout, sizeof layout);
  media.channel_layout = layout;
  if (frame->format != AV_SAMPLE_FMT_S16) return;  // the tests ask for 16-bit PCM
  const auto* data = reinterpret_cast<const int16_t*>(frame->data[0]);
  // nb_samples counts per channel: 1024 stereo samples are 2048 values.
  media.samples.insert(media.samples.end(), data, data + static_cast<size_t>(frame->nb_samples) * media.channels);
}

void drain(AVCodecContext* context, AVFrame* frame, OutputMedia& media, bool video) {
  // A negative result means either that more input is needed or that the stream has ended, so one
  // packet may give no frame or several.
  while (avcodec_receive_frame(context, frame) >= 0) {
    if (video)
      take_picture(frame, media);
    else
      take_audio(frame, media);
    av_frame_unref(frame);
  }
}

}  // namespace

std::vector<uint8_t> picture_bgra(const AVFrame* frame) {
  std::vector<uint8_t> bgra(static_cast<size_t>(frame->width) * frame->height * 4);
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  uint8_t* planes[1] = {bgra.data()};
  // Rows are packed without padding, as pixel expects: a 192x96 picture has 768-byte rows and
  // 73728 bytes.
  const int steps[1] = {frame->width * 4};
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, steps);
  sws_freeContext(sws);
  return bgra;
}

OutputMedia read_output(const std::string& path) {
  OutputMedia media;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return media;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return media;
  }
  media.opened = true;
  if (format->duration != AV_NOPTS_VALUE) media.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
  Decoder video, audio;
  const bool has_video = video.open(format, AVMEDIA_TYPE_VIDEO);
  const bool has_audio = audio.open(format, AVMEDIA_TYPE_AUDIO);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (has_video && packet->stream_index == video.stream) {
      avcodec_send_packet(video.context, packet);
      drain(video.context, frame, media, true);
    } else if (has_audio && packet->stream_index == audio.stream) {
      avcodec_send_packet(audio.context, packet);
      drain(audio.context, frame, media, false);
    }
    av_packet_unref(packet);
  }
  // A null packet starts the flush; without it, frames the decoder still holds would be missing
  // from the picture count.
  if (has_video) {
    avcodec_send_packet(video.context, nullptr);
    drain(video.context, frame, media, true);
  }
  if (has_audio) {
    avcodec_send_packet(audio.context, nullptr);
    drain(audio.context, frame, media, false);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return media;
}

Colour pixel(const OutputMedia& media, size_t picture, int x, int y) {
  // With width 192, x 5 and y 2 the offset is (2 * 192 + 5) * 4 = 1556. A picture index past the
  // end throws; x and y must lie inside the picture.
  const uint8_t* p = media.pictures.at(picture).data() + (static_cast<size_t>(y) * media.width + x) * 4;
  return Colour{p[0], p[1], p[2], p[3]};
}

}  // namespace conversion_test
