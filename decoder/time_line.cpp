// Finding the jumps in the times of an input whose clock may restart, and
// closing them up as packets are read. A byte position there lands anywhere
// on the file's own clock, which says nothing about the time along the file
// once the clock restarted: the jumps are mapped by byte position before
// anything is sought, so every packet, read through or after a seek, gets
// its place on the continuous timeline.
#include <algorithm>
#include <cstdlib>
#include <memory>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "decoder_state.h"
#include "time_map_store.h"
#include "time_math.h"

namespace zarnu {

namespace {

// A stream's times that step further than this either way, or back by more
// than BACK_US, jump (as players of these containers take it).
constexpr int64_t JUMP_US = 10000000;
constexpr int64_t BACK_US = 100000;
// A step that the stream's times return from within this much of its own
// sound or pictures was a glitch (a packet stamped wrong), not a jump: the
// times on either side of it keep their places.
constexpr int64_t RETURN_WINDOW_US = 1000000;
// Positions looked at along the input for signs of a jump.
constexpr int SAMPLES = 32;
// Landings a little out of order are the streams' interleaving, not a jump.
constexpr int64_t SAMPLE_SLACK_US = 500000;
// A step between two landings that takes this many times the input's mean
// time per byte may hide a jump: it is looked at closer.
constexpr double STEEP = 2.0;
// Spans this short (and inputs this small) are read packet by packet.
constexpr int64_t READ_THROUGH_BYTES = 512 * 1024;
constexpr int64_t SMALL_INPUT_BYTES = 4 * 1024 * 1024;
// How far past a position the stream's first timed packet is looked for.
constexpr int64_t LANDING_READ_BYTES = 4 * 1024 * 1024;

// A packet's time in microseconds on the input's own clock: its decoding
// time, else its presentation time; unknown where no sum on it could hold.
int64_t own_time(const AVFormatContext* input, const AVPacket* packet) {
  const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  return time_within_reach(to_microseconds(ts, input->streams[packet->stream_index]->time_base));
}

int stream_id(const AVFormatContext* input, const AVPacket* packet) {
  return input->streams[packet->stream_index]->id;
}

struct Landing {
  int64_t bytes;
  int64_t time;  // AV_NOPTS_VALUE: none found
};

struct ContextCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// A demuxer of its own for looking around, so the ones that decode stay
// where they are. `watched` is the stream whose times are looked at.
class Scanner {
 public:
  Scanner(AVFormatContext* input, int watched) : input_(input), packet_(av_packet_alloc()), watched_(watched) {}
  bool ready() const { return input_ && packet_; }
  int64_t size() const { return input_->pb ? avio_size(input_->pb) : -1; }

  // Whether the watched stream's times jump anywhere in the input.
  bool finds_a_jump() {
    const int64_t bytes = size();
    if (bytes <= 0) return false;
    if (bytes <= SMALL_INPUT_BYTES) return jumps_between(0, bytes);
    std::vector<Landing> landings;
    for (int i = 0; i <= SAMPLES; ++i) {
      const int64_t at = bytes / (SAMPLES + 1) * i;
      const int64_t time = landing_time(at);
      if (time != AV_NOPTS_VALUE) landings.push_back({at, time});
    }
    if (landings.size() < 2) return false;
    const Landing& first = landings.front();
    const Landing& last = landings.back();
    const double mean = last.time > first.time ? static_cast<double>(last.time - first.time) /
                                                     static_cast<double>(last.bytes - first.bytes)
                                               : 0;
    for (size_t i = 1; i < landings.size(); ++i) {
      const Landing& a = landings[i - 1];
      const Landing& b = landings[i];
      if (b.time < a.time - SAMPLE_SLACK_US) return true;
      const int64_t step = b.time - a.time;
      const bool steep = static_cast<double>(step) > STEEP * mean * static_cast<double>(b.bytes - a.bytes);
      if (step > JUMP_US && steep && jump_in_step(a, b)) return true;
    }
    return false;
  }

  // Reads the whole input with the jumps closed up: the shifts of
  // `streams`, and where the continuous timeline ends (microseconds on
  // the input's clock; AV_NOPTS_VALUE when nothing was timed).
  int64_t map_shifts(std::vector<StreamShifts>& streams) {
    // Where the times were expected before the last step, while a return
    // to them would still show the step a glitch: after a jump closed up,
    // on the clock before it (`offset`); after a smaller step forward, on
    // the current one.
    struct Return {
      int64_t next = AV_NOPTS_VALUE, offset = 0, left = 0;
      void expect(int64_t expected, int64_t at_offset) { *this = {expected, at_offset, RETURN_WINDOW_US}; }
      bool met(int64_t raw) const {
        return next != AV_NOPTS_VALUE && std::abs(raw + offset - next) <= BACK_US;
      }
      void run_on(int64_t length) {
        if (next == AV_NOPTS_VALUE) return;
        next += length;
        left -= std::max<int64_t>(length, 1);
        if (left <= 0) next = AV_NOPTS_VALUE;
      }
    };
    struct Track {
      int64_t last = AV_NOPTS_VALUE, next = AV_NOPTS_VALUE, step = 0;
      bool due = false;  // the next packet records the current offset
      Return after_jump, after_step;
    };
    std::vector<Track> tracks(streams.size());
    int64_t offset = 0;
    int64_t end = AV_NOPTS_VALUE;
    if (!seek_bytes(0)) return end;
    while (read()) {
      const int id = stream_id(input_.get(), packet_.get());
      const auto it = std::find_if(streams.begin(), streams.end(), [id](const StreamShifts& s) { return s.id == id; });
      const int64_t raw = own_time(input_.get(), packet_.get());
      if (it == streams.end() || raw == AV_NOPTS_VALUE) continue;
      Track& track = tracks[static_cast<size_t>(it - streams.begin())];
      int64_t time = raw + offset;
      if (track.next != AV_NOPTS_VALUE) {
        const int64_t delta = time - track.next;
        if (track.after_jump.met(raw)) {
          // Back on the clock before the jump: the packets between were
          // stamped wrong, and the jump is undone.
          offset = track.after_jump.offset;
          time = raw + offset;
          track.after_jump = {};
          for (Track& t : tracks) t.due = true;
        } else if (track.after_step.met(raw)) {
          track.after_step = {};
        } else if (delta > JUMP_US || delta < -JUMP_US || time + BACK_US < track.last) {
          track.after_jump.expect(track.next, offset);
          offset -= delta;
          time -= delta;
          for (Track& t : tracks) t.due = true;
        } else if (delta > BACK_US) {
          track.after_step.expect(track.next, offset);
        }
      }
      if (track.due && packet_->pos >= 0) {
        it->shifts.push_back({packet_->pos, offset});
        track.due = false;
      }
      const AVRational time_base = input_->streams[packet_->stream_index]->time_base;
      const int64_t own_length = packet_duration(time_base);
      const int64_t length = own_length > 0 ? own_length : track.step;
      if (track.last != AV_NOPTS_VALUE && time > track.last) track.step = time - track.last;
      track.last = time;
      track.next = time + std::max<int64_t>(length, 0);
      track.after_jump.run_on(std::max<int64_t>(length, 0));
      track.after_step.run_on(std::max<int64_t>(length, 0));
      // The end counts a packet's own duration only, not a guess from the
      // step before it (several sound frames may share one step).
      const int64_t shown = show_time(time_base) + offset;
      end = std::max(end == AV_NOPTS_VALUE ? shown : end, shown + own_length);
    }
    return end;
  }

 private:
  bool seek_bytes(int64_t bytes) {
    return avformat_seek_file(input_.get(), -1, INT64_MIN, bytes, INT64_MAX, AVSEEK_FLAG_BYTE) >= 0;
  }

  // The next packet (unreferenced again at the next read); false at the end.
  bool read() {
    av_packet_unref(packet_.get());
    for (;;) {
      const int result = av_read_frame(input_.get(), packet_.get());
      if (result == AVERROR(EAGAIN)) continue;
      return result >= 0;
    }
  }

  // The packet read last's own duration; 0 when it has none (or none
  // that any sum could hold).
  int64_t packet_duration(AVRational time_base) const {
    const int64_t length = packet_->duration > 0 ? time_within_reach(to_microseconds(packet_->duration, time_base)) : 0;
    return length == AV_NOPTS_VALUE ? 0 : length;
  }

  // Where the packet read last shows on the input's clock: its
  // presentation time, unless that is as far from its decoding time as a
  // jump (a picture of the other side of one).
  int64_t show_time(AVRational time_base) const {
    const int64_t decoded = own_time(input_.get(), packet_.get());
    const int64_t shown = time_within_reach(to_microseconds(packet_->pts, time_base));
    return shown == AV_NOPTS_VALUE || std::abs(shown - decoded) > JUMP_US ? decoded : shown;
  }

  bool watched(const AVPacket* packet) const { return stream_id(input_.get(), packet) == watched_; }

  // The time of the watched stream's first timed packet from `bytes` on.
  int64_t landing_time(int64_t bytes) {
    if (!seek_bytes(bytes)) return AV_NOPTS_VALUE;
    while (read()) {
      if (packet_->pos > bytes + LANDING_READ_BYTES) break;
      const int64_t time = watched(packet_.get()) ? own_time(input_.get(), packet_.get()) : AV_NOPTS_VALUE;
      if (time != AV_NOPTS_VALUE) return time;
    }
    return AV_NOPTS_VALUE;
  }

  // Whether the watched stream jumps between two packets that start in
  // [from, to) (reading from `from` on).
  bool jumps_between(int64_t from, int64_t to) {
    if (!seek_bytes(from)) return false;
    int64_t last = AV_NOPTS_VALUE;
    while (read() && packet_->pos < to) {
      const int64_t time = watched(packet_.get()) ? own_time(input_.get(), packet_.get()) : AV_NOPTS_VALUE;
      if (time == AV_NOPTS_VALUE) continue;
      if (last != AV_NOPTS_VALUE && (time - last > JUMP_US || time + BACK_US < last)) return true;
      last = time;
    }
    return false;
  }

  // Whether a long step between two landings is one jump: halved towards
  // the larger step until it is short enough to read through.
  bool jump_in_step(Landing a, Landing b) {
    while (b.bytes - a.bytes > READ_THROUGH_BYTES) {
      const Landing middle{a.bytes + (b.bytes - a.bytes) / 2, landing_time(a.bytes + (b.bytes - a.bytes) / 2)};
      if (middle.time == AV_NOPTS_VALUE) break;
      if (middle.time < a.time - SAMPLE_SLACK_US || middle.time > b.time + SAMPLE_SLACK_US) return true;
      (middle.time - a.time >= b.time - middle.time ? b : a) = middle;
      if (b.time - a.time <= JUMP_US) return false;
    }
    return jumps_between(a.bytes, b.bytes + 1);
  }

  std::unique_ptr<AVFormatContext, ContextCloser> input_;
  std::unique_ptr<AVPacket, PacketFreer> packet_;
  int watched_;
};

bool clock_may_restart(const AVFormatContext* input) {
  return input && (input->iformat->flags & AVFMT_TS_DISCONT) != 0;
}

// The jumps closed up: those of the stream with the most.
size_t jump_count(const std::vector<StreamShifts>& streams) {
  size_t jumps = 0;
  for (const StreamShifts& stream : streams) jumps = std::max(jumps, stream.shifts.size());
  return jumps;
}

// Reads the input for its jumps into `line` (left as it is when there are
// none); false when the input could not be read.
bool read_time_jumps(const DecoderState& s, const AVStream* video, const AVStream* audio, TimeLine& line) {
  AVFormatContext* opened = nullptr;
  if (open_local_file(&opened, input_path(*s.block)) < 0) return false;
  Scanner scanner(opened, video ? video->id : audio->id);
  if (!scanner.ready()) return false;
  if (!scanner.finds_a_jump()) return true;
  std::vector<StreamShifts> streams;
  for (const AVStream* stream : {video, audio})
    if (stream) streams.push_back(StreamShifts{stream->id, {}, 0});
  const int64_t end = scanner.map_shifts(streams);
  if (jump_count(streams) == 0 || end == AV_NOPTS_VALUE) return true;
  line.streams = std::move(streams);
  line.closed_up = true;
  line.length = std::max<int64_t>(end - s.file_start_time, 0);
  return true;
}

}  // namespace

void map_time_jumps(DecoderState& s) {
  if (!clock_may_restart(s.video_input) && !clock_may_restart(s.audio_input)) return;
  const AVStream* video = s.video_disabled ? nullptr : s.video_in_stream;
  const AVStream* audio = s.audio_disabled ? nullptr : s.audio_in_stream;
  if (!video && !audio) return;
  TimeLineInput input{{video ? video->id : -1, audio ? audio->id : -1}, s.file_start_time};
  KeptTimeLine kept(input_path(*s.block), std::move(input));
  if (!kept.find(&s.time_line)) {
    if (!read_time_jumps(s, video, audio, s.time_line)) return;
    kept.keep(s.time_line);
  }
  if (!s.time_line.closed_up) return;
  log_warning("The times in the file jump %zu time(s); they are closed up: the file plays through in %.2f s\n",
              jump_count(s.time_line.streams), static_cast<double>(s.time_line.length) / 1e6);
}

int read_packet(DecoderState& s, AVFormatContext* input, AVPacket* packet) {
  const int result = av_read_frame(input, packet);
  if (result < 0 || !s.time_line.closed_up) return result;
  const int id = stream_id(input, packet);
  auto& streams = s.time_line.streams;
  const auto it = std::find_if(streams.begin(), streams.end(), [id](const StreamShifts& t) { return t.id == id; });
  if (it == streams.end()) return result;
  if (packet->pos >= 0) {
    const auto after = std::upper_bound(it->shifts.begin(), it->shifts.end(), packet->pos,
                                        [](int64_t pos, const TimeShift& shift) { return pos < shift.pos; });
    it->last_offset = after == it->shifts.begin() ? 0 : std::prev(after)->offset;
  }
  const AVRational time_base = input->streams[packet->stream_index]->time_base;
  // A picture decoded before a jump but shown after it (or the other way
  // round) has no time on the continuous timeline: it follows the picture
  // before it, as any picture without a time does.
  const int64_t shown_after =
      packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE
          ? 0
          : time_difference(to_microseconds(packet->pts, time_base), to_microseconds(packet->dts, time_base));
  if (shown_after == AV_NOPTS_VALUE || std::abs(shown_after) > JUMP_US) {
    packet->pts = AV_NOPTS_VALUE;
    packet->dts = AV_NOPTS_VALUE;
  }
  if (it->last_offset == 0) return result;
  const int64_t shift = av_rescale_q(it->last_offset, AVRational{1, 1000000}, time_base);
  packet->pts = time_sum(packet->pts, shift);
  packet->dts = time_sum(packet->dts, shift);
  return result;
}

int64_t input_length(const DecoderState& s, const AVFormatContext* input) {
  if (s.time_line.closed_up) return s.time_line.length;
  if (!input || input->duration == AV_NOPTS_VALUE || input->duration < 0) return 0;
  return input->duration;
}

}  // namespace zarnu
