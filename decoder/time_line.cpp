// Mapping the jumps in the times of an input whose clock may restart, and
// closing them up as packets are read. A byte position there lands anywhere
// on the file's own clock, which says nothing about the time along the file
// once the clock restarted: the jumps are mapped by byte position, reading
// the file's packets through once before anything is sought, so every
// packet, read on from the start or after a seek, gets its place on the
// continuous timeline. A file too large to be read within the bound is
// mapped as far as the bound reaches, and further as its packets are read.
#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "clock_step.h"
#include "decoder_state.h"
#include "packet_reader.h"
#include "platform/kernel/kernel.h"
#include "time_map_store.h"
#include "time_math.h"

namespace zarnu {

namespace {

// The default reach of the read made before anything is decoded.
constexpr int64_t MAP_BYTES = INT64_MAX;
constexpr int64_t MAP_SECONDS = 20;
constexpr const char* MAP_BYTES_VARIABLE = "KESTROVA_JUMP_MAP_BYTES";
constexpr const char* MAP_SECONDS_VARIABLE = "KESTROVA_JUMP_MAP_SECONDS";
// A map carried on in another process starts reading this far before its
// reach, to learn where each stream was expected there.
constexpr int64_t RESUME_BYTES = 4 * 1024 * 1024;

int64_t bound_from_environment(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return end && *end == '\0' && value > 0 ? value : fallback;
}

// A packet's time in microseconds on the raw clock: its decoding time, else
// its presentation time; unknown where no sum on it could hold.
int64_t raw_time(const AVStream* stream, const AVPacket* packet) {
  const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  return time_within_reach(to_microseconds(ts, stream->time_base));
}

// Where a packet shows on the raw clock: its presentation time, unless that
// is as far from its decoding time as a jump (a picture of the other side
// of one).
int64_t raw_show_time(const AVStream* stream, const AVPacket* packet) {
  const int64_t decoded = raw_time(stream, packet);
  const int64_t shown = time_within_reach(to_microseconds(packet->pts, stream->time_base));
  const int64_t apart = time_difference(shown, decoded);
  return apart == AV_NOPTS_VALUE || std::abs(apart) > CLOCK_JUMP_US ? decoded : shown;
}

// A packet's own duration; 0 when it has none (or none any sum could hold).
int64_t own_duration(const AVStream* stream, const AVPacket* packet) {
  if (packet->duration <= 0) return 0;
  const int64_t length = time_within_reach(to_microseconds(packet->duration, stream->time_base));
  return length == AV_NOPTS_VALUE ? 0 : length;
}

// Streams whose times are mapped: sound and pictures (a cover's one picture
// and sparse streams such as subtitles say nothing of the clock).
bool mapped_kind(const AVStream* stream) {
  const AVMediaType type = stream->codecpar->codec_type;
  return (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) &&
         !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// The offset in force for a stream's packet at byte `pos`.
int64_t offset_at(const StreamShifts& stream, int64_t pos) {
  const auto after = std::upper_bound(stream.shifts.begin(), stream.shifts.end(), pos,
                                      [](int64_t p, const TimeShift& shift) { return p < shift.pos; });
  return after == stream.shifts.begin() ? 0 : std::prev(after)->offset;
}

bool clock_may_restart(const AVFormatContext* input) {
  return input && (input->iformat->flags & AVFMT_TS_DISCONT) != 0;
}

}  // namespace

// The read of the map: one demuxer of its own, read on from where the map
// reaches, and where each stream stands there.
class JumpMapper {
 public:
  explicit JumpMapper(TimeLine& map) : map_(map) {}

  // Reads on while `more` says so (given the bytes read this time), at most
  // until a packet of stream `id` past byte `pos` (id -1: to the end).
  template <typename More>
  void read_on(const DecoderState& s, int id, int64_t pos, More more) {
    if (map_.whole || !open(s)) return;
    const int64_t from = map_.mapped_bytes;
    for (;;) {
      if (!more(map_.mapped_bytes - from)) return;
      const AVPacket* packet = reader_->next();
      if (!packet) {
        map_.whole = true;
        reader_.reset();
        return;
      }
      map_.mapped_bytes = std::max(map_.mapped_bytes, packet->pos);
      const AVStream* stream = reader_->input()->streams[packet->stream_index];
      if (!mapped_kind(stream)) continue;
      place(stream, packet);
      if (stream->id == id && packet->pos >= pos) return;
    }
  }

  // The offset a packet of stream `id` without a byte position takes: that
  // of the stream's packet read last.
  int64_t& latest_offset(int id) {
    for (auto& [stream, offset] : latest_offsets_)
      if (stream == id) return offset;
    return latest_offsets_.emplace_back(id, 0).second;
  }

 private:
  struct Track {
    int64_t offset = 0;                 // raw to continuous
    int64_t latest = AV_NOPTS_VALUE;    // continuous time of the latest packet
    int64_t latest_raw = AV_NOPTS_VALUE;  // the same on the raw clock
    int64_t expected = AV_NOPTS_VALUE;  // continuous time where it goes on
    int64_t step = 0;  // between its latest two packets: the length of one without its own
    ClockBefore before;
    bool due = false;  // the offset is recorded at its next packet with a position
    // Where the map this one carries on ended for the stream: packets before
    // it have their offsets (an Ogg page's packets share its position).
    int64_t resumed_at = -1;
  };

  bool open(const DecoderState& s) {
    if (reader_) return reader_->ready();
    AVFormatContext* input = nullptr;
    if (open_local_file(&input, input_path(*s.block)) < 0) return false;
    reader_ = std::make_unique<PacketReader>(s, input);
    if (!reader_->ready()) return false;
    // A map made elsewhere is carried on from a little before its reach.
    if (map_.mapped_bytes > 0 && !reader_->seek_bytes(std::max<int64_t>(map_.mapped_bytes - RESUME_BYTES, 0)))
      return false;
    tracks_.resize(map_.streams.size());
    for (size_t i = 0; i < tracks_.size(); ++i) tracks_[i].resumed_at = map_.streams[i].mapped_to;
    return true;
  }

  size_t track_of(int id) {
    for (size_t i = 0; i < map_.streams.size(); ++i)
      if (map_.streams[i].id == id) return i;
    StreamShifts added;
    added.id = id;
    map_.streams.push_back(added);
    tracks_.emplace_back();
    return map_.streams.size() - 1;
  }

  // The offsets the other streams are on.
  const std::vector<int64_t>& other_offsets(size_t index) {
    others_.clear();
    for (size_t i = 0; i < tracks_.size(); ++i)
      if (i != index && tracks_[i].expected != AV_NOPTS_VALUE) others_.push_back(tracks_[i].offset);
    return others_;
  }

  // Gives one packet its offset, records a change of it, and follows the
  // stream's times on.
  void place(const AVStream* stream, const AVPacket* packet) {
    const size_t index = track_of(stream->id);
    StreamShifts& shifts = map_.streams[index];
    Track& track = tracks_[index];
    const int64_t raw = raw_time(stream, packet);
    const int64_t length = own_duration(stream, packet);
    if (raw == AV_NOPTS_VALUE) {
      // Ogg gives a time to the first packet of a page only: the packets
      // after it follow by their own durations.
      follow(track, length, packet->pos);
      return;
    }
    // A map carried on from elsewhere has the offsets of what it read.
    const bool known = packet->pos >= 0 && packet->pos < track.resumed_at;
    const int64_t offset = known ? offset_at(shifts, packet->pos) : step_offset(index, raw, packet->pos);
    const int64_t time = time_sum(raw, offset);
    if (time == AV_NOPTS_VALUE) return;
    if (offset != track.offset || (track.latest == AV_NOPTS_VALUE && offset != 0)) track.due = true;
    track.offset = offset;
    if (track.due && packet->pos >= 0 && !known) {
      shifts.shifts.push_back({packet->pos, offset});
      map_.closed_up = map_.closed_up || offset != 0;
      track.due = false;
    }
    // A packet without a duration of its own lasts the step between the two
    // before it (not the step to it, which may be a glitch's).
    const int64_t goes_on = length > 0 ? length : track.step;
    if (track.latest != AV_NOPTS_VALUE && time > track.latest) track.step = time_difference(time, track.latest);
    track.latest = time;
    track.latest_raw = raw;
    track.expected = time;
    follow(track, goes_on, packet->pos);
    latest_track_ = index;
    if (packet->pos >= 0) shifts.mapped_to = std::max(shifts.mapped_to, packet->pos);
    // What a map carried on had read is in its span already (the one packet
    // of an Ogg page before a jump in it has the page's offset there).
    if (!known) extend_span(shifts, time_sum(raw_show_time(stream, packet), offset), length);
  }

  // The offset of a stream's packet at raw time `raw` that the map has not
  // placed yet (unknown: it has no place); notes where the stream was
  // expected before a step that a return would show a glitch.
  int64_t step_offset(size_t index, int64_t raw, int64_t pos) {
    Track& track = tracks_[index];
    if (track.expected == AV_NOPTS_VALUE) return first_placed(index, raw);
    const ClockStep step =
        classify_step(raw, track.offset, track.expected, track.latest, track.before, other_offsets(index));
    const bool forward = time_difference(time_sum(raw, step.offset), track.expected) > CLOCK_BACK_US;
    if (step.kind == StepKind::Returns)
      track.before = {};
    else if (step.kind != StepKind::RunsOn || forward)  // a step forward kept as time, too
      track.before = {track.expected, track.offset, RETURN_WINDOW_US, pos};
    return step.offset;
  }

  // Where the stream starts and the file ends on the continuous clock: a
  // packet shown at `shown` of its own duration `length` (not a guess from
  // the step before it: several sound frames may share one step).
  void extend_span(StreamShifts& shifts, int64_t shown, int64_t length) {
    const int64_t end = time_sum(shown, length);
    if (shown != AV_NOPTS_VALUE && (shifts.continuous_start == AV_NOPTS_VALUE || shown < shifts.continuous_start))
      shifts.continuous_start = shown;
    if (end != AV_NOPTS_VALUE && (map_.continuous_end == AV_NOPTS_VALUE || end > map_.continuous_end))
      map_.continuous_end = end;
  }

  // The stream goes on by a packet of `length` at byte `pos`.
  static void follow(Track& track, int64_t length, int64_t pos) {
    track.expected = time_sum(track.expected, length);
    if (!track.before.open()) return;
    track.before.expected = time_sum(track.before.expected, length);
    if (pos < 0 || pos != track.before.unit) track.before.left -= std::max<int64_t>(length, 1);
  }

  // A stream met for the first time has no times of its own to go on from:
  // it is placed against the stream read last.
  int64_t first_placed(size_t index, int64_t raw) const {
    if (latest_track_ >= tracks_.size() || latest_track_ == index) return 0;
    const Track& other = tracks_[latest_track_];
    return first_offset(raw, other.latest_raw, other.offset, other.expected);
  }

  TimeLine& map_;
  std::unique_ptr<PacketReader> reader_;
  std::vector<Track> tracks_;
  size_t latest_track_ = SIZE_MAX;
  std::vector<int64_t> others_;
  std::vector<std::pair<int, int64_t>> latest_offsets_;
};

namespace {

size_t jumps_of(const TimeLine& map) {
  size_t jumps = 0;
  for (const StreamShifts& stream : map.streams) jumps = std::max(jumps, stream.shifts.size());
  return jumps;
}

// The input's time 0 on the continuous clock: the earliest start of the
// streams in use there.
void start_on_continuous_clock(DecoderState& s) {
  int64_t start = AV_NOPTS_VALUE;
  for (const AVStream* stream : {s.video_in_stream, s.audio_in_stream}) {
    if (!stream) continue;
    for (const StreamShifts& mapped : s.time_line.streams)
      if (mapped.id == stream->id && mapped.continuous_start != AV_NOPTS_VALUE &&
          (start == AV_NOPTS_VALUE || mapped.continuous_start < start))
        start = mapped.continuous_start;
  }
  if (start != AV_NOPTS_VALUE) s.file_start_time = start;
}

}  // namespace

MapReach map_reach_from_environment() {
  return {bound_from_environment(MAP_BYTES_VARIABLE, MAP_BYTES),
          bound_from_environment(MAP_SECONDS_VARIABLE, MAP_SECONDS) * 1000};
}

void map_time_jumps(DecoderState& s) {
  if (!clock_may_restart(s.video_input) && !clock_may_restart(s.audio_input)) return;
  if (!s.video_in_stream && !s.audio_in_stream) return;
  const MapReach reach = map_reach_from_environment();
  // A map kept by an earlier decoder of the file is used as it is when
  // whole, and carried on from its reach when not.
  KeptTimeLine kept(input_path(*s.block), reach);
  const bool found = kept.find(&s.time_line);
  const TimeLine& map = s.time_line;
  const int64_t kept_reach = map.mapped_bytes;
  const bool kept_whole = map.whole;
  s.jump_mapper = std::make_shared<JumpMapper>(s.time_line);
  const uint64_t started_ms = kplat::monotonic_ms();
  s.jump_mapper->read_on(s, -1, 0, [&](int64_t bytes) {
    return bytes < reach.bytes && kplat::monotonic_ms() - started_ms < static_cast<uint64_t>(reach.ms);
  });
  if (!found || map.mapped_bytes != kept_reach || map.whole != kept_whole) kept.keep(map);
  if (map.closed_up) start_on_continuous_clock(s);
  const int64_t length = input_length(s, nullptr);
  if (!map.whole)
    log_warning("The file is read for jumps of its times up to byte %lld (%lld s at most); past it they are closed "
                "up as it is read: its length %.2f s is estimated\n",
                static_cast<long long>(map.mapped_bytes), static_cast<long long>(reach.ms / 1000),
                static_cast<double>(length) / 1e6);
  if (map.closed_up)
    log_warning("The times in the file jump %zu time(s); they are closed up: the file plays through in %.2f s\n",
                jumps_of(map), static_cast<double>(length) / 1e6);
}

int read_packet(DecoderState& s, AVFormatContext* input, AVPacket* packet) {
  const int result = av_read_frame(input, packet);
  if (result < 0 || !s.jump_mapper) return result;
  const AVStream* stream = input->streams[packet->stream_index];
  if (!mapped_kind(stream)) return result;
  const int id = stream->id;
  int64_t& latest = s.jump_mapper->latest_offset(id);
  if (packet->pos >= 0) {
    auto& streams = s.time_line.streams;
    auto it = std::find_if(streams.begin(), streams.end(), [id](const StreamShifts& t) { return t.id == id; });
    if (!s.time_line.whole && (it == streams.end() || packet->pos > it->mapped_to)) {
      // Past the map's reach: it is carried on as far as this packet.
      s.jump_mapper->read_on(s, id, packet->pos, [](int64_t) { return true; });
      it = std::find_if(streams.begin(), streams.end(), [id](const StreamShifts& t) { return t.id == id; });
    }
    if (it != streams.end()) latest = offset_at(*it, packet->pos);
  }
  const AVRational time_base = stream->time_base;
  // A picture decoded before a jump but shown after it (or the other way
  // round) has no time on the continuous timeline: it follows the picture
  // before it, as any picture without a time does.
  const int64_t shown_after =
      packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE
          ? 0
          : time_difference(to_microseconds(packet->pts, time_base), to_microseconds(packet->dts, time_base));
  if (shown_after == AV_NOPTS_VALUE || std::abs(shown_after) > CLOCK_JUMP_US) {
    packet->pts = AV_NOPTS_VALUE;
    packet->dts = AV_NOPTS_VALUE;
  }
  if (latest == 0) return result;
  const int64_t shift = av_rescale_q(latest, AVRational{1, 1000000}, time_base);
  packet->pts = time_sum(packet->pts, shift);
  packet->dts = time_sum(packet->dts, shift);
  return result;
}

bool length_from_time_line(const DecoderState& s) {
  return s.jump_mapper && (s.time_line.closed_up || !s.time_line.whole) &&
         s.time_line.continuous_end != AV_NOPTS_VALUE;
}

int64_t input_length(const DecoderState& s, const AVFormatContext* input) {
  if (length_from_time_line(s)) {
    const TimeLine& map = s.time_line;
    const int64_t mapped = std::max<int64_t>(time_difference(map.continuous_end, s.file_start_time), 0);
    if (map.whole) return mapped;
    // Past the map's reach the file is taken to go on at the mapped part's
    // rate.
    const AVFormatContext* sized = s.video_input ? s.video_input : s.audio_input;
    const int64_t size = sized && sized->pb ? avio_size(sized->pb) : -1;
    if (size <= map.mapped_bytes || map.mapped_bytes <= 0) return mapped;
    return static_cast<int64_t>(static_cast<double>(mapped) * static_cast<double>(size) /
                                static_cast<double>(map.mapped_bytes));
  }
  if (!input || input->duration == AV_NOPTS_VALUE || input->duration < 0) return 0;
  return input->duration;
}

}  // namespace zarnu
