// Opening the input twice (one demuxer for video, one for audio), choosing
// the streams, opening their decoders and filling the audio stream table.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "decoder_state.h"
#include "picture_tools.h"

namespace zarnu {

std::string input_path(const ControlBlock& block) {
  const size_t n = bounded_length(block.input_path, sizeof block.input_path - 1);
  return std::string(block.input_path, n);
}

// Inputs are local files only: the name is handed to FFmpeg's file protocol
// as it stands, and nested opens are held to that protocol too.
int open_local_file(AVFormatContext** context, const std::string& path) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  int result = avformat_open_input(context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  return result;
}

namespace {

void discard_all_streams(AVFormatContext* context) {
  for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
}

}  // namespace

// A feed decodes on FFmpeg's own frame and slice threads, one per core (the
// pictures are the same as on one thread); a probe, which decodes a picture
// or two, does not start them.
AVCodecContext* open_decoder(AVStream* stream, bool threaded) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (decoder && avcodec_parameters_to_context(decoder, stream->codecpar) >= 0) {
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = threaded ? 0 : 1;
    if (avcodec_open2(decoder, codec, nullptr) >= 0) return decoder;
  }
  avcodec_free_context(&decoder);
  log_error("Faild to open codec\n");
  return nullptr;
}

namespace {

// The audio demuxer's stream-info step would decode pictures as well, which
// its side never uses. An MP4/QuickTime demuxer does not even read the
// packets of a stream left out, and takes durations and start times from its
// header, so there the other streams are left out for the step: the audio
// side learns the same. Only with a single audio stream: the best of several
// is chosen partly by how many frames this step counted of each.
int find_audio_side_stream_info(AVFormatContext* context) {
  const bool quicktime = std::strncmp(context->iformat->name, "mov,", 4) == 0;
  unsigned audio_streams = 0;
  for (unsigned i = 0; i < context->nb_streams; ++i)
    audio_streams += context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
  const bool leave_out_others = quicktime && audio_streams == 1;
  if (leave_out_others)
    for (unsigned i = 0; i < context->nb_streams; ++i)
      if (context->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) context->streams[i]->discard = AVDISCARD_ALL;
  const int result = avformat_find_stream_info(context, nullptr);
  if (leave_out_others)
    for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_DEFAULT;
  return result;
}

// The input's time 0: the earliest start of the streams in use (of the
// inputs when no stream knows its own). Each stream's times count from it,
// so streams that begin apart keep their distance.
int64_t input_start_time(const DecoderState& s) {
  int64_t start = AV_NOPTS_VALUE;
  auto take = [&start](int64_t us) {
    if (us != AV_NOPTS_VALUE && (start == AV_NOPTS_VALUE || us < start)) start = us;
  };
  for (const AVStream* stream : {s.video_in_stream, s.audio_in_stream})
    if (stream) take(to_microseconds(stream->start_time, stream->time_base));
  if (start == AV_NOPTS_VALUE)
    for (const AVFormatContext* context : {s.video_input, s.audio_input})
      if (context) take(context->start_time);
  return start == AV_NOPTS_VALUE ? 0 : start;
}

void open_video_side(DecoderState& s, const std::string& path) {
  int result = open_side_input(s, &s.video_input);
  if (result < 0) {
    log_error("Can't open video input:%s, error=%d\n", path.c_str(), result);
    fatal_exit(s);
  }
  if (avformat_find_stream_info(s.video_input, nullptr) < 0) {
    log_error("%s: could not find codec parameters\n", path.c_str());
    fatal_exit(s);
  }
  if (s.seek_by_bytes == -1) s.seek_by_bytes = (s.video_input->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;
  discard_all_streams(s.video_input);
  s.video_index = av_find_best_stream(s.video_input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (s.video_index < 0) {
    s.video_index = -1;
    s.video_disabled = 1;
    log_error("No Video Stream:%s\n", path.c_str());
    return;
  }
  AVStream* stream = s.video_input->streams[s.video_index];
  AVCodecContext* decoder = open_decoder(stream, s.mode == kestrova::MODE_FEED);
  if (!decoder || decoder->width <= 0 || decoder->height <= 0) {
    avcodec_free_context(&decoder);
    log_error("Could not open video codec\n");
    s.video_disabled = 1;
    s.video_index = -1;
    return;
  }
  stream->discard = AVDISCARD_DEFAULT;
  s.video_in_stream = stream;
  s.video_decoder = decoder;
  s.video_cover = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && stream->attached_pic.size > 0;
  s.video_still = s.video_cover || single_still_picture(s.video_input);
  if (!s.video_disabled) s.video_sink.sink_open(s, stream, decoder);
}

void open_audio_side(DecoderState& s, const std::string& path) {
  const bool feed = s.mode == kestrova::MODE_FEED;
  const bool probe = !feed;
  int result = open_side_input(s, &s.audio_input);
  if (result < 0) {
    log_error("Can't open audio input:%s, error=%d\n", path.c_str(), result);
    if (!s.audio_disabled) fatal_exit(s);
    return;
  }
  if (find_audio_side_stream_info(s.audio_input) < 0) {
    log_error("%s: could not find codec parameters\n", path.c_str());
    if (!s.audio_disabled) fatal_exit(s);
    avformat_close_input(&s.audio_input);
    return;
  }
  if (s.seek_by_bytes == -1) s.seek_by_bytes = 1;
  discard_all_streams(s.audio_input);
  const int best = av_find_best_stream(s.audio_input, AVMEDIA_TYPE_AUDIO, -1, s.video_index, nullptr, 0);
  s.audio_index = best;
  if (best < 0) {
    avformat_close_input(&s.audio_input);
    s.audio_index = -1;
    s.audio_disabled = 1;
    log_error("No Audio Stream:%s\n", path.c_str());
    return;
  }
  const int wanted = (feed && !s.audio_disabled) ? s.block->audio_stream_index : best;
  const bool had_audio_disabled = s.audio_disabled != 0;
  MediaInfo& info = s.block->media_info;
  int next_entry = 1;
  bool opened_wanted = false;
  bool opened_any = false;
  for (unsigned i = 0; i < s.audio_input->nb_streams; ++i) {
    AVStream* stream = s.audio_input->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    info.audio_stream_count += 1;
    if (feed && static_cast<int>(i) != wanted) continue;
    AVCodecContext* decoder = open_decoder(stream, s.mode == kestrova::MODE_FEED);
    if (!decoder) {
      log_error("Could not open audio codec stram at %d\n", static_cast<int>(i));
      if (feed) s.audio_disabled = 1;
      continue;
    }
    stream->discard = AVDISCARD_DEFAULT;
    opened_any = true;
    const int entry = static_cast<int>(i) == best ? 0 : next_entry++;
    // Streams beyond the table's room are counted but get no entry.
    if (entry < MAX_AUDIO_STREAMS) {
      if (!(feed && had_audio_disabled)) s.audio_sink.sink_open(s, stream, decoder, entry);
      info.audio_streams[entry].stream_index = static_cast<int32_t>(i);
      if (probe && static_cast<int>(i) == best) info.default_audio_entry = entry;
    }
    const bool used = feed || static_cast<int>(i) == best;
    if (used) {
      s.audio_in_stream = stream;
      s.audio_decoder = decoder;
      s.audio_index = static_cast<int>(i);
      opened_wanted = true;
    } else {
      avcodec_free_context(&decoder);
    }
  }
  if (feed && !opened_wanted) s.audio_disabled = 1;
  if (probe && !opened_wanted) {
    // The best stream did not open: nothing is decoded for audio, but the
    // table keeps the streams that did.
    s.audio_disabled = 1;
    s.audio_index = -1;
    if (opened_any) s.audio_decoder_opened_elsewhere = true;
  }
}

// Each side of a feed also reads the other side's stream: going on along
// its clock, it shows a stretch of this side's times stamped wrong a
// glitch (stretch_judge.h).
void read_other_side_too(DecoderState& s) {
  for (const auto& [input, index] : {std::pair{s.audio_input, s.video_index}, std::pair{s.video_input, s.audio_index}})
    if (input && index >= 0 && static_cast<unsigned>(index) < input->nb_streams)
      input->streams[index]->discard = AVDISCARD_DEFAULT;
}

}  // namespace

bool single_still_picture(const AVFormatContext* context) {
  if (!context || context->nb_streams != 1) return false;
  const std::string_view reader = context->iformat->name;
  if (reader == "image2" || reader.ends_with("_pipe")) return true;  // one picture per file
  return reader == "gif" && context->streams[0]->nb_frames == 1;
}

void read_audio_format(AVCodecContext* decoder, DecoderAudioFormat* format) {
  format->sample_format = decoder->sample_fmt;
  format->bits = decoder->sample_fmt == AV_SAMPLE_FMT_NONE
                     ? 0
                     : av_get_bytes_per_sample(decoder->sample_fmt) * 8;
  format->sample_rate = decoder->sample_rate;
  format->channels = decoder->ch_layout.nb_channels;
  format->sample_frame_bytes = format->channels * format->bits / 8;
}

void fill_audio_entry(DecoderState& s, AVStream* stream, AVCodecContext* decoder, int entry) {
  if (entry < 0 || entry >= MAX_AUDIO_STREAMS) return;
  read_audio_format(decoder, &s.audio_format);
  AudioStreamEntry& e = s.block->media_info.audio_streams[entry];
  std::memset(&e, 0, sizeof e);
  std::string name = decoder->codec && decoder->codec->name ? decoder->codec->name : "";
  name = name.substr(0, name.find('_'));
  std::snprintf(e.label, sizeof e.label, "%s [x%d]", name.c_str(), entry + 1);
  e.stream_index = stream->index;
  e.valid = 1;
  e.sample_format = s.audio_format.sample_format;
  e.sample_rate = s.audio_format.sample_rate;
  e.channels = s.audio_format.channels;
  e.bits_per_sample = s.audio_format.bits;
}

void read_video_format(DecoderState& s, AVStream* stream, AVCodecContext* decoder) {
  DecoderVideoFormat& f = s.video_format;
  AVRational sar = decoder->sample_aspect_ratio;
  if (sar.num == 0) sar = stream->sample_aspect_ratio;
  const PictureSize shown = display_size(decoder->width, decoder->height, sar.num, sar.den);
  f.turns = stream_quarter_turns(stream);
  // A stream shown turned by a quarter is as high as it is stored wide.
  f.out_width = f.turns & 1 ? shown.height : shown.width;
  f.out_height = f.turns & 1 ? shown.width : shown.height;
  f.src_width = decoder->coded_width > 0 ? decoder->coded_width : decoder->width;
  f.src_height = decoder->coded_height > 0 ? decoder->coded_height : decoder->height;
  f.src_format = decoder->pix_fmt;
  f.rate_num = stream->r_frame_rate.num;
  f.rate_den = stream->r_frame_rate.den;
  f.time_base = stream->time_base;
}

void open_input(DecoderState& s) {
  const std::string path = input_path(*s.block);
  s.video_packet = av_packet_alloc();
  s.audio_packet = av_packet_alloc();
  s.video_frame = av_frame_alloc();
  s.audio_frame = av_frame_alloc();
  if (!s.video_packet || !s.audio_packet || !s.video_frame || !s.audio_frame) fatal_exit(s);
  const bool probe = s.mode == kestrova::MODE_PROBE;
  find_input_parts(s);
  if (!(probe && s.video_disabled)) open_video_side(s, path);
  s.block->media_info.audio_stream_count = 0;
  if (!(probe && s.audio_disabled)) open_audio_side(s, path);
  if (!s.video_decoder && !s.audio_decoder && !s.audio_decoder_opened_elsewhere) {
    log_error("Could not open a decoder for any of its streams\n");
    fatal_exit(s);
  }
  s.file_start_time = input_start_time(s);
  place_input_parts(s);
  if (s.parts.parts.empty()) map_time_jumps(s);
  // (Not where jumps are closed up: a stream's latest offset is kept for
  // the one demuxer that reads it; nor in a chained file, whose parts each
  // side reads on demuxers of its own.)
  if (s.mode == kestrova::MODE_FEED && !s.time_line.closed_up && s.parts.parts.empty()) read_other_side_too(s);
  if (s.video_disabled) s.video_done = 1;
  if (s.audio_disabled) s.audio_done = 1;
  if (s.mode == kestrova::MODE_FEED) {
    // A ring whose stream cannot be delivered ends at once, so its reader
    // gets the end instead of waiting.
    if (s.video_disabled && s.block->video_ring_handle != 0) mark_unused_ring_ended(s, true);
    if (s.audio_disabled && s.block->audio_ring_handle != 0) mark_unused_ring_ended(s, false);
  }
}

}  // namespace zarnu
