/*
 * Opens a media file with FFmpeg, notes what its stream parameters say, then decodes the packets
 * to count pictures and samples. Each audio or video stream gets its own decoder; packets go to it
 * by stream index, and drain takes the frames out at once. After the last packet each decoder is
 * flushed before it is freed, so the counts include frames it still held.
 */
#include "media_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace velto_test {
namespace {

void keep_first_picture(const AVFrame* frame, MediaProbe* probe) {
  // The filled buffer itself marks that a picture was taken; with several video streams it is
  // whichever decodes first.
  if (!probe->first_picture.empty()) return;
  probe->first_picture.resize(static_cast<size_t>(frame->width) * frame->height * 4);
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  uint8_t* planes[4] = {probe->first_picture.data(), nullptr, nullptr, nullptr};
  int steps[4] = {frame->width * 4, 0, 0, 0};
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, steps);
  sws_freeContext(sws);
}

void drain(AVCodecContext* decoder, AVFrame* frame, MediaProbe* probe) {
  // Stops at the first non-zero result, be it a need for more input, the end or an error; one
  // packet may yield no frame or several.
  while (avcodec_receive_frame(decoder, frame) == 0) {
    if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++probe->video_frames;
      keep_first_picture(frame, probe);
    } else {
      probe->audio_samples += frame->nb_samples;
    }
    av_frame_unref(frame);
  }
}

}  // namespace

MediaProbe probe_media(const std::string& path) {
  MediaProbe probe;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return probe;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return probe;
  }
  probe.opened = true;
  probe.format = format->iformat->name;
  // The duration counts in units of 1/AV_TIME_BASE second, so 2500000 gives 2.5. An unknown one
  // leaves 0.
  if (format->duration != AV_NOPTS_VALUE) probe.duration = format->duration / static_cast<double>(AV_TIME_BASE);

  // One slot per stream; null marks a stream whose packets are skipped: one of another kind,
  // without a decoder, or whose decoder did not open.
  std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++probe.video_streams;
      // With several streams of a kind the counts add up, but these fields keep the values of the
      // last.
      probe.video_codec = avcodec_get_name(par->codec_id);
      probe.width = par->width;
      probe.height = par->height;
      probe.aspect_num = par->sample_aspect_ratio.num;
      probe.aspect_den = par->sample_aspect_ratio.den;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++probe.audio_streams;
      probe.audio_codec = avcodec_get_name(par->codec_id);
      probe.sample_rate = par->sample_rate;
      probe.channels = par->ch_layout.nb_channels;
    } else {
      continue;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) continue;
    decoders[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoders[i], par);
    if (avcodec_open2(decoders[i], codec, nullptr) < 0) avcodec_free_context(&decoders[i]);
  }

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (AVCodecContext* decoder = decoders[packet->stream_index]) {
      avcodec_send_packet(decoder, packet);
      drain(decoder, frame, &probe);
    }
    av_packet_unref(packet);
  }
  for (AVCodecContext*& decoder : decoders) {
    if (!decoder) continue;
    // A null packet tells the decoder that input has ended, so it hands out frames held back, for
    // example for reordering; without it the counts could fall short.
    avcodec_send_packet(decoder, nullptr);
    drain(decoder, frame, &probe);
    avcodec_free_context(&decoder);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return probe;
}

}  // namespace velto_test
