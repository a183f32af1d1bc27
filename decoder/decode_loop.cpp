// The decode step, the feed run with its seek requests, and the seek with
// its catch-up decoding (shared by the feed and the probe).
#include <algorithm>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "decoder_state.h"
#include "platform/kernel/kernel.h"
#include "ring_wait.h"

namespace zarnu {

using kestrova::shared_add;
using kestrova::shared_load;

int64_t to_microseconds(int64_t ts, AVRational time_base) {
  if (ts == AV_NOPTS_VALUE || time_base.den <= 0 || time_base.num <= 0) return AV_NOPTS_VALUE;
  return av_rescale_q_rnd(ts, time_base, AVRational{1, 1000000}, AV_ROUND_ZERO);
}

int64_t picture_time(const DecoderState& s, const AVFrame* frame) {
  const int64_t us = to_microseconds(frame->best_effort_timestamp, s.video_in_stream->time_base);
  return us == AV_NOPTS_VALUE ? us : us - s.file_start_time;
}

int64_t sound_time(const DecoderState& s, const AVFrame* frame) {
  const int64_t us = to_microseconds(frame->best_effort_timestamp, s.audio_in_stream->time_base);
  return us == AV_NOPTS_VALUE ? us : us - s.file_start_time;
}

namespace {

constexpr int MAX_SEEK_RETRIES = 16;

// A decoder that was drained takes packets again only after a flush.
int send_packet(AVCodecContext* decoder, bool& drained, const AVPacket* packet) {
  if (drained) {
    avcodec_flush_buffers(decoder);
    drained = false;
  }
  return avcodec_send_packet(decoder, packet);
}

void start_drain(AVCodecContext* decoder, bool& drained) {
  if (!drained) avcodec_send_packet(decoder, nullptr);
  drained = true;
}

void flush_decoder(AVCodecContext* decoder, bool& drained) {
  avcodec_flush_buffers(decoder);
  drained = false;
}

// Time of an audio packet relative to the input's start; unknown stays unknown.
int64_t audio_packet_time(const DecoderState& s, const AVPacket* packet) {
  const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  const int64_t us = to_microseconds(ts, s.audio_in_stream->time_base);
  return us == AV_NOPTS_VALUE ? us : us - s.file_start_time;
}

void receive_audio_frames(DecoderState& s, bool deliver) {
  while (avcodec_receive_frame(s.audio_decoder, s.audio_frame) >= 0) {
    if (deliver) s.audio_sink.sink_frame(s, s.audio_frame);
    av_frame_unref(s.audio_frame);
  }
}

// Decodes one audio packet completely; its frames go to the sink when
// `deliver` is set.
void decode_audio_packet(DecoderState& s, const AVPacket* packet, bool deliver) {
  int result = send_packet(s.audio_decoder, s.audio_decoder_drained, packet);
  if (result == AVERROR(EAGAIN)) {
    receive_audio_frames(s, deliver);
    result = send_packet(s.audio_decoder, s.audio_decoder_drained, packet);
  }
  if (result < 0) {
    if (deliver)
      log_error("Faild to decode audio: %d(%d) \n", result, packet->size);
    else
      log_error("Faild to decode audio: %d \n", result);
  }
  receive_audio_frames(s, deliver);
}

void deliver_picture(DecoderState& s, AVFrame* frame) {
  s.picture_delivered = true;
  s.video_sink.sink_frame(s, frame);
  av_frame_unref(frame);
}

int video_step(DecoderState& s) {
  AVFrame* frame = s.video_frame;
  if (s.video_draining) {
    if (avcodec_receive_frame(s.video_decoder, frame) < 0)
      s.video_sink.sink_eos(s);
    else
      deliver_picture(s, frame);
    return 0;
  }
  // At most one picture per step: what the decoder holds comes first, a new
  // packet only when it asks for more.
  if (!s.video_decoder_drained && avcodec_receive_frame(s.video_decoder, frame) >= 0) {
    deliver_picture(s, frame);
    return 0;
  }
  AVPacket* packet = s.video_packet;
  const int result = av_read_frame(s.video_input, packet);
  if (result == AVERROR(EAGAIN)) return -1;
  if (result < 0) {
    s.video_draining = 1;
    // A stream that gave a picture has video, also when a later read of
    // the probe reaches its end (a one-picture file, a stream without times
    // whose catch-up read it all).
    if (s.mode == kestrova::MODE_PROBE && !s.picture_delivered) {
      s.video_disabled = 1;
      s.block->media_info.has_video = 0;
    }
    start_drain(s.video_decoder, s.video_decoder_drained);
    return -1;
  }
  if (packet->stream_index == s.video_index) {
    send_packet(s.video_decoder, s.video_decoder_drained, packet);
    av_packet_unref(packet);
    if (avcodec_receive_frame(s.video_decoder, frame) >= 0) deliver_picture(s, frame);
  } else {
    av_packet_unref(packet);
  }
  return 0;
}

// The sound from the target on is delivered from the packets before it as
// well: the decoder starts ahead of the target (the seek leaves room for its
// pre-roll), and the sink drops every sample before the target.
int64_t catch_up_audio(DecoderState& s, int64_t target) {
  if (s.audio_disabled) return 0;
  s.audio_sink.sink_seek(s, target, target);
  AVPacket* packet = s.audio_packet;
  for (;;) {
    const int result = av_read_frame(s.audio_input, packet);
    if (result == AVERROR(EAGAIN)) continue;
    if (result < 0) {
      s.audio_sink.sink_eos(s);
      return 0;
    }
    if (packet->stream_index != s.audio_index) {
      av_packet_unref(packet);
      continue;
    }
    const int64_t t = audio_packet_time(s, packet);
    // A packet without a time cannot be placed; it counts as before the target.
    if (t == AV_NOPTS_VALUE || t < target) {
      decode_audio_packet(s, packet, t != AV_NOPTS_VALUE);
      av_packet_unref(packet);
      continue;
    }
    if (t - target >= SEEK_TOLERANCE_US) {
      av_packet_unref(packet);
      return t;
    }
    decode_audio_packet(s, packet, true);
    av_packet_unref(packet);
    return 0;
  }
}

// Time of a video packet's picture relative to the input's start; unknown
// stays unknown.
int64_t video_packet_time(const DecoderState& s, const AVPacket* packet) {
  const int64_t us = to_microseconds(packet->pts, s.video_in_stream->time_base);
  return us == AV_NOPTS_VALUE ? us : us - s.file_start_time;
}

// Decoders whose pictures that no other picture refers to can be left out
// without changing any other picture.
bool skips_unreferenced(const AVCodecContext* decoder) {
  return decoder->codec_id == AV_CODEC_ID_H264 || decoder->codec_id == AV_CODEC_ID_HEVC;
}

// The picture shown at the target is the latest one whose time is at most
// the target: the last picture before it is kept until the first one at or
// after it shows whether it is needed. Returns like catch_up_video; -1 while
// the target is not reached.
int64_t judge_caught_up_picture(DecoderState& s, int64_t target, AVFrame* frame, AVFrame* before) {
  const int64_t t = picture_time(s, frame);
  if (t == AV_NOPTS_VALUE || t < target) {
    av_frame_unref(before);
    av_frame_move_ref(before, frame);
    return -1;
  }
  if (t - target >= SEEK_TOLERANCE_US) {
    av_frame_unref(frame);
    return t;
  }
  s.video_sink.sink_seek(s, target, t);
  if (t > target && before->buf[0]) deliver_picture(s, before);
  deliver_picture(s, frame);
  return 0;
}

int64_t catch_up_video_packets(DecoderState& s, int64_t target, AVFrame* before) {
  AVPacket* packet = s.video_packet;
  AVFrame* frame = s.video_frame;
  const bool may_skip = skips_unreferenced(s.video_decoder);
  for (;;) {
    const int result = av_read_frame(s.video_input, packet);
    if (result == AVERROR(EAGAIN)) continue;
    if (result < 0) {
      // The pictures the decoder still holds, then: a target past the last
      // picture (a still picture's only one) shows that one.
      start_drain(s.video_decoder, s.video_decoder_drained);
      while (avcodec_receive_frame(s.video_decoder, frame) >= 0) {
        const int64_t judged = judge_caught_up_picture(s, target, frame, before);
        if (judged >= 0) return judged;
      }
      if (before->buf[0]) {
        s.video_sink.sink_seek(s, target, target);
        deliver_picture(s, before);
      }
      s.video_sink.sink_eos(s);
      return 0;
    }
    if (packet->stream_index != s.video_index) {
      av_packet_unref(packet);
      continue;
    }
    // A picture that a later one before the target replaces is dropped
    // below; one that is not a reference need not be decoded at all.
    const int64_t packet_time = may_skip ? video_packet_time(s, packet) : AV_NOPTS_VALUE;
    const int64_t packet_end = packet_time == AV_NOPTS_VALUE || packet->duration <= 0
                                   ? AV_NOPTS_VALUE
                                   : packet_time + to_microseconds(packet->duration, s.video_in_stream->time_base);
    s.video_decoder->skip_frame =
        packet_end != AV_NOPTS_VALUE && packet_end <= target ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    send_packet(s.video_decoder, s.video_decoder_drained, packet);
    av_packet_unref(packet);
    while (avcodec_receive_frame(s.video_decoder, frame) >= 0) {
      const int64_t judged = judge_caught_up_picture(s, target, frame, before);
      if (judged >= 0) return judged;
    }
  }
}

int64_t catch_up_video(DecoderState& s, int64_t target) {
  if (s.video_disabled) return 0;
  AVFrame* before = av_frame_alloc();
  if (!before) return 0;
  const int64_t result = catch_up_video_packets(s, target, before);
  av_frame_free(&before);
  s.video_decoder->skip_frame = AVDISCARD_DEFAULT;
  return result;
}

// An audio decoder gives its first samples after a seek right only with some
// sound before them (an MP3 frame's bit reservoir, the overlap of AAC's
// transform): the audio side is positioned that far ahead of the target, or
// where the demuxer can when it cannot go there.
bool seek_audio_ahead(DecoderState& s, int64_t position) {
  const int64_t ahead = std::max(position - AUDIO_PREROLL_US, s.file_start_time);
  if (avformat_seek_file(s.audio_input, -1, INT64_MIN, ahead, position, 0) >= 0) return true;
  return avformat_seek_file(s.audio_input, -1, INT64_MIN, position, INT64_MAX, 0) >= 0;
}

int seek_contexts_and_catch_up(DecoderState& s, int64_t pos, int64_t target, int depth) {
  for (;;) {
    if (!s.video_disabled) {
      s.video_done = 0;
      s.video_draining = 0;
    }
    if (!s.audio_disabled) {
      s.audio_done = 0;
      s.audio_draining = 0;
    }
    int64_t position = 0;
    int flags = 0;
    bool by_bytes = s.seek_by_bytes == 1;
    if (!by_bytes) {
      position = pos + s.file_start_time;
      if (!s.audio_disabled) {
        if (!seek_audio_ahead(s, position)) {
          s.seek_by_bytes = 1;
          by_bytes = true;
        } else {
          flush_decoder(s.audio_decoder, s.audio_decoder_drained);
        }
      }
    }
    if (by_bytes) {
      const int64_t secs = pos / 1000000;
      const double bytes = (s.audio_input && s.audio_input->bit_rate != 0)
                               ? static_cast<double>(s.audio_input->bit_rate) * 0.125 * static_cast<double>(secs)
                               : static_cast<double>(secs) * BYTE_SEEK_RATE;
      position = static_cast<int64_t>(bytes);
      flags = AVSEEK_FLAG_BYTE;
      if (!s.audio_disabled) {
        if (avformat_seek_file(s.audio_input, -1, INT64_MIN, position, INT64_MAX, flags) < 0) {
          log_error("Faild to Seek Audio\n");
          return -1;
        }
        flush_decoder(s.audio_decoder, s.audio_decoder_drained);
      }
    }
    if (!s.video_disabled) {
      if (avformat_seek_file(s.video_input, -1, INT64_MIN, position, INT64_MAX, flags) < 0) {
        log_error("Faild to Seek Video\n");
        return -1;
      }
      flush_decoder(s.video_decoder, s.video_decoder_drained);
    }
    // An audio-only input positioned by bytes is not caught up.
    if (s.seek_by_bytes == 1 && s.block->media_info.has_video == 0) return 0;
    int64_t t = catch_up_audio(s, target);
    if (t == 0) t = catch_up_video(s, target);
    if (t <= 0) return 0;
    // The catch-up overshot: step back once, then take the first reachable
    // time as the new target.
    if (pos <= 0 || pos != target) {
      if (depth < MAX_SEEK_RETRIES) seek_contexts_and_catch_up(s, t, t, depth + 1);
      return 0;
    }
    pos = 2 * (pos - 1000000) - t;
    if (pos < 0) pos = 0;
  }
}

bool ring_open_video(const DecoderState& s) {
  return s.video_feed.ring.open() && !s.video_feed.ring.ended();
}
bool ring_open_audio(const DecoderState& s) {
  return s.audio_feed.ring.open() && !s.audio_feed.ring.ended();
}

// Nothing could take work: wait until the reader frees room (or 100 ms).
void idle_wait(DecoderState& s) {
  kplat::Handle events[2];
  int count = 0;
  if (s.video_feed.ring.open()) events[count++] = s.video_feed.ring.ring().consumed;
  if (s.audio_feed.ring.open()) events[count++] = s.audio_feed.ring.ring().consumed;
  kestrova::pause_for_peer(events, count, FEED_IDLE_WAIT_MS, FEED_IDLE_WAIT_MS);
}

void serve_seek_request(DecoderState& s, int step_result) {
  if (shared_load(s.block->seek_request) == 1) {
    if (!s.video_disabled) s.video_sink.sink_flush(s);
    if (!s.audio_disabled) s.audio_sink.sink_flush(s);
    seek_input(s, kestrova::read_seek_target(*s.block), kestrova::read_seek_target(*s.block));
    shared_add(s.block->seek_request, -1);
  } else if (step_result == 1) {
    idle_wait(s);
  }
}

}  // namespace

int audio_step(DecoderState& s) {
  if (s.audio_draining) {
    if (avcodec_receive_frame(s.audio_decoder, s.audio_frame) < 0) {
      s.audio_sink.sink_eos(s);
    } else {
      s.audio_sink.sink_frame(s, s.audio_frame);
      av_frame_unref(s.audio_frame);
    }
    return 0;
  }
  AVPacket* packet = s.audio_packet;
  const int result = av_read_frame(s.audio_input, packet);
  if (result == AVERROR(EAGAIN)) return -1;
  if (result < 0) {
    s.audio_draining = 1;
    start_drain(s.audio_decoder, s.audio_decoder_drained);
    return -1;
  }
  if (packet->stream_index == s.audio_index) decode_audio_packet(s, packet, true);
  av_packet_unref(packet);
  return 0;
}

int decode_step(DecoderState& s) {
  int result = 1;
  if (!s.audio_done && s.audio_sink.sink_can_accept(s)) {
    result = 0;
    if (audio_step(s) < 0) return -1;
  }
  if (!s.video_done && s.video_sink.sink_can_accept(s)) {
    result = 0;
    if (video_step(s) < 0) return -1;
  }
  return result;
}

int seek_input(DecoderState& s, int64_t pos, int64_t target) {
  // Audio decoded while the seek catches up is held back, so a repeated
  // catch-up never takes back bytes the reader may already have read.
  s.audio_feed.hold = true;
  const int result = seek_contexts_and_catch_up(s, pos, target, 0);
  s.audio_feed.hold = false;
  return result;
}

void run_feed(DecoderState& s) {
  // Each stream keeps its own times from here on: one that begins later than
  // the other gets silence or its first picture before it.
  const int64_t start = s.block->start_time;
  if (start != 0) seek_input(s, start, start);
  while (ring_open_video(s) || ring_open_audio(s)) {
    audio_feed_service(s);
    const int result = decode_step(s);
    serve_seek_request(s, result);
  }
}

}  // namespace zarnu
