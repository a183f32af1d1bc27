// Feed-mode audio sink: interleaved signed 16-bit PCM at the requested rate
// and channel count into the PCM ring, each frame's sound in its place.
//
// The sound is in one of three states (SoundPlacing):
// - Placing, after the run's start or a seek: the first sound is placed at
//   the start or target (what lies before it dropped, a gap before it made
//   silence), then Following.
// - Following: each frame runs on from the sound before while its own time
//   stays close to where that sound ends. A frame further off starts a
//   stretch: Holding.
// - Holding: the stretch's frames are held while a StretchJudge weighs what
//   the file shows beyond it. The stream returning to where it was going,
//   or another stream going on along that clock, shows a glitch: the held
//   sound runs on in place. A stretch that keeps away until the stream's
//   end, or longer than one packet, page or cluster holds, is a jump: the
//   difference becomes silence, or overlapping sound is dropped. Then
//   Following again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "decoder_state.h"
#include "platform/kernel/kernel.h"
#include "ring_mapping.h"
#include "time_math.h"

namespace zarnu {


namespace {

constexpr int MAX_OUTPUT_RATE = 768000;
constexpr int MAX_OUTPUT_CHANNELS = 64;
// How far a frame's own time may be from the end of the frame before's own
// time and still follow on from it (times rounded to a container's
// millisecond).
constexpr int64_t OWN_TIME_SLACK_US = 2000;
// While the sound is placed after the run's start or a seek: a frame whose
// own time lies this far or further past the end of the sound before
// follows a gap in the stream.
constexpr int64_t GAP_US = 100000;
// Once placed, the sound follows its frames' own times the way the pictures
// follow theirs. It runs on while a frame's own time stays this close to
// where its sound is written (a container's jitter; samples lost in a
// short hole, until such holes add up): below the 40 ms from which early
// sound is seen on lips, and well above a container's rounding. A frame
// further off starts a stretch (Holding).
constexpr int64_t SYNC_LIMIT_US = 30000;
// Times going back further than this show a clock that started over, not
// an overlap: the sound runs on from there.
constexpr int64_t MAX_OVERLAP_US = 1000000;

// The source's layout as the resampler takes it: a layout without speaker
// names counts as the default one of its channel count.
void resampler_input_layout(const AVChannelLayout* layout, AVChannelLayout* in_layout) {
  if (layout->order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(in_layout, layout) < 0)
    av_channel_layout_default(in_layout, layout->nb_channels);
}

// The ring carries the default layout of the requested channel count (the
// encoder and the audio device read it so): a 16-bit source is copied as it
// is only when its speakers are already in those places.
bool speakers_match_output(const AVChannelLayout* layout, int out_channels) {
  if (layout->nb_channels != out_channels) return false;
  if (layout->order == AV_CHANNEL_ORDER_UNSPEC) return true;
  AVChannelLayout output{};
  av_channel_layout_default(&output, out_channels);
  const bool same = av_channel_layout_compare(layout, &output) == 0;
  av_channel_layout_uninit(&output);
  return same;
}

// A resampler from the input into the ring's format; null when none can be
// made for this input layout.
SwrContext* make_resampler(const AudioFeed& a, int format, int rate, AVChannelLayout* in_layout) {
  AVChannelLayout out_layout{};
  av_channel_layout_default(&out_layout, a.out_channels);
  SwrContext* resampler = nullptr;
  int result = swr_alloc_set_opts2(&resampler, &out_layout, AV_SAMPLE_FMT_S16, a.out_rate, in_layout,
                                   static_cast<AVSampleFormat>(format), rate, 0, nullptr);
  if (result >= 0 && resampler) result = swr_init(resampler);
  av_channel_layout_uninit(&out_layout);
  if (result < 0) swr_free(&resampler);
  return resampler;
}

// Sets up the conversion for one input format: pass-through, a resampler,
// or silence when no resampler can be made.
void configure_conversion(AudioFeed& a, int format, int rate, const AVChannelLayout* layout) {
  swr_free(&a.resampler);
  a.silence = false;
  a.in_format = format;
  a.in_rate = rate;
  av_channel_layout_uninit(&a.in_layout);
  if (av_channel_layout_copy(&a.in_layout, layout) < 0) a.in_layout = AVChannelLayout{};
  const int channels = layout->nb_channels;
  a.pass_through =
      format == AV_SAMPLE_FMT_S16 && rate == a.out_rate && speakers_match_output(layout, a.out_channels);
  if (a.pass_through) return;
  if (channels > 0 && rate > 0 && format != AV_SAMPLE_FMT_NONE) {
    AVChannelLayout in_layout{};
    resampler_input_layout(layout, &in_layout);
    a.resampler = make_resampler(a, format, rate, &in_layout);
    av_channel_layout_uninit(&in_layout);
    // Speakers the remix has no rule for are taken in the default order
    // of their count rather than lost to silence.
    if (!a.resampler && layout->order != AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&in_layout, channels);
      a.resampler = make_resampler(a, format, rate, &in_layout);
      if (a.resampler) log_warning("Audio channels taken in default order: their layout has no remix\n");
    }
  }
  if (!a.resampler) {
    a.silence = true;
    log_error("Can't convert audio format %d, %d Hz, %d channels\n", format, rate, channels);
  }
  a.out_buffer.resize(static_cast<size_t>(AUDIO_OUT_FRAMES) * a.out_frame_bytes);
}

// Copies up to n bytes into the ring without overwriting unread bytes;
// returns how many were written.
size_t write_audio_ring(AudioFeed& a, const uint8_t* source, size_t n) {
  n = std::min(n, a.ring.room());
  if (n > 0) a.ring.write(source, n);
  return n;
}

void drop_pending(AudioFeed& a) {
  a.pending.clear();
  a.pending_start = 0;
  a.silence_owed = 0;
  a.later_silences.clear();
}

bool has_pending(const AudioFeed& a) {
  return a.silence_owed > 0 || a.pending_start < a.pending.size() || !a.later_silences.empty();
}

// Owes `frames` of silence after the PCM appended so far: written lazily,
// since a gap may be hours long.
void owe_silence(AudioFeed& a, int64_t frames) {
  if (frames <= 0) return;
  if (a.pending_start >= a.pending.size() && a.later_silences.empty())
    a.silence_owed += frames;
  else
    a.later_silences.push_back({a.pending.size(), frames});
}

// Writes owed silence as far as the ring has room; true when none is left.
bool write_owed_silence(AudioFeed& a) {
  static const uint8_t zeros[4096] = {};
  const size_t frame = static_cast<size_t>(a.out_frame_bytes);
  while (a.silence_owed > 0) {
    const size_t n = std::min({sizeof zeros / frame, static_cast<size_t>(a.silence_owed), a.ring.room() / frame});
    if (n == 0) return false;
    a.ring.write(zeros, n * frame);
    a.silence_owed -= static_cast<int64_t>(n);
  }
  return true;
}

// Writes what waits, in order, as far as the ring has room.
void write_pending(AudioFeed& a) {
  if (a.hold) return;
  for (;;) {
    if (!write_owed_silence(a)) return;
    const size_t until = a.later_silences.empty() ? a.pending.size() : a.later_silences.front().at;
    if (a.pending_start < until)
      a.pending_start += write_audio_ring(a, a.pending.data() + a.pending_start, until - a.pending_start);
    if (a.pending_start < until) return;
    if (a.later_silences.empty()) break;
    a.silence_owed = a.later_silences.front().frames;
    a.later_silences.pop_front();
  }
  drop_pending(a);
}

// Appends PCM: straight into the ring when it has room, the rest kept for
// later.
void append_pcm(AudioFeed& a, const uint8_t* source, size_t n) {
  if (!a.hold && !has_pending(a)) {
    const size_t written = write_audio_ring(a, source, n);
    source += written;
    n -= written;
  }
  if (n > 0) a.pending.insert(a.pending.end(), source, source + n);
}

void append_silence(AudioFeed& a, int64_t frames) {
  if (frames <= 0) return;
  std::fill(a.out_buffer.begin(), a.out_buffer.end(), 0);
  while (frames > 0) {
    const int64_t chunk = std::min<int64_t>(frames, AUDIO_OUT_FRAMES);
    append_pcm(a, a.out_buffer.data(), static_cast<size_t>(chunk) * a.out_frame_bytes);
    frames -= chunk;
  }
}

// Converts what the resampler still holds; `keep` decides whether it reaches
// the ring.
void drain_resampler(AudioFeed& a, bool keep) {
  if (!a.resampler) return;
  uint8_t* out[1] = {a.out_buffer.data()};
  const int n = swr_convert(a.resampler, out, AUDIO_OUT_FRAMES, nullptr, 0);
  if (keep && n > 0) append_pcm(a, a.out_buffer.data(), static_cast<size_t>(n) * a.out_frame_bytes);
}

// Starts the resampler over; `keep` decides whether what it still holds of
// the sound before reaches the ring.
void restart_resampler(AudioFeed& a, bool keep) {
  drain_resampler(a, keep);
  if (a.resampler && swr_init(a.resampler) < 0) {
    swr_free(&a.resampler);
    a.silence = true;
  }
}

void open_audio_feed(DecoderState& s, AVStream* stream, AVCodecContext* decoder, int entry) {
  fill_audio_entry(s, stream, decoder, entry);
  AudioFeed& a = s.audio_feed;
  a.out_rate = s.block->sample_rate;
  a.out_channels = s.block->channels;
  if (a.out_rate <= 0 || a.out_rate > MAX_OUTPUT_RATE || a.out_channels <= 0 ||
      a.out_channels > MAX_OUTPUT_CHANNELS) {
    log_error("Invalid audio output %d Hz, %d channels\n", a.out_rate, a.out_channels);
    s.audio_disabled = 1;
    return;
  }
  a.out_frame_bytes = 2 * a.out_channels;
  a.out_buffer.resize(static_cast<size_t>(AUDIO_OUT_FRAMES) * a.out_frame_bytes);
  a.mapping = kestrova::map_handed_ring(s.block->audio_ring_handle, kestrova::AUDIO_RING_MAPPING);
  if (!a.mapping) {
    log_error("Can't map audio ring\n");
    s.audio_disabled = 1;
    return;
  }
  a.ring = kestrova::PcmRingWriter(kestrova::whole_pcm_ring(a.mapping.data()));
  configure_conversion(a, decoder->sample_fmt, decoder->sample_rate, &decoder->ch_layout);
}

// A frame's own time; one beyond what the arithmetic holds is unknown.
int64_t own_time(const DecoderState& s, const AVFrame* frame) {
  return time_within_reach(sound_time(s, frame));
}

int64_t frame_length(const AVFrame* frame) {
  return frame->sample_rate > 0 ? av_rescale(frame->nb_samples, 1000000, frame->sample_rate) : 0;
}

// The bytes a frame's samples take while it is held.
int64_t frame_bytes(const AVFrame* frame) {
  return int64_t{frame->nb_samples} * frame->ch_layout.nb_channels *
         av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
}

// Where a frame's sound belongs while the sound is placed. A frame's own
// time counts where it follows on from the frame before's own time, or lies
// a gap past the sound before; where it does neither, or is missing, the
// frame follows the sound before it. (Vorbis in Ogg stamps some frames
// around a change of block size up to a block's quarter off, where the
// decoded samples run on without a gap.)
int64_t placing_time(AudioFeed& a, const DecoderState& s, const AVFrame* frame) {
  const int64_t own = own_time(s, frame);
  const int64_t drift = time_difference(own, a.own_end);
  const bool follows_own = drift != AV_NOPTS_VALUE && std::abs(drift) <= OWN_TIME_SLACK_US;
  const int64_t ahead = time_difference(own, a.next_time);
  const bool after_gap = ahead != AV_NOPTS_VALUE && ahead >= GAP_US;
  const int64_t time = a.next_time != AV_NOPTS_VALUE && !follows_own && !after_gap ? a.next_time : own;
  const int64_t length = frame_length(frame);
  a.own_end = time_sum(own, length);
  a.next_time = time_sum(time, length);
  a.next_time_rest = 0;
  return time;
}

// The first sound after the run's start or a seek is placed at its time:
// returns how many of the frame's samples lie before `place_at` (all of
// them when the frame is wholly before it), or owes silence for a gap.
// Sound whose time stays unknown is delivered as it comes only from the
// input's start, and dropped after a seek, where it may lie anywhere.
int place_sound(DecoderState& s, const AVFrame* frame) {
  AudioFeed& a = s.audio_feed;
  const int64_t time = placing_time(a, s, frame);
  // How far the frame starts after the place (unknown with the time).
  const int64_t late_by = time_difference(time, a.place_at);
  if (late_by == AV_NOPTS_VALUE || frame->sample_rate <= 0) {
    if (a.place_at > 0) return frame->nb_samples;
    a.placing = SoundPlacing::Following;
    return 0;
  }
  const int64_t before = av_rescale(-late_by, frame->sample_rate, 1000000);
  if (before >= frame->nb_samples) return frame->nb_samples;
  if (before < 0) owe_silence(a, av_rescale(late_by, a.out_rate, 1000000));
  a.placing = SoundPlacing::Following;
  return static_cast<int>(std::max<int64_t>(before, 0));
}

// Converts a frame's samples from `skip` on into the ring.
void deliver_sound(DecoderState& s, const AVFrame* frame, int skip) {
  AudioFeed& a = s.audio_feed;
  const int count = frame->nb_samples - skip;
  if (count <= 0) return;
  // A mid-stream change of format, rate or layout gets a new conversion.
  if (frame->format != a.in_format || frame->sample_rate != a.in_rate ||
      av_channel_layout_compare(&frame->ch_layout, &a.in_layout) != 0)
    configure_conversion(a, frame->format, frame->sample_rate, &frame->ch_layout);
  if (a.silence) {
    const int rate = a.in_rate > 0 ? a.in_rate : a.out_rate;
    append_silence(a, av_rescale_rnd(count, a.out_rate, rate, AV_ROUND_ZERO));
    return;
  }
  // The planes from the first sample kept.
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int planes = planar ? frame->ch_layout.nb_channels : 1;
  const size_t offset = static_cast<size_t>(skip) * av_get_bytes_per_sample(format) *
                        (planar ? 1 : frame->ch_layout.nb_channels);
  std::vector<const uint8_t*> shifted;
  const uint8_t* const* input = frame->extended_data;
  if (skip > 0) {
    for (int p = 0; p < planes; ++p) shifted.push_back(frame->extended_data[p] + offset);
    input = shifted.data();
  }
  if (a.pass_through) {
    append_pcm(a, input[0], static_cast<size_t>(count) * a.out_frame_bytes);
  } else {
    uint8_t* out[1] = {a.out_buffer.data()};
    const int n = swr_convert(a.resampler, out, AUDIO_OUT_FRAMES, const_cast<const uint8_t**>(input), count);
    if (n > 0) append_pcm(a, a.out_buffer.data(), static_cast<size_t>(n) * a.out_frame_bytes);
  }
}

// Moves the written position on by `samples` at `rate`, exactly, so that
// hours of frames add no rounding.
void run_on(AudioFeed& a, int64_t samples, int rate) {
  if (a.next_time == AV_NOPTS_VALUE || rate <= 0) return;
  const int64_t total = samples * 1000000 + a.next_time_rest;
  a.next_time += total / rate;
  a.next_time_rest = total % rate;
}

// How far a frame's own time may be from where its sound is written: never
// less than half the frame, since a hole or a jump is whole frames.
int64_t sync_limit(const AVFrame* frame) { return std::max(SYNC_LIMIT_US, frame_length(frame) / 2); }

// Where a frame of a jump's stretch goes by its own time: returns how many
// of its samples to drop where they would overlap the sound before, or
// owes silence for a gap and moves the written position there.
int place_after_jump(DecoderState& s, const AVFrame* frame) {
  AudioFeed& a = s.audio_feed;
  const int64_t own = own_time(s, frame);
  const int64_t off = time_difference(own, a.next_time);
  if (off == AV_NOPTS_VALUE || std::abs(off) <= sync_limit(frame)) return 0;
  if (off < 0 && off > -MAX_OVERLAP_US)
    return frame->sample_rate > 0
               ? static_cast<int>(std::min<int64_t>(frame->nb_samples, av_rescale(-off, frame->sample_rate, 1000000)))
               : 0;
  if (off > 0) {
    // What the resampler holds of the sound before goes first.
    restart_resampler(a, true);
    owe_silence(a, av_rescale(off, a.out_rate, 1000000));
  }
  a.next_time = own;
  a.next_time_rest = 0;
  return 0;
}

// Ends the stretch of held frames, Holding to Following: `jumped` when the
// times jumped there (each frame goes where its own time says), otherwise
// it was a glitch and its sound runs on in place.
void settle_stretch(DecoderState& s, bool jumped) {
  AudioFeed& a = s.audio_feed;
  a.placing = SoundPlacing::Following;
  a.stretch.reset();
  std::vector<HeldFrame> run;
  run.swap(a.stretch_frames);
  for (const HeldFrame& frame : run) {
    const int skip = jumped ? place_after_jump(s, frame.get()) : 0;
    run_on(a, frame->nb_samples - skip, frame->sample_rate);
    deliver_sound(s, frame.get(), skip);
  }
}

// Holds a frame with the stretch; false when it cannot be kept.
bool hold_frame(AudioFeed& a, const AVFrame* frame) {
  HeldFrame held(av_frame_clone(frame));
  if (!held) return false;
  a.stretch_frames.push_back(std::move(held));
  return true;
}

// Following: a frame off from where the sound before ends starts a stretch
// (Holding); true when it is held.
bool start_stretch(AudioFeed& a, const AVFrame* frame, int64_t own) {
  if (!hold_frame(a, frame)) return false;
  a.stretch.start(a.next_time, own, frame_length(frame), frame_bytes(frame));
  a.placing = SoundPlacing::Holding;
  return true;
}

// Holding: the next frame is held with the stretch or settles it; true
// when the frame is taken care of, false when it is to be followed.
bool judge_held_stretch(DecoderState& s, const AVFrame* frame, int64_t own) {
  AudioFeed& a = s.audio_feed;
  switch (a.stretch.next_piece(own, frame_length(frame), frame_bytes(frame), sync_limit(frame))) {
    case StretchVerdict::Held:
      if (hold_frame(a, frame)) return true;
      settle_stretch(s, true);
      return false;
    case StretchVerdict::Jump: {
      const bool held = hold_frame(a, frame);
      settle_stretch(s, true);
      return held;
    }
    case StretchVerdict::Glitch:
      settle_stretch(s, false);
      return false;
  }
  return false;
}

// The sound once placed (see SYNC_LIMIT_US): a frame runs on, or is judged
// with a held stretch, or starts one.
void follow_own_times(DecoderState& s, const AVFrame* frame) {
  AudioFeed& a = s.audio_feed;
  const int64_t own = own_time(s, frame);
  if (a.placing == SoundPlacing::Holding && judge_held_stretch(s, frame, own)) return;
  if (own != AV_NOPTS_VALUE) {
    const int64_t off = time_difference(own, a.next_time);
    if (a.next_time == AV_NOPTS_VALUE) {
      a.next_time = own;
      a.next_time_rest = 0;
    } else if ((off == AV_NOPTS_VALUE || std::abs(off) > sync_limit(frame)) && start_stretch(a, frame, own)) {
      return;
    }
  }
  run_on(a, frame->nb_samples, frame->sample_rate);
  deliver_sound(s, frame, 0);
}

void feed_audio_frame(DecoderState& s, AVFrame* frame) {
  AudioFeed& a = s.audio_feed;
  if (!a.ring.open() || frame->nb_samples <= 0) return;
  if (a.placing == SoundPlacing::Placing)
    deliver_sound(s, frame, place_sound(s, frame));
  else
    follow_own_times(s, frame);
}

bool audio_ring_can_accept(DecoderState& s) {
  AudioFeed& a = s.audio_feed;
  if (!a.ring.open()) return false;
  if (a.ring.ended()) {  // the reader closed the ring
    drop_pending(a);
    return false;
  }
  write_pending(a);
  return !has_pending(a) && a.ring.filled() < kestrova::AUDIO_RING_HIGH_WATER;
}

void audio_feed_eos(DecoderState& s) {
  s.audio_done = 1;
  AudioFeed& a = s.audio_feed;
  if (!a.ring.open()) return;
  // Nothing after a held stretch: the file's own times decide.
  if (a.placing == SoundPlacing::Holding && a.stretch.stream_end() == StretchVerdict::Jump) settle_stretch(s, true);
  drain_resampler(a, true);
  // The end flag follows the last byte; PCM still waiting for room is
  // written first (audio_feed_service).
  a.end_pending = true;
  audio_feed_service(s);
}

void audio_feed_seek(DecoderState& s, int64_t target, int64_t /*found*/) {
  AudioFeed& a = s.audio_feed;
  if (!a.ring.open()) return;
  a.placing = SoundPlacing::Placing;
  a.place_at = target;
  a.next_time = a.own_end = AV_NOPTS_VALUE;
  a.stretch_frames.clear();
  a.stretch.reset();
  // The ring is empty here (fresh, or flushed by the request); only PCM held
  // back by an earlier catch-up attempt is dropped, with what the resampler
  // kept of it.
  drop_pending(a);
  restart_resampler(a, false);
  a.ring.wake_reader();
}

void audio_feed_flush(DecoderState& s) {
  AudioFeed& a = s.audio_feed;
  if (!a.ring.open()) return;
  a.ring.restart();
  drop_pending(a);
  a.placing = SoundPlacing::Following;  // the seek's catch-up places the sound
  a.next_time = a.own_end = AV_NOPTS_VALUE;
  a.stretch_frames.clear();
  a.stretch.reset();
  a.end_pending = false;
  restart_resampler(a, false);
}

}  // namespace

bool audio_can_work(DecoderState& s) {
  return !s.audio_done && s.audio_input && s.audio_sink.sink_can_accept(s);
}

void audio_feed_service(DecoderState& s) {
  AudioFeed& a = s.audio_feed;
  if (!a.ring.open() || a.hold) return;
  if (a.ring.ended()) {
    drop_pending(a);
    a.end_pending = false;
    return;
  }
  write_pending(a);
  if (a.end_pending && !has_pending(a)) {
    a.end_pending = false;
    a.ring.end();
  }
}

void audio_feed_other_stream(DecoderState& s, int64_t time) {
  AudioFeed& a = s.audio_feed;
  if (a.ring.open() && a.placing == SoundPlacing::Holding &&
      a.stretch.other_stream(time) == StretchVerdict::Glitch)
    settle_stretch(s, false);
}

AudioSink feed_audio_sink() {
  return AudioSink{open_audio_feed, feed_audio_frame, audio_ring_can_accept,
                   audio_feed_eos,  audio_feed_seek,  audio_feed_flush};
}

}  // namespace zarnu
