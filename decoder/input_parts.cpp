// The parts of a chained Ogg input: where they begin, how long each plays,
// and the side (pictures or sound) moving on from one to the next. FFmpeg's
// Ogg reader stops where a file of several streams begins a new chain, and
// restarts the times where one of a single stream does; each part is read
// on its own instead, by a demuxer over its bytes, with a decoder opened
// from its own headers.
#include "input_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "decoder_state.h"
#include "time_math.h"

namespace zarnu {

namespace {

constexpr int OGG_PAGE_HEADER = 27;
constexpr uint8_t OGG_BEGINS_STREAM = 0x02;

// Moves `io` to the next page's capture pattern at or after where it is;
// false at the end.
bool find_capture_pattern(AVIOContext* io) {
  uint32_t window = 0;
  for (int64_t read = 1;; ++read) {
    window = window << 8 | static_cast<uint32_t>(avio_r8(io));
    if (avio_feof(io)) return false;
    if (read >= 4 && window == 0x4F676753)  // "OggS"
      return avio_seek(io, -4, SEEK_CUR) >= 0;
  }
}

struct ContextCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Context = std::unique_ptr<AVFormatContext, ContextCloser>;

// Opens a part's bytes as an input of its own (FFmpeg's subfile reader over
// the file protocol alone), and reads its stream information when `info`.
Context open_part_input(const std::string& path, const InputPart& part, bool info = true) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "subfile,file", 0);
  const std::string url = "subfile,,start," + std::to_string(part.begin_byte) + ",end," +
                          std::to_string(part.end_byte) + ",,:file:" + path;
  AVFormatContext* opened = nullptr;
  const int result = avformat_open_input(&opened, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) return nullptr;
  Context context(opened);
  if (info && avformat_find_stream_info(context.get(), nullptr) < 0) return nullptr;
  return context;
}

// Where a part's picture and sound streams start and end on its own clock
// (microseconds; the demuxer's span of the part where its streams tell
// nothing).
struct Span {
  int64_t start = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
};

Span part_span(const AVFormatContext* context) {
  Span span;
  for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    const int index = av_find_best_stream(const_cast<AVFormatContext*>(context), type, -1, -1, nullptr, 0);
    if (index < 0) continue;
    const AVStream* stream = context->streams[index];
    const int64_t start = time_within_reach(to_microseconds(stream->start_time, stream->time_base));
    const int64_t end =
        time_within_reach(to_microseconds(time_sum(stream->start_time, stream->duration), stream->time_base));
    if (start != AV_NOPTS_VALUE && (span.start == AV_NOPTS_VALUE || start < span.start)) span.start = start;
    if (end != AV_NOPTS_VALUE && (span.end == AV_NOPTS_VALUE || end > span.end)) span.end = end;
  }
  if (span.start == AV_NOPTS_VALUE) span.start = time_within_reach(context->start_time);
  if (span.end == AV_NOPTS_VALUE) span.end = time_sum(span.start, time_within_reach(context->duration));
  return span;
}

PartSide& side_of(DecoderState& s, bool audio) { return audio ? s.parts.audio : s.parts.video; }

// The stream a side reads in a part: the part's best one of its kind; for
// the sound, the one at the index the run reads where that is sound too.
int side_stream(AVFormatContext* context, bool audio, int wanted) {
  if (audio && wanted >= 0 && static_cast<unsigned>(wanted) < context->nb_streams &&
      context->streams[wanted]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
    return wanted;
  return av_find_best_stream(context, audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
}

// Moves one side to part `index`: its demuxer and a decoder made from the
// part's own headers take the place of the ones before (whose pictures or
// sound were all taken). False, with the side left as it was, when the part
// has no usable stream for the side.
bool open_side_part(DecoderState& s, bool audio, size_t index) {
  const InputPart& part = s.parts.parts[index];
  const int64_t shift = index == 0 ? 0 : time_difference(time_sum(part.offset, s.file_start_time), part.start);
  if (shift == AV_NOPTS_VALUE) return false;
  Context context = open_part_input(input_path(*s.block), part);
  if (!context) return false;
  AVFormatContext*& input = audio ? s.audio_input : s.video_input;
  const int stream_index = side_stream(context.get(), audio, audio ? s.audio_index : s.video_index);
  if (stream_index < 0) return false;
  AVStream* stream = context->streams[stream_index];
  AVCodecContext* decoder = open_decoder(stream, s.mode == kestrova::MODE_FEED);
  if (!decoder) return false;
  for (unsigned i = 0; i < context->nb_streams; ++i)
    context->streams[i]->discard = static_cast<int>(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  avformat_close_input(&input);
  input = context.release();
  PartSide& side = side_of(s, audio);
  side.part = index;
  side.shift = shift;
  // What the pictures read ahead, and the end they met, were the part's before.
  if (!audio) s.picture_stretch.clear();
  if (audio) {
    avcodec_free_context(&s.audio_decoder);
    s.audio_decoder = decoder;
    s.audio_decoder_drained = false;
    s.audio_index = stream_index;
    s.audio_in_stream = stream;
  } else {
    avcodec_free_context(&s.video_decoder);
    s.video_decoder = decoder;
    s.video_decoder_drained = false;
    s.video_index = stream_index;
    s.video_in_stream = stream;
    s.video_format.rate_num = stream->r_frame_rate.num;
    s.video_format.rate_den = stream->r_frame_rate.den;
    s.video_format.time_base = stream->time_base;
  }
  return true;
}

// The part whose span holds `time` (from the input's time 0); the first
// for a time before it.
size_t part_at(const InputParts& parts, int64_t time) {
  size_t index = 0;
  while (index + 1 < parts.parts.size() && parts.parts[index + 1].offset <= time) ++index;
  return index;
}

}  // namespace

std::vector<InputPart> ogg_parts(const std::string& path) {
  AVIOContext* io = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  const int opened = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return {};
  std::vector<InputPart> parts;
  bool packets_seen = false;  // of the part read last
  uint8_t header[OGG_PAGE_HEADER + 255];
  for (;;) {
    const int64_t page = avio_tell(io);
    if (avio_read(io, header, OGG_PAGE_HEADER) != OGG_PAGE_HEADER) break;
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) {
      // Damage between pages: the reader takes up the next page.
      if (parts.empty() || avio_seek(io, page + 1, SEEK_SET) < 0 || !find_capture_pattern(io)) break;
      continue;
    }
    const int segments = header[OGG_PAGE_HEADER - 1];
    if (avio_read(io, header + OGG_PAGE_HEADER, segments) != segments) break;
    int64_t body = 0;
    for (int i = 0; i < segments; ++i) body += header[OGG_PAGE_HEADER + i];
    const bool begins_stream = (header[5] & OGG_BEGINS_STREAM) != 0;
    if (parts.empty()) {
      parts.push_back(InputPart{});
    } else if (begins_stream && packets_seen) {
      parts.back().end_byte = page;
      parts.push_back(InputPart{page, 0, 0, 0, 0});
    }
    packets_seen = !begins_stream;
    if (avio_skip(io, body) < 0) break;
  }
  if (!parts.empty()) parts.back().end_byte = avio_size(io);
  avio_closep(&io);
  if (!parts.empty() && parts.back().end_byte <= parts.back().begin_byte) parts.clear();
  return parts;
}

int open_side_input(DecoderState& s, AVFormatContext** context) {
  const std::string path = input_path(*s.block);
  if (s.parts.parts.empty()) return open_local_file(context, path);
  Context part = open_part_input(path, s.parts.parts.front(), false);
  if (!part) return AVERROR_INVALIDDATA;
  *context = part.release();
  return 0;
}

void find_input_parts(DecoderState& s) {
  std::vector<InputPart> parts = ogg_parts(input_path(*s.block));
  if (parts.size() > 1) s.parts.parts = std::move(parts);
}

void place_input_parts(DecoderState& s) {
  InputParts& parts = s.parts;
  if (parts.parts.empty()) return;
  const std::string path = input_path(*s.block);
  std::vector<InputPart> placed;
  int64_t offset = 0;
  for (size_t i = 0; i < parts.parts.size(); ++i) {
    InputPart part = parts.parts[i];
    const Context context = open_part_input(path, part);
    const Span span = context ? part_span(context.get()) : Span{};
    // The first part's time 0 is the input's, as the sides found it.
    part.start = i == 0 ? s.file_start_time : span.start;
    const int64_t length = time_difference(span.end, part.start);
    if (length == AV_NOPTS_VALUE || length <= 0) {
      // Nothing of it can be placed: the parts around it follow on.
      log_warning("Part %zu of the chained file (bytes %lld to %lld) is left out: it has no timed streams\n", i + 1,
                  static_cast<long long>(part.begin_byte), static_cast<long long>(part.end_byte));
      if (i == 0) {
        parts.parts.clear();
        return;
      }
      continue;
    }
    const int64_t end = time_sum(offset, length);
    if (end == AV_NOPTS_VALUE) break;  // beyond what the timeline holds
    part.offset = offset;
    part.length = length;
    offset = end;
    placed.push_back(part);
  }
  parts.parts = std::move(placed);
  parts.length = offset;
  log_warning("The file is %zu Ogg files joined: they play one after another in %.2f s\n", parts.parts.size(),
              static_cast<double>(parts.length) / 1e6);
}

int read_input_packet(DecoderState& s, AVFormatContext* input, AVPacket* packet) {
  const int result = read_packet(s, input, packet);
  if (result < 0 || s.parts.parts.empty()) return result;
  const int64_t shift_us = input == s.audio_input ? s.parts.audio.shift : s.parts.video.shift;
  if (shift_us == 0) return result;
  const AVRational time_base = input->streams[packet->stream_index]->time_base;
  const int64_t shift = av_rescale_q(shift_us, AVRational{1, 1000000}, time_base);
  packet->pts = time_sum(packet->pts, shift);
  packet->dts = time_sum(packet->dts, shift);
  return result;
}

bool open_next_part(DecoderState& s, bool audio) {
  for (size_t next = side_of(s, audio).part + 1; next < s.parts.parts.size(); ++next)
    if (open_side_part(s, audio, next)) return true;
  return false;
}

bool part_follows(const DecoderState& s, bool audio) {
  const PartSide& side = audio ? s.parts.audio : s.parts.video;
  return side.part + 1 < s.parts.parts.size();
}

void open_part_at(DecoderState& s, bool audio, int64_t time) {
  if (s.parts.parts.empty()) return;
  for (size_t index = part_at(s.parts, time); index < s.parts.parts.size(); ++index)
    if (index == side_of(s, audio).part || open_side_part(s, audio, index)) return;
}

int64_t time_in_part(const DecoderState& s, bool audio, int64_t time) {
  if (s.parts.parts.empty()) return time;
  const PartSide& side = audio ? s.parts.audio : s.parts.video;
  return time_difference(time, s.parts.parts[side.part].offset);
}

int64_t part_clock(const DecoderState& s, bool audio, int64_t time) {
  if (s.parts.parts.empty()) return time_sum(time, s.file_start_time);
  const PartSide& side = audio ? s.parts.audio : s.parts.video;
  return time_sum(time_in_part(s, audio, time), s.parts.parts[side.part].start);
}

}  // namespace zarnu
