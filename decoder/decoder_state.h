// The decoder process's one record of its run, the two sink tables that
// decide what happens to decoded data, and the operations the parts of the
// program share.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "bgra_converter.h"
#include "input_parts.h"
#include "shared/decoder_shm.h"
#include "pcm_ring.h"
#include "picture_ring.h"
#include "platform/kernel/owned.h"
#include "picture_stretch.h"
#include "stretch_judge.h"
#include "time_line.h"

namespace zarnu {

using kestrova::ControlBlock;

struct DecoderState;

struct VideoSink {
  void (*sink_open)(DecoderState&, AVStream*, AVCodecContext*);
  void (*sink_frame)(DecoderState&, AVFrame*);
  bool (*sink_can_accept)(DecoderState&);
  void (*sink_eos)(DecoderState&);
  void (*sink_seek)(DecoderState&, int64_t target, int64_t found);
  void (*sink_flush)(DecoderState&);
};

struct AudioSink {
  void (*sink_open)(DecoderState&, AVStream*, AVCodecContext*, int entry);
  void (*sink_frame)(DecoderState&, AVFrame*);
  bool (*sink_can_accept)(DecoderState&);
  void (*sink_eos)(DecoderState&);
  void (*sink_seek)(DecoderState&, int64_t target, int64_t found);
  void (*sink_flush)(DecoderState&);
};

// What the opened video decoder and its stream give.
struct DecoderVideoFormat {
  int out_width = 0, out_height = 0;
  int src_width = 0, src_height = 0;
  int src_format = AV_PIX_FMT_NONE;
  int turns = 0;  // clockwise quarter turns that show the pictures upright
  int rate_num = 0, rate_den = 0;
  AVRational time_base{0, 1};
};

// What the opened audio decoder gives.
struct DecoderAudioFormat {
  int sample_format = AV_SAMPLE_FMT_NONE;
  int bits = 0;
  int sample_rate = 0;
  int channels = 0;
  int sample_frame_bytes = 0;
};

// Writer side of the picture ring.
struct VideoFeed {
  kplat::MappedView mapping;
  kestrova::PictureRingWriter ring;  // open() once mapped
  int slots = 0;
  BgraConverter converter;
  int cur_slot = 0;
  int last_slot = -1;
  int64_t out_count = 0;
  int64_t next_time = 0;
  int64_t cur_time = 0;
  int64_t seek_base = 0;
  int64_t period_num = 1, period_den = 25;
};

// A decoded frame kept for later.
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using HeldFrame = std::unique_ptr<AVFrame, FrameFree>;

// How the feed places decoded sound: at a place (the run's start, a seek
// target), then following the frames' own times, or holding a stretch of
// frames whose times left them until it shows a jump or a glitch.
enum class SoundPlacing { Placing, Following, Holding };

// Writer side of the PCM ring.
struct AudioFeed {
  kplat::MappedView mapping;
  kestrova::PcmRingWriter ring;  // open() once mapped
  SwrContext* resampler = nullptr;
  bool silence = false;           // no resampler could be made for the input
  bool pass_through = false;
  // Input format the conversion was set up for (rebuilt when a frame differs).
  int in_format = AV_SAMPLE_FMT_NONE;
  int in_rate = 0;
  AVChannelLayout in_layout{};
  int out_rate = 0;
  int out_channels = 0;
  int out_frame_bytes = 0;
  std::vector<uint8_t> out_buffer;  // 65536 sample frames
  // PCM that did not fit yet; written as the reader frees room.
  std::vector<uint8_t> pending;
  size_t pending_start = 0;
  bool hold = false;  // while a seek catches up, nothing reaches the ring
  // How the sound is placed now (audio_feed.cpp).
  SoundPlacing placing = SoundPlacing::Placing;
  // Time (from the input's start) where the first sound belongs while
  // placing: the run's start or a seek target. Samples before it are
  // dropped, a gap before the sound becomes silence.
  int64_t place_at = 0;
  // Where the sound delivered last ends (and its part of a microsecond, in
  // millionths of a sample), and where the last frame's own time says it
  // ends.
  int64_t next_time = AV_NOPTS_VALUE;
  int64_t next_time_rest = 0;
  int64_t own_end = AV_NOPTS_VALUE;
  // While holding: the frames of a stretch whose own times left those of
  // the sound delivered, and the judge of the stretch.
  std::vector<HeldFrame> stretch_frames;
  StretchJudge stretch;
  int64_t silence_owed = 0;  // sample frames of silence still to write before `pending`
  // Silences owed further on: `frames` of it where `pending` reaches `at`.
  struct LaterSilence {
    size_t at;
    int64_t frames;
  };
  std::deque<LaterSilence> later_silences;
  bool end_pending = false;  // the stream ended; the end flag follows the pending PCM
};

struct DecoderState {
  ControlBlock* block = nullptr;
  int mode = 0;
  int video_disabled = 0, audio_disabled = 0;
  int video_done = 0, audio_done = 0;
  int video_draining = 0, audio_draining = 0;
  bool video_decoder_drained = false, audio_decoder_drained = false;
  AVFormatContext* video_input = nullptr;
  AVFormatContext* audio_input = nullptr;
  int video_index = -1, audio_index = -1;
  AVStream* video_in_stream = nullptr;
  AVStream* audio_in_stream = nullptr;
  AVCodecContext* video_decoder = nullptr;
  AVCodecContext* audio_decoder = nullptr;
  AVPacket* video_packet = nullptr;
  AVPacket* audio_packet = nullptr;
  AVFrame* video_frame = nullptr;
  AVFrame* audio_frame = nullptr;
  int64_t file_start_time = 0;
  int seek_by_bytes = -1;
  // A probe whose best audio stream did not open while another one did.
  bool audio_decoder_opened_elsewhere = false;
  bool picture_delivered = false;  // a picture reached the video sink
  // The video stream is one picture that stands for the whole input (a
  // picture file, a cover): it is shown at any time, never found late.
  bool video_still = false;
  // A cover: its picture is the stream's attached packet, not something the
  // demuxer reads at a time; `cover_due` while it is still to be delivered.
  bool video_cover = false;
  bool cover_due = true;
  // The first picture after a seek target whose predecessor shows at the
  // target: the next video step delivers it, once the seek's held-back
  // sound flows again (the frames between the two need queue room).
  AVFrame* waiting_picture = nullptr;
  // Where a seek's catch-up found the sound's end before the target
  // (AV_NOPTS_VALUE when the sound reached it or is not in use), and where
  // the input ends when the target lies past every stream in use.
  int64_t sound_ended_at = AV_NOPTS_VALUE;
  int64_t input_ended_at = AV_NOPTS_VALUE;
  bool seeking_start = false;  // the feed's seek to the block's start time
  bool deinterlace_on = false;
  std::vector<uint8_t> deinterlace_buffer;
  // Probe: the last decoded picture, written as the thumbnail at the end.
  AVFrame* thumbnail_frame = nullptr;
  // Probe: after the seek to the thumbnail position, the picture shown there
  // (the latest one at or before it) stays the thumbnail.
  int64_t thumbnail_at = AV_NOPTS_VALUE;
  bool thumbnail_taken = false;
  VideoSink video_sink{};
  AudioSink audio_sink{};
  DecoderVideoFormat video_format;
  DecoderAudioFormat audio_format;
  VideoFeed video_feed;
  AudioFeed audio_feed;
  PictureStretch picture_stretch;
  TimeLine time_line;
  // The read that carries the map on; set while the input's clock may restart.
  std::shared_ptr<JumpMapper> jump_mapper;
  InputParts parts;
};

constexpr int64_t AUDIO_PREROLL_US = 500000;
constexpr int64_t BYTE_SEEK_RATE = 180000;
constexpr int FEED_IDLE_WAIT_MS = 100;
constexpr int AUDIO_OUT_FRAMES = 65536;

// ---- entry (entry.cpp) -------------------------------------------------------
int run_zarnu(int argc, char** argv);
[[noreturn]] void fatal_exit(DecoderState& s);
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets a ring's end flag and wakes its reader (used for rings whose stream
// turned out unusable), mapping the ring first when that has not happened.
void mark_unused_ring_ended(DecoderState& s, bool video);

// ---- input (open_input.cpp) --------------------------------------------------
void open_input(DecoderState& s);
// Opens a local file by its name through FFmpeg's file protocol alone.
int open_local_file(AVFormatContext** context, const std::string& path);
// The input path from the block, read within its field.
std::string input_path(const ControlBlock& block);
// Opens the decoder of a stream; nullptr when none opens (logged). `threaded`
// decodes on FFmpeg's own frame and slice threads.
AVCodecContext* open_decoder(AVStream* stream, bool threaded);
void read_audio_format(AVCodecContext* decoder, DecoderAudioFormat* format);
void fill_audio_entry(DecoderState& s, AVStream* stream, AVCodecContext* decoder, int entry);
void read_video_format(DecoderState& s, AVStream* stream, AVCodecContext* decoder);
// Whether the input is a file of one still picture (a picture file's
// reader, a GIF of one picture).
bool single_still_picture(const AVFormatContext* context);

// ---- decoding (decode_loop.cpp) ----------------------------------------------
int decode_step(DecoderState& s);
// One audio step of the decode step (read and decode one packet, or one drain
// step). Returns -1 like decode_step on try-again or a demuxer's end.
int audio_step(DecoderState& s);
void run_feed(DecoderState& s);
int seek_input(DecoderState& s, int64_t pos, int64_t target);
// A stream timestamp in microseconds, truncated toward zero; AV_NOPTS_VALUE
// stays AV_NOPTS_VALUE.
int64_t to_microseconds(int64_t ts, AVRational time_base);
// Times of a decoded picture and of decoded sound from the input's start;
// AV_NOPTS_VALUE when the frame has none.
int64_t picture_time(const DecoderState& s, const AVFrame* frame);
int64_t sound_time(const DecoderState& s, const AVFrame* frame);

// ---- pictures' packets (picture_stretch.cpp) ----------------------------------
// Reads the video side's next packet like read_packet, a stretch of the
// pictures' times stamped wrong put back where the stream was going.
int read_picture_packet(DecoderState& s, AVPacket* packet);

// ---- positions by bytes (byte_seek.cpp) -------------------------------------
// The byte position to catch up from, for a first estimate `first` of it:
// one where the side's first usable time is at most `goal` (from the input's
// start) and not far before it, found by looking at the times at a few
// positions; the latest early one found, or `first` when the input's size
// is unknown.
int64_t nearer_byte_place(DecoderState& s, bool audio, int64_t first, int64_t goal);

// ---- continuous timeline (time_line.cpp) -------------------------------------
// Maps the jumps in the times of an input whose clock may restart for
// read_packet (once the streams in use and the input's start are known),
// carrying on a map that `time_line` holds already; logs what was closed up.
void map_time_jumps(DecoderState& s);
// Reads the next packet like av_read_frame, with the input's jumps closed up.
int read_packet(DecoderState& s, AVFormatContext* input, AVPacket* packet);
// Whether the input's length is the continuous timeline's (jumps closed up,
// or a file mapped only in part).
bool length_from_time_line(const DecoderState& s);
// The input's length from its time 0 along that timeline (the demuxer's
// own where nothing is closed up); 0 when unknown.
int64_t input_length(const DecoderState& s, const AVFormatContext* input);

// ---- parts of a chained input (input_parts.cpp) -------------------------------
// Finds the parts of a chained Ogg input (before the sides open it), and
// places them one after another on the timeline (once the sides found the
// input's time 0).
void find_input_parts(DecoderState& s);
void place_input_parts(DecoderState& s);
// Opens the input for one side: the first part of a chained input, else the
// whole file.
int open_side_input(DecoderState& s, AVFormatContext** context);
// Reads the next packet like read_packet, its times moved onto the timeline
// of the parts.
int read_input_packet(DecoderState& s, AVFormatContext* input, AVPacket* packet);
// Moves a side whose decoder gave all it had on to the next part that has a
// stream for it; false when no part follows.
bool open_next_part(DecoderState& s, bool audio);
bool part_follows(const DecoderState& s, bool audio);
// Moves a side to the part that holds `time` (from the input's time 0).
void open_part_at(DecoderState& s, bool audio, int64_t time);
// A time from the input's time 0 as a time from the start of the side's
// part, and as a time on that part's own clock.
int64_t time_in_part(const DecoderState& s, bool audio, int64_t time);
int64_t part_clock(const DecoderState& s, bool audio, int64_t time);

// ---- sinks ---------------------------------------------------------------------
VideoSink feed_video_sink();
AudioSink feed_audio_sink();
VideoSink probe_video_sink();
AudioSink probe_audio_sink();
// Whether the audio side can take work while a picture waits for queue room.
bool audio_can_work(DecoderState& s);
// Writes PCM that waited for room and sets a pending end flag; once per
// pass of the feed loop.
void audio_feed_service(DecoderState& s);
// A packet of another stream read by the audio side, at `time` from the
// input's start: it may show a held stretch of sound a glitch.
void audio_feed_other_stream(DecoderState& s, int64_t time);

// ---- probe (probe_run.cpp) ---------------------------------------------------
void run_probe(DecoderState& s);
// The longer of the two inputs' lengths (what a probe reports unless it reads
// the file through), and whether it is one FFmpeg only estimated from the
// file's bit rate.
int64_t longer_input_length(const DecoderState& s);
bool length_estimated(const DecoderState& s);
// The file's length read from its packets (real_length.cpp), for a file
// whose length `estimate` FFmpeg took from the bit rate; `estimate` (logged)
// when the file is too large to read through within the bound, or has no
// packet times.
int64_t read_real_length(const DecoderState& s, int64_t estimate);
// Feed: whether the item's length is the estimate itself, which its probe
// kept: the file may end before it, and where its streams end is its end.
bool estimate_kept(const DecoderState& s);
// Bound of the probe's read for a real length: seconds it may take (30 by
// default, at most 50) and the largest file it starts on (none by default).
constexpr const char* LENGTH_READ_SECONDS_VARIABLE = "KESTROVA_LENGTH_READ_SECONDS";
constexpr const char* LENGTH_READ_BYTES_VARIABLE = "KESTROVA_LENGTH_READ_BYTES";
void video_sink_seek(DecoderState& s, int64_t target, int64_t found);
// Deinterlaces `frame` in place when the switch is on and the decoder marks
// the picture interlaced: its plane pointers then point into `storage`. Switches deinterlacing off after a refusal.
void deinterlace_frame(DecoderState& s, AVFrame* frame, std::vector<uint8_t>& storage);

}  // namespace zarnu
