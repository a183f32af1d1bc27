// The byte position to start a catch-up from in an input sought by bytes.
// A position from the mean byte rate lands far from the target where the
// rate changes along the file (a broadcast recording whose second hour
// carries a twentieth of the first's): the landing is corrected by looking
// at the times found at a few positions, nearer each time, before anything
// is decoded.
#include <algorithm>

#include "decoder_state.h"
#include "time_math.h"

namespace zarnu {

namespace {

constexpr int MAX_BYTE_PROBES = 24;
// A landing this far before the goal is decoded forward from there.
constexpr int64_t EARLY_ENOUGH_US = 3000000;
// Each new position aims this far before the goal, so that a landing near
// it tends to be early (usable) rather than late.
constexpr int64_t AIM_BEFORE_US = 1000000;
// Positions closer than this are not told apart any further.
constexpr int64_t MIN_BYTE_SPAN = 64 * 1024;

// A position and the time found there (unknown: nothing timed before the
// input's end).
struct Landing {
  int64_t bytes;
  int64_t time;
};

// The time a catch-up from `bytes` would start at: the side's first timed
// sound packet, or its first key picture with a time (pictures before one
// cannot be decoded after a byte seek). Unknown when the input ends first or
// cannot be positioned there.
int64_t landing_time(DecoderState& s, bool audio, int64_t bytes) {
  AVFormatContext* input = audio ? s.audio_input : s.video_input;
  AVPacket* packet = audio ? s.audio_packet : s.video_packet;
  const int index = audio ? s.audio_index : s.video_index;
  const AVStream* stream = audio ? s.audio_in_stream : s.video_in_stream;
  if (avformat_seek_file(input, -1, INT64_MIN, bytes, INT64_MAX, AVSEEK_FLAG_BYTE) < 0) return AV_NOPTS_VALUE;
  for (;;) {
    const int result = read_input_packet(s, input, packet);
    if (result == AVERROR(EAGAIN)) continue;
    if (result < 0) return AV_NOPTS_VALUE;
    const bool usable = packet->stream_index == index && (audio || (packet->flags & AV_PKT_FLAG_KEY) != 0);
    const int64_t ts = audio && packet->pts == AV_NOPTS_VALUE ? packet->dts : packet->pts;
    av_packet_unref(packet);
    const int64_t us = usable ? to_microseconds(ts, stream->time_base) : AV_NOPTS_VALUE;
    const int64_t time = time_difference(us, s.file_start_time);
    if (time != AV_NOPTS_VALUE) return time;
  }
}

// The next position between an early landing and a late one: where the
// times found there put `aim` when the bytes run evenly between them, kept
// off both ends; halfway when the late one has no time or `halve` is set.
int64_t between(const Landing& early, const Landing& late, int64_t aim, bool halve) {
  const int64_t span = late.bytes - early.bytes;
  const int64_t reach = time_difference(late.time, early.time);
  const int64_t to_aim = time_difference(aim, early.time);
  double share = 0.5;
  if (!halve && reach != AV_NOPTS_VALUE && reach > 0 && to_aim != AV_NOPTS_VALUE)
    share = static_cast<double>(to_aim) / static_cast<double>(reach);
  share = std::clamp(share, 1.0 / 64, 63.0 / 64);
  return early.bytes + static_cast<int64_t>(static_cast<double>(span) * share);
}

}  // namespace

int64_t nearer_byte_place(DecoderState& s, bool audio, int64_t first, int64_t goal) {
  AVFormatContext* input = audio ? s.audio_input : s.video_input;
  const int64_t size = input && input->pb ? avio_size(input->pb) : -1;
  if (first <= 0 || size <= 0) return first;
  // The input's start is never late; its end stands for a landing at the
  // input's length, where one is known.
  Landing early{0, 0};
  const int64_t known = input_length(s, input);
  const int64_t length = known > 0 ? known : AV_NOPTS_VALUE;
  Landing late{size, length};
  int64_t place = std::min(first, size - 1);
  int same_side = 0;  // landings in a row on the same side of the goal
  bool last_early = false;
  for (int probe = 0; probe < MAX_BYTE_PROBES; ++probe) {
    const int64_t time = landing_time(s, audio, place);
    const bool is_early = time != AV_NOPTS_VALUE && time <= goal;
    const int64_t ahead = time_difference(goal, time);
    if (is_early && ahead != AV_NOPTS_VALUE && ahead <= EARLY_ENOUGH_US) return place;
    same_side = probe > 0 && is_early == last_early ? same_side + 1 : 0;
    last_early = is_early;
    (is_early ? early : late) = Landing{place, time};
    if (late.bytes - early.bytes <= MIN_BYTE_SPAN) break;
    // A second landing in a row on one side halves the span instead: the
    // bytes do not run evenly there.
    place = between(early, late, goal - AIM_BEFORE_US, same_side > 0);
  }
  return early.bytes;
}

}  // namespace zarnu
