#include "picture_stretch.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "decoder_state.h"
#include "time_math.h"

namespace zarnu {

namespace {

// A picture this far from the stream's clock starts a stretch; one nearer
// shows at most this much early or late, where it is.
constexpr int64_t PICTURE_LEAP_US = 500000;

// A packet's time `ts` from the input's start; unknown beyond what the
// arithmetic holds.
int64_t field_time(const DecoderState& s, const AVPacket* packet, int64_t ts) {
  const AVRational time_base = s.video_input->streams[packet->stream_index]->time_base;
  return time_within_reach(time_difference(to_microseconds(ts, time_base), s.file_start_time));
}

// A packet's presentation time (else its decoding time): what the picture
// shows at, B pictures a few frames out of order.
int64_t packet_time(const DecoderState& s, const AVPacket* packet) {
  return field_time(s, packet, packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
}

int64_t packet_length(const DecoderState& s, const AVPacket* packet) {
  if (packet->duration <= 0) return 0;
  const int64_t length =
      time_within_reach(to_microseconds(packet->duration, s.video_input->streams[packet->stream_index]->time_base));
  return length == AV_NOPTS_VALUE ? 0 : length;
}

// The stream's clock goes on from a packet kept where it is: the next
// picture is expected after the latest one shown so far (B pictures come
// before pictures they show after).
void follow(PictureStretch& p, int64_t time, int64_t length) {
  if (time == AV_NOPTS_VALUE) return;
  if (p.last != AV_NOPTS_VALUE && time > p.last) p.step = time - p.last;
  p.last = time;
  const int64_t end = time_sum(time, length > 0 ? length : p.step);
  p.expected = p.expected == AV_NOPTS_VALUE || end == AV_NOPTS_VALUE ? end : std::max(p.expected, end);
}

// Moves one of a glitch's packet times back by the stretch's offset where
// it lies on the stretch's clock: a packet's presentation and decoding
// times may lie on either side of the stretch's edge (B pictures).
void move_back(const DecoderState& s, const AVPacket* packet, int64_t& ts, int64_t offset) {
  const StretchJudge& judge = s.picture_stretch.judge;
  const auto on_clock_left = [&](int64_t t) {
    return t != AV_NOPTS_VALUE && t >= judge.left_at() - PICTURE_LEAP_US && t <= judge.clock_now() + PICTURE_LEAP_US;
  };
  const int64_t t = field_time(s, packet, ts);
  if (t == AV_NOPTS_VALUE || on_clock_left(t) || !on_clock_left(time_difference(t, offset))) return;
  const AVRational time_base = s.video_input->streams[packet->stream_index]->time_base;
  ts = time_difference(ts, av_rescale_q(offset, AVRational{1, 1000000}, time_base));
}

// Releases the packets held, a glitch's moved back onto the clock the
// stream kept.
void release(DecoderState& s, PictureStretch& p, bool glitch) {
  const int64_t offset = time_difference(p.judge.stretch_start(), p.judge.left_at());
  // After a jump the clock goes on from the stretch's times.
  if (!glitch) p.expected = p.last = AV_NOPTS_VALUE;
  for (size_t i = p.released; i < p.packets.size(); ++i) {
    AVPacket* packet = p.packets[i];
    if (glitch && offset != AV_NOPTS_VALUE) {
      move_back(s, packet, packet->pts, offset);
      move_back(s, packet, packet->dts, offset);
    }
    follow(p, packet_time(s, packet), packet_length(s, packet));
  }
  p.released = p.packets.size();
}

// Judges the stream's packet just read ahead (the last one held).
void judge_picture(DecoderState& s, PictureStretch& p, const AVPacket* packet) {
  const int64_t time = packet_time(s, packet);
  const int64_t length = packet_length(s, packet);
  if (!p.judge.open()) {
    const int64_t off = time_difference(time, p.expected);
    if (time != AV_NOPTS_VALUE && p.expected != AV_NOPTS_VALUE &&
        (off == AV_NOPTS_VALUE || std::abs(off) > PICTURE_LEAP_US)) {
      p.judge.start(p.expected, time, length, packet->size);
      return;
    }
    follow(p, time, length);
    p.released = p.packets.size();
    return;
  }
  switch (p.judge.next_piece(time, length, packet->size, PICTURE_LEAP_US)) {
    case StretchVerdict::Held:
      return;
    case StretchVerdict::Glitch:
      release(s, p, true);
      return;
    case StretchVerdict::Jump:
      release(s, p, false);
      return;
  }
}

}  // namespace

void PictureStretch::clear() {
  for (AVPacket*& packet : packets) av_packet_free(&packet);
  packets.clear();
  released = 0;
  judge.reset();
  expected = last = AV_NOPTS_VALUE;
  step = 0;
  end_result = 0;
}

int read_picture_packet(DecoderState& s, AVPacket* packet) {
  PictureStretch& p = s.picture_stretch;
  for (;;) {
    if (p.released > 0) {
      AVPacket* front = p.packets.front();
      p.packets.pop_front();
      p.released -= 1;
      av_packet_move_ref(packet, front);
      av_packet_free(&front);
      return 0;
    }
    if (p.end_result < 0) {
      if (p.packets.empty()) return p.end_result;
      // Nothing after the stretch: the file's own times decide.
      p.judge.stream_end();
      release(s, p, false);
      continue;
    }
    const int result = read_input_packet(s, s.video_input, packet);
    if (result == AVERROR(EAGAIN)) return result;
    if (result < 0) {
      p.end_result = result;
      continue;
    }
    if (packet->stream_index != s.video_index) {
      // Another stream going on along the clock the pictures kept.
      if (p.judge.open() && packet->stream_index == s.audio_index &&
          p.judge.other_stream(packet_time(s, packet)) == StretchVerdict::Glitch)
        release(s, p, true);
      if (!p.judge.open() && p.released == 0) return 0;  // the caller passes it by
      av_packet_unref(packet);
      continue;
    }
    AVPacket* held = av_packet_alloc();
    if (!held) return AVERROR(ENOMEM);
    av_packet_move_ref(held, packet);
    p.packets.push_back(held);
    judge_picture(s, p, held);
  }
}

}  // namespace zarnu
