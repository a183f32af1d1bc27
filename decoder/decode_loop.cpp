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
#include "time_math.h"

namespace zarnu {

using kestrova::shared_add;
using kestrova::shared_load;

int64_t to_microseconds(int64_t ts, AVRational time_base) {
  if (ts == AV_NOPTS_VALUE || time_base.den <= 0 || time_base.num <= 0) return AV_NOPTS_VALUE;
  return av_rescale_q_rnd(ts, time_base, AVRational{1, 1000000}, AV_ROUND_ZERO);
}

int64_t picture_time(const DecoderState& s, const AVFrame* frame) {
  const int64_t us = to_microseconds(frame->best_effort_timestamp, s.video_in_stream->time_base);
  return time_within_reach(time_difference(us, s.file_start_time));
}

int64_t sound_time(const DecoderState& s, const AVFrame* frame) {
  const int64_t us = to_microseconds(frame->best_effort_timestamp, s.audio_in_stream->time_base);
  return time_difference(us, s.file_start_time);
}

namespace {

constexpr int MAX_SEEK_RETRIES = 16;

bool ring_open_video(const DecoderState& s) {
  return s.video_feed.ring.open() && !s.video_feed.ring.ended();
}
bool ring_open_audio(const DecoderState& s) {
  return s.audio_feed.ring.open() && !s.audio_feed.ring.ended();
}

// Every ring of the feed has ended: the reader closed the channel (or the
// streams ended), nothing more can be delivered, and the controller waits
// for this process to end. A catch-up stops decoding then.
bool feed_closed(const DecoderState& s) {
  return s.mode == kestrova::MODE_FEED && !ring_open_video(s) && !ring_open_audio(s);
}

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

// Time of a packet of `input` relative to the input's start; unknown stays
// unknown.
int64_t packet_time(const DecoderState& s, const AVFormatContext* input, const AVPacket* packet) {
  const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  const int64_t us = to_microseconds(ts, input->streams[packet->stream_index]->time_base);
  return time_difference(us, s.file_start_time);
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

// A cover's one picture, decoded from the stream's attached packet. It has
// no time of its own: it shows from wherever the run or the seek starts.
void deliver_cover(DecoderState& s) {
  s.cover_due = false;
  AVFrame* frame = s.video_frame;
  send_packet(s.video_decoder, s.video_decoder_drained, &s.video_in_stream->attached_pic);
  start_drain(s.video_decoder, s.video_decoder_drained);
  if (avcodec_receive_frame(s.video_decoder, frame) < 0) return;
  frame->best_effort_timestamp = AV_NOPTS_VALUE;
  frame->pts = AV_NOPTS_VALUE;
  deliver_picture(s, frame);
  while (avcodec_receive_frame(s.video_decoder, frame) >= 0) av_frame_unref(frame);
}

int video_step(DecoderState& s) {
  AVFrame* frame = s.video_frame;
  if (s.waiting_picture && s.waiting_picture->buf[0]) {
    deliver_picture(s, s.waiting_picture);
    return 0;
  }
  if (s.video_cover) {
    if (s.cover_due)
      deliver_cover(s);
    else
      s.video_sink.sink_eos(s);
    return 0;
  }
  if (s.video_draining) {
    if (avcodec_receive_frame(s.video_decoder, frame) >= 0)
      deliver_picture(s, frame);
    else if (open_next_part(s, false))
      s.video_draining = 0;
    else
      s.video_sink.sink_eos(s);
    return 0;
  }
  // At most one picture per step: what the decoder holds comes first, a new
  // packet only when it asks for more.
  if (!s.video_decoder_drained && avcodec_receive_frame(s.video_decoder, frame) >= 0) {
    deliver_picture(s, frame);
    return 0;
  }
  AVPacket* packet = s.video_packet;
  const int result = read_picture_packet(s, packet);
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

// How the catch-up after one seek attempt went: the target reached (the
// sinks have what belongs there), or the demuxer landed later than the
// target needs, where `first` is the first time found (unknown when nothing
// timed came before the end).
struct CatchUp {
  bool late = false;
  int64_t first = AV_NOPTS_VALUE;
};

CatchUp landed_late(int64_t first) { return CatchUp{true, first}; }

// Where one seek attempt positions a demuxer: a time from the input's start,
// or a byte offset. 0 is the input's start either way, where whatever comes
// first is the stream's own beginning and never counts as late.
struct SeekPlace {
  bool by_bytes = false;
  int64_t value = 0;
  bool at_start() const { return value <= 0; }
};

// Bytes per second of the input, for positions by bytes: its size over its
// length where jumps in its times are closed up (the demuxer's rate counts
// them), else its bit rate as the demuxer states it (the audio side's
// first), else a fixed guess.
double byte_rate(const DecoderState& s) {
  const AVFormatContext* sized = s.video_input ? s.video_input : s.audio_input;
  const int64_t size = sized && sized->pb ? avio_size(sized->pb) : -1;
  const int64_t length = length_from_time_line(s) ? input_length(s, sized) : 0;
  if (length > 0 && size > 0) return static_cast<double>(size) * 1e6 / static_cast<double>(length);
  for (const AVFormatContext* input : {s.audio_input, s.video_input})
    if (input && input->bit_rate > 0) return static_cast<double>(input->bit_rate) * 0.125;
  return BYTE_SEEK_RATE;
}

// The first place for a target: the target itself by time; by bytes, the
// whole seconds before the sound's pre-roll at the byte rate, which a
// constant rate puts before the target, then corrected by the times found
// near it, since the rate may change along the input.
SeekPlace first_place(DecoderState& s, bool audio, int64_t pos, int64_t target) {
  open_part_at(s, audio, target);
  if (s.seek_by_bytes != 1) return SeekPlace{false, pos};
  const int64_t seconds = std::max<int64_t>(time_in_part(s, audio, pos) - AUDIO_PREROLL_US, 0) / 1000000;
  const auto estimate = static_cast<int64_t>(byte_rate(s) * static_cast<double>(seconds));
  return SeekPlace{true, nearer_byte_place(s, audio, estimate, audio ? target - AUDIO_PREROLL_US : target)};
}

// The place to try after landing late: back by how late it was and a margin
// that doubles with each attempt; the input's start when nothing timed was
// found or the attempts are used up.
SeekPlace earlier_place(const DecoderState& s, SeekPlace place, const CatchUp& found, int64_t needed_from,
                        int attempt) {
  const int64_t late_by = time_difference(found.first, needed_from);
  const int64_t back_us = time_sum(std::max<int64_t>(late_by, 0), int64_t{1000000} << attempt);
  if (late_by == AV_NOPTS_VALUE || back_us == AV_NOPTS_VALUE || attempt + 1 >= MAX_SEEK_RETRIES)
    return SeekPlace{place.by_bytes, 0};
  // By bytes, no further back than the input's start (a far landing would
  // make more bytes than 64 bits hold).
  const double back_bytes =
      std::min(byte_rate(s) * static_cast<double>(back_us) / 1e6, static_cast<double>(place.value));
  const int64_t back = place.by_bytes ? static_cast<int64_t>(back_bytes) : back_us;
  return SeekPlace{place.by_bytes, std::max<int64_t>(place.value - std::max<int64_t>(back, 1), 0)};
}

// The sound from the target on is delivered from the packets before it as
// well: the decoder starts ahead of the target, and the sink drops every
// sample before it. The demuxer must have landed at or before `needed_from`
// (room for the decoder's pre-roll): packets without a time before the
// first timed one cannot be placed and only prime the decoder.
CatchUp catch_up_audio(DecoderState& s, int64_t target, int64_t needed_from, bool at_start) {
  s.audio_sink.sink_seek(s, target, target);
  AVPacket* packet = s.audio_packet;
  bool placed = false;  // a timed packet showed where the demuxer landed
  int64_t sound_end = AV_NOPTS_VALUE;  // of the timed packets read
  for (;;) {
    if (feed_closed(s)) return CatchUp{};
    const int result = read_input_packet(s, s.audio_input, packet);
    if (result == AVERROR(EAGAIN)) continue;
    if (result < 0 && placed && part_follows(s, true)) {
      // A chained input's next part goes on where this one ends.
      start_drain(s.audio_decoder, s.audio_decoder_drained);
      receive_audio_frames(s, true);
      if (open_next_part(s, true)) continue;
    }
    if (result < 0) {
      if (!placed && !at_start) return landed_late(AV_NOPTS_VALUE);
      // Every packet began before the target: unless the last one lasts
      // past it, the sound ends before it.
      if (sound_end == AV_NOPTS_VALUE || sound_end <= target)
        s.sound_ended_at = sound_end == AV_NOPTS_VALUE ? 0 : sound_end;
      s.audio_sink.sink_eos(s);
      return CatchUp{};
    }
    if (packet->stream_index != s.audio_index) {
      av_packet_unref(packet);
      continue;
    }
    const int64_t t = packet_time(s, s.audio_input, packet);
    if (!placed && t != AV_NOPTS_VALUE && t > needed_from && !at_start) {
      av_packet_unref(packet);
      return landed_late(t);
    }
    placed = placed || t != AV_NOPTS_VALUE;
    if (t != AV_NOPTS_VALUE) {
      const int64_t length = to_microseconds(packet->duration, s.audio_in_stream->time_base);
      sound_end = std::max(sound_end, time_sum(t, std::max<int64_t>(length, 0)));
    }
    decode_audio_packet(s, packet, placed);
    av_packet_unref(packet);
    if (t != AV_NOPTS_VALUE && t >= target) return CatchUp{};
  }
}

// Time of a video packet's picture relative to the input's start; unknown
// stays unknown.
int64_t video_packet_time(const DecoderState& s, const AVPacket* packet) {
  const int64_t us = to_microseconds(packet->pts, s.video_in_stream->time_base);
  return time_difference(us, s.file_start_time);
}

// Decoders whose pictures that no other picture refers to can be left out
// without changing any other picture.
bool skips_unreferenced(const AVCodecContext* decoder) {
  return decoder->codec_id == AV_CODEC_ID_H264 || decoder->codec_id == AV_CODEC_ID_HEVC;
}

// The picture shown at the target is the latest one whose time is at most
// the target: the last picture before it is kept until the first one at or
// after it shows whether it is needed. A first picture after the target
// with none before it means the demuxer landed late, unless at the input's
// start (the stream begins after the target). Returns false while the
// target is not reached.
bool judge_caught_up_picture(DecoderState& s, int64_t target, bool at_start, AVFrame* frame, AVFrame* before,
                             CatchUp* found) {
  const int64_t t = picture_time(s, frame);
  if (t == AV_NOPTS_VALUE || t < target) {
    av_frame_unref(before);
    av_frame_move_ref(before, frame);
    return false;
  }
  if (t > target && !before->buf[0] && !at_start) {
    av_frame_unref(frame);
    *found = landed_late(t);
    return true;
  }
  s.video_sink.sink_seek(s, target, t);
  if (t > target && before->buf[0]) {
    deliver_picture(s, before);
    // It covers every output frame up to this one's time, which may be far
    // (a gap in the times): those frames are queued once the seek is done.
    if (!s.waiting_picture) s.waiting_picture = av_frame_alloc();
    if (s.waiting_picture) {
      av_frame_move_ref(s.waiting_picture, frame);
      *found = CatchUp{};
      return true;
    }
  }
  deliver_picture(s, frame);
  *found = CatchUp{};
  return true;
}

// Where a picture stops showing: its time and its duration, else one frame
// at the stream's rate.
int64_t picture_end(const DecoderState& s, const AVFrame* frame) {
  const AVStream* stream = s.video_in_stream;
  int64_t length = to_microseconds(frame->pkt_duration, stream->time_base);
  if ((length == AV_NOPTS_VALUE || length <= 0) && stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0)
    length = av_rescale(1000000, stream->r_frame_rate.den, stream->r_frame_rate.num);
  return time_sum(picture_time(s, frame), std::max<int64_t>(length == AV_NOPTS_VALUE ? 0 : length, 0));
}

// A feed's start past every stream in use: nothing is delivered for it. A
// still picture or a picture covering the target shows there, and a last
// picture is held while the sound goes on. (A seek request past the end
// shows the last picture: a preview's slider may reach the end.)
bool target_past_input(const DecoderState& s, int64_t target, int64_t pictures_end) {
  if (!s.seeking_start) return false;
  if (!s.audio_disabled && s.sound_ended_at == AV_NOPTS_VALUE) return false;
  return s.video_still ? !s.audio_disabled : pictures_end <= target;
}

// Notes where the input ended before the target: the later end of the
// sound and the pictures.
void note_input_end(DecoderState& s, int64_t pictures_end) {
  s.input_ended_at = std::max(pictures_end, s.sound_ended_at == AV_NOPTS_VALUE ? 0 : s.sound_ended_at);
}

// Decodes one packet of the catch-up, leaving out a picture that is no
// reference when `skip`; true once the target's picture is judged.
bool catch_up_packet(DecoderState& s, const AVPacket* packet, bool skip, int64_t target, bool at_start,
                     AVFrame* before, CatchUp* found) {
  s.video_decoder->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
  send_packet(s.video_decoder, s.video_decoder_drained, packet);
  while (avcodec_receive_frame(s.video_decoder, s.video_frame) >= 0)
    if (judge_caught_up_picture(s, target, at_start, s.video_frame, before, found)) return true;
  return false;
}

// Where a video packet's picture stops showing by its own duration;
// unknown stays unknown.
int64_t video_packet_end(const DecoderState& s, const AVPacket* packet) {
  const int64_t time = video_packet_time(s, packet);
  if (time == AV_NOPTS_VALUE || packet->duration <= 0) return AV_NOPTS_VALUE;
  return time_sum(time, to_microseconds(packet->duration, s.video_in_stream->time_base));
}

CatchUp catch_up_video_packets(DecoderState& s, int64_t target, SeekPlace place, AVFrame* before, AVPacket* held) {
  AVPacket* packet = s.video_packet;
  AVFrame* frame = s.video_frame;
  const bool may_skip = skips_unreferenced(s.video_decoder);
  const bool at_start = place.at_start();
  // A byte position lands anywhere: pictures before the first key picture
  // would be made from references the decoder never saw.
  bool keyed = !place.by_bytes || at_start;
  CatchUp found;
  for (;;) {
    if (feed_closed(s)) return CatchUp{};
    const int result = read_input_packet(s, s.video_input, packet);
    if (result == AVERROR(EAGAIN)) continue;
    if (result < 0) {
      if (held->size > 0 && catch_up_packet(s, held, false, target, at_start, before, &found)) return found;
      // The pictures the decoder still holds, then: a target past the last
      // picture (a still picture's only one) shows that one.
      start_drain(s.video_decoder, s.video_decoder_drained);
      while (avcodec_receive_frame(s.video_decoder, frame) >= 0)
        if (judge_caught_up_picture(s, target, at_start, frame, before, &found)) return found;
      // A chained input's next part goes on where this one ends (the
      // picture kept from this one counts in the next one's time base).
      const AVRational time_base = s.video_in_stream->time_base;
      if ((before->buf[0] || at_start) && open_next_part(s, false)) {
        av_packet_unref(held);
        if (before->best_effort_timestamp != AV_NOPTS_VALUE)
          before->best_effort_timestamp =
              av_rescale_q(before->best_effort_timestamp, time_base, s.video_in_stream->time_base);
        continue;
      }
      if (!before->buf[0] && !at_start) return landed_late(AV_NOPTS_VALUE);
      const int64_t end = before->buf[0] ? picture_end(s, before) : 0;
      if (target_past_input(s, target, end)) {
        note_input_end(s, end);
        s.video_sink.sink_eos(s);
        return CatchUp{};
      }
      if (before->buf[0]) {
        s.video_sink.sink_seek(s, target, target);
        deliver_picture(s, before);
      }
      s.video_sink.sink_eos(s);
      return CatchUp{};
    }
    if (packet->stream_index == s.video_index && !keyed) keyed = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (packet->stream_index != s.video_index || !keyed) {
      av_packet_unref(packet);
      continue;
    }
    // A picture that is no reference and ends by the target need not be
    // decoded when a later one shows by the target: it waits for the next
    // packet to tell (after it may come a gap in the times).
    if (held->size > 0) {
      const int64_t next = video_packet_time(s, packet);
      const int64_t held_time = video_packet_time(s, held);
      const bool replaced = next != AV_NOPTS_VALUE && next > held_time && next <= target;
      const bool judged = catch_up_packet(s, held, replaced, target, at_start, before, &found);
      av_packet_unref(held);
      if (judged) {
        av_packet_unref(packet);
        return found;
      }
    }
    const int64_t packet_end = may_skip ? video_packet_end(s, packet) : AV_NOPTS_VALUE;
    if (packet_end != AV_NOPTS_VALUE && packet_end <= target) {
      av_packet_move_ref(held, packet);
      continue;
    }
    const bool judged = catch_up_packet(s, packet, false, target, at_start, before, &found);
    av_packet_unref(packet);
    if (judged) return found;
  }
}

CatchUp catch_up_video(DecoderState& s, int64_t target, SeekPlace place) {
  AVFrame* before = av_frame_alloc();
  AVPacket* held = av_packet_alloc();
  const CatchUp found = before && held ? catch_up_video_packets(s, target, place, before, held) : CatchUp{};
  av_packet_free(&held);
  av_frame_free(&before);
  s.video_decoder->skip_frame = AVDISCARD_DEFAULT;
  return found;
}

// An audio decoder gives its first samples after a seek right only with some
// sound before them (an MP3 frame's bit reservoir, the overlap of AAC's
// transform): the audio side is positioned that far ahead of the target, or
// where the demuxer can when it cannot go there.
bool seek_audio_ahead(DecoderState& s, int64_t position) {
  if (position == AV_NOPTS_VALUE) return false;
  const int64_t ahead = std::max(time_difference(position, AUDIO_PREROLL_US), s.file_start_time);
  if (avformat_seek_file(s.audio_input, -1, INT64_MIN, ahead, position, 0) >= 0) return true;
  return avformat_seek_file(s.audio_input, -1, INT64_MIN, position, INT64_MAX, 0) >= 0;
}

// Positions one side's demuxer at `place` and flushes its decoder. The audio
// side goes ahead by its pre-roll; a demuxer that cannot seek the audio by
// time has the run seek by bytes from then on (`place` becomes the first
// byte place for `pos`).
bool position_side(DecoderState& s, bool audio, SeekPlace& place, int64_t pos, int64_t target) {
  open_part_at(s, audio, target);
  if (audio && !place.by_bytes && !seek_audio_ahead(s, part_clock(s, audio, place.value))) {
    s.seek_by_bytes = 1;
    place = first_place(s, audio, pos, target);
  }
  AVFormatContext* input = audio ? s.audio_input : s.video_input;
  const bool timed_audio = audio && !place.by_bytes;
  if (!timed_audio) {
    const int64_t at = place.by_bytes ? place.value : part_clock(s, audio, place.value);
    if (at == AV_NOPTS_VALUE) return false;
    if (avformat_seek_file(input, -1, INT64_MIN, at, INT64_MAX, place.by_bytes ? AVSEEK_FLAG_BYTE : 0) < 0) return false;
  }
  if (audio)
    flush_decoder(s.audio_decoder, s.audio_decoder_drained);
  else
    flush_decoder(s.video_decoder, s.video_decoder_drained);
  return true;
}

// Seeks one side and catches it up to the target. A demuxer that landed
// later than the target needs is sought again, further back each time, and
// at last from the input's start, so what is delivered always starts at the
// target's own picture and sample.
int seek_side(DecoderState& s, bool audio, int64_t pos, int64_t target) {
  if (!audio && s.video_cover) {
    // Nothing to seek: the cover shows from the target on, unless the
    // target lies past the sound as well.
    s.cover_due = !target_past_input(s, target, 0);
    if (s.cover_due) {
      s.video_sink.sink_seek(s, target, target);
    } else {
      note_input_end(s, 0);
      s.video_sink.sink_eos(s);
    }
    return 0;
  }
  SeekPlace place = first_place(s, audio, pos, target);
  for (int attempt = 0;; ++attempt) {
    if (!position_side(s, audio, place, pos, target)) {
      log_error(audio ? "Faild to Seek Audio\n" : "Faild to Seek Video\n");
      return -1;
    }
    // By bytes the landing can be chosen: it leaves the sound its pre-roll.
    const int64_t needed_from = audio && place.by_bytes ? target - AUDIO_PREROLL_US : target;
    const CatchUp found = audio ? catch_up_audio(s, target, needed_from, place.at_start())
                                : catch_up_video(s, target, place);
    if (!found.late) return 0;
    place = earlier_place(s, place, found, needed_from, attempt);
  }
}

int seek_contexts_and_catch_up(DecoderState& s, int64_t pos, int64_t target) {
  s.sound_ended_at = AV_NOPTS_VALUE;
  s.input_ended_at = AV_NOPTS_VALUE;
  s.picture_stretch.clear();
  if (s.waiting_picture) av_frame_unref(s.waiting_picture);
  if (!s.video_disabled) {
    s.video_done = 0;
    s.video_draining = 0;
  }
  if (!s.audio_disabled) {
    s.audio_done = 0;
    s.audio_draining = 0;
  }
  if (!s.audio_disabled && seek_side(s, true, pos, target) < 0) return -1;
  if (!s.video_disabled && seek_side(s, false, pos, target) < 0) return -1;
  // Sound alone: it decides.
  if (s.video_disabled && s.sound_ended_at != AV_NOPTS_VALUE && s.seeking_start)
    s.input_ended_at = s.sound_ended_at;
  return 0;
}

// Nothing could take work: wait until the reader frees room (or 100 ms).
void idle_wait(DecoderState& s) {
  kplat::Handle events[2];
  int count = 0;
  if (s.video_feed.ring.open()) events[count++] = s.video_feed.ring.ring().consumed;
  if (s.audio_feed.ring.open()) events[count++] = s.audio_feed.ring.ring().consumed;
  kestrova::pause_for_peer(events, count, FEED_IDLE_WAIT_MS, FEED_IDLE_WAIT_MS);
}

// Seeks the feed to `target`. Where the input cannot be positioned there,
// the streams end instead of going on from wherever the demuxers are: the
// reader never gets pictures or sound from elsewhere as if they were the
// target's.
void seek_feed(DecoderState& s, int64_t target) {
  if (seek_input(s, target, target) == 0) {
    // The catch-up ended the streams: nothing of the input lies there.
    if (s.input_ended_at != AV_NOPTS_VALUE)
      log_error("Can't seek to %.3f s: the file ends at %.3f s\n", static_cast<double>(target) / 1e6,
                static_cast<double>(s.input_ended_at) / 1e6);
    return;
  }
  log_error("Can't seek to %.3f s: the streams end here\n", static_cast<double>(target) / 1e6);
  if (!s.video_disabled) s.video_sink.sink_eos(s);
  if (!s.audio_disabled) s.audio_sink.sink_eos(s);
}

void serve_seek_request(DecoderState& s, int step_result) {
  if (shared_load(s.block->seek_request) == 1) {
    if (!s.video_disabled) s.video_sink.sink_flush(s);
    if (!s.audio_disabled) s.audio_sink.sink_flush(s);
    seek_feed(s, kestrova::read_seek_target(*s.block));
    shared_add(s.block->seek_request, -1);
  } else if (step_result == 1 && !feed_closed(s)) {  // a closed feed ends at once
    idle_wait(s);
  }
}

}  // namespace

int audio_step(DecoderState& s) {
  if (s.audio_draining) {
    if (avcodec_receive_frame(s.audio_decoder, s.audio_frame) >= 0) {
      s.audio_sink.sink_frame(s, s.audio_frame);
      av_frame_unref(s.audio_frame);
    } else if (open_next_part(s, true)) {
      s.audio_draining = 0;
    } else {
      s.audio_sink.sink_eos(s);
    }
    return 0;
  }
  AVPacket* packet = s.audio_packet;
  const int result = read_input_packet(s, s.audio_input, packet);
  if (result == AVERROR(EAGAIN)) return -1;
  if (result < 0) {
    s.audio_draining = 1;
    start_drain(s.audio_decoder, s.audio_decoder_drained);
    return -1;
  }
  if (packet->stream_index == s.audio_index)
    decode_audio_packet(s, packet, true);
  else if (packet->stream_index == s.video_index)
    audio_feed_other_stream(s, packet_time(s, s.audio_input, packet));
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
  const int result = seek_contexts_and_catch_up(s, pos, target);
  s.audio_feed.hold = false;
  return result;
}

void run_feed(DecoderState& s) {
  // Each stream keeps its own times from here on: one that begins later than
  // the other gets silence or its first picture before it.
  const int64_t start = s.block->start_time;
  if (start != 0) {
    s.seeking_start = true;
    seek_feed(s, start);
    s.seeking_start = false;
  }
  while (ring_open_video(s) || ring_open_audio(s)) {
    audio_feed_service(s);
    const int result = decode_step(s);
    serve_seek_request(s, result);
  }
}

}  // namespace zarnu
