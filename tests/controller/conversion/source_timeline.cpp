/*
 * Decodes the best video and the best audio stream of a file in one pass, and turns them into
 * numbered pictures and beep onsets on one common time axis. Packets of formats whose clock may
 * restart first have their times rewritten, then go to their decoder, whose frames are collected
 * as picture entries or as one run of samples. Only after both decoders are flushed are the
 * pictures sorted and the beeps looked for. The lookups at the end work on finished data and need
 * no FFmpeg state.
 */
#include "source_timeline.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "media_fixtures.h"
#include "output_reader.h"

namespace conversion_test {

namespace {

constexpr int kLoud = 3000;

int64_t microseconds(int64_t ts, AVRational time_base) {
  return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, time_base, AVRational{1, 1000000});
}

// Owns the codec context but only borrows the stream, which belongs to the format context and is
// gone once that is closed.
struct StreamDecoder {
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
  ~StreamDecoder() { avcodec_free_context(&context); }
  bool open(AVFormatContext* format, AVMediaType type) {
    const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index < 0) return false;
    stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    context = avcodec_alloc_context3(codec);
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) return false;
    // Gives the decoder the unit of the packet times, which it needs when it has to adjust them,
    // as when it drops leading samples.
    context->pkt_timebase = stream->time_base;
    return avcodec_open2(context, codec, nullptr) >= 0;
  }
};

// How players play containers whose clock may restart (MPEG-TS, MPEG-PS)
// through: where a stream's times step more than 10 s either way from where
// it would go on, or back by more than 0.1 s, every stream's times are moved
// from then on so that it goes on there.
struct ContinuousClock {
  // Both times are in microseconds on the moved clock: `last` is where the latest timed packet was
  // placed, `next` where the following one is expected.
  struct Track {
    int64_t last = AV_NOPTS_VALUE, next = AV_NOPTS_VALUE;
  };
  // Shared by both tracks, so a jump found in one stream moves the other as well and keeps them in
  // step.
  int64_t offset_us = 0;
  Track tracks[2];  // video, audio

  // Must see a stream's packets in reading order, before they are decoded. With `last` at 5.00 s
  // and `next` at 5.04 s, a packet stamped 0 has a delta of -5.04 s and lies behind `last`, so the
  // offset grows by 5.04 s and the packet lands at 5.04 s.
  void place(AVPacket* packet, AVRational time_base, Track& track) {
    // A picture decoded on one side of a jump and shown on the other has
    // no time of its own there: it follows the one before.
    const int64_t shown = microseconds(packet->pts, time_base), decoded = microseconds(packet->dts, time_base);
    if (shown != AV_NOPTS_VALUE && decoded != AV_NOPTS_VALUE && std::abs(shown - decoded) > 10000000) {
      packet->pts = AV_NOPTS_VALUE;
      packet->dts = AV_NOPTS_VALUE;
    }
    // The decoding time is preferred because it rises from packet to packet, while display times
    // go back and forth with B pictures and could pass for jumps.
    const int64_t own = microseconds(packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts, time_base);
    // A packet without a time changes neither the offset nor what is expected next.
    if (own == AV_NOPTS_VALUE) return;
    int64_t time = own + offset_us;
    if (track.next != AV_NOPTS_VALUE) {
      const int64_t delta = time - track.next;
      if (std::abs(delta) > 10000000 || time + 100000 < track.last) {
        offset_us -= delta;
        time -= delta;
      }
    }
    const int64_t shift = av_rescale_q(offset_us, AVRational{1, 1000000}, time_base);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    track.next = time + std::max<int64_t>(microseconds(packet->duration, time_base), 0);
    // Without a duration, the step from the packet before stands in for it: placed at 1.00 s and
    // then 1.04 s, the next is expected at 1.08 s. This has to come before `last` is overwritten.
    if (track.last != AV_NOPTS_VALUE && packet->duration <= 0) track.next += time - track.last;
    track.last = time;
  }
};

struct Reader {
  SourceTimeline timeline;
  // Must be set before the first frame is taken, since picture times are stored relative to it.
  int64_t start_us = 0;
  // Sound as 16-bit, interleaved, from the first decoded sample on.
  std::vector<int16_t> sound;
  int64_t sound_start_us = AV_NOPTS_VALUE;
  int rate = 0, channels = 0;

  // A picture without a time of its own (the last one after B pictures)
  // follows the one before by a frame of the stream.
  void take_picture(const AVFrame* frame, const AVStream* stream) {
    const std::vector<uint8_t> bgra = picture_bgra(frame);
    int64_t time = microseconds(frame->best_effort_timestamp, stream->time_base);
    // Stored times are relative, so `start_us` is added back here and taken off again below. At 25
    // fps the picture lands 40000 us after the one before.
    if (time == AV_NOPTS_VALUE && !timeline.pictures.empty() && stream->r_frame_rate.num > 0)
      time = timeline.pictures.back().time_us + start_us +
             av_rescale(1000000, stream->r_frame_rate.den, stream->r_frame_rate.num);
    if (time == AV_NOPTS_VALUE) time = start_us;
    timeline.pictures.push_back({time - start_us, kestrova_test::media::frame_index_from_bgra(
                                                      bgra.data(), frame->width, frame->height, frame->width * 4)});
  }

  void take_sound(const AVFrame* frame, AVRational time_base) {
    const int64_t time = microseconds(frame->best_effort_timestamp, time_base);
    if (sound_start_us == AV_NOPTS_VALUE) {
      sound_start_us = time;
      rate = frame->sample_rate;
      channels = frame->ch_layout.nb_channels;
    }
    // A jump forward in the times (a second or more, not a decoder's short
    // first frame) is silence, as a player keeps it.
    if (time != AV_NOPTS_VALUE && sound_start_us != AV_NOPTS_VALUE && channels > 0) {
      // Counted in samples per channel. With 44100 held at 44100 Hz and a frame due 3 s after the
      // first, `due` is 132300, so 2 s of zeros are put in before it.
      const int64_t have = static_cast<int64_t>(sound.size()) / channels;
      const int64_t due = (time - sound_start_us) * rate / 1000000;
      if (due >= have + rate) sound.resize(static_cast<size_t>(due * channels), 0);
    }
    // Only the sample format changes: no resampling delay.
    SwrContext* swr = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, &frame->ch_layout);
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &layout,
                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (!swr || swr_init(swr) < 0) {
      swr_free(&swr);
      return;
    }
    const size_t at = sound.size();
    sound.resize(at + static_cast<size_t>(frame->nb_samples) * channels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(sound.data() + at)};
    const int n = swr_convert(swr, out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                              frame->nb_samples);
    // Keeps just what was converted; on an error `n` is negative and the sound goes back to its
    // former length.
    sound.resize(at + static_cast<size_t>(std::max(n, 0)) * channels);
    swr_free(&swr);
  }

  // Runs until the decoder has no frame ready, so that it can accept the next packet.
  void drain(StreamDecoder& decoder, AVFrame* frame) {
    const bool video = decoder.context->codec_type == AVMEDIA_TYPE_VIDEO;
    while (avcodec_receive_frame(decoder.context, frame) >= 0) {
      if (video)
        take_picture(frame, decoder.stream);
      else
        take_sound(frame, decoder.stream->time_base);
      av_frame_unref(frame);
    }
  }
};

}  // namespace

SourceTimeline read_source_timeline(const std::string& path) {
  Reader reader;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return reader.timeline;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return reader.timeline;
  }
  StreamDecoder video, audio;
  const bool has_video = video.open(format, AVMEDIA_TYPE_VIDEO);
  const bool has_audio = audio.open(format, AVMEDIA_TYPE_AUDIO);
  int64_t start = AV_NOPTS_VALUE;
  for (const StreamDecoder* decoder : {&video, &audio}) {
    // A stream whose decoder did not open still counts towards time 0 if it has a context.
    if (!decoder->context) continue;
    const int64_t us = microseconds(decoder->stream->start_time, decoder->stream->time_base);
    if (us != AV_NOPTS_VALUE && (start == AV_NOPTS_VALUE || us < start)) start = us;
  }
  reader.start_us = start == AV_NOPTS_VALUE ? 0 : start;
  // Other formats keep their jumps as real gaps in time.
  const bool clock_may_restart = (format->iformat->flags & AVFMT_TS_DISCONT) != 0;
  ContinuousClock clock;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(format, packet) >= 0) {
    for (StreamDecoder* decoder : {&video, &audio}) {
      if (!(decoder == &video ? has_video : has_audio) || packet->stream_index != decoder->stream->index) continue;
      if (clock_may_restart) clock.place(packet, decoder->stream->time_base, clock.tracks[decoder == &video ? 0 : 1]);
      avcodec_send_packet(decoder->context, packet);
      reader.drain(*decoder, frame);
    }
    av_packet_unref(packet);
  }
  for (StreamDecoder* decoder : {&video, &audio}) {
    if (!(decoder == &video ? has_video : has_audio)) continue;
    // A null packet makes the decoder give out the frames it still holds. This comes before the
    // input is closed, as draining reads the stream's time base.
    avcodec_send_packet(decoder->context, nullptr);
    reader.drain(*decoder, frame);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);

  SourceTimeline& timeline = reader.timeline;
  timeline.opened = true;
  // Pictures with equal times keep their decoding order, and `picture_at` then gives the last of
  // them.
  std::stable_sort(timeline.pictures.begin(), timeline.pictures.end(),
                   [](const SourcePicture& a, const SourcePicture& b) { return a.time_us < b.time_us; });
  if (reader.channels > 0) {
    const int64_t sound_start = reader.sound_start_us == AV_NOPTS_VALUE ? reader.start_us : reader.sound_start_us;
    // Onsets count from the first sample: if the sound begins 0.08 s after time 0, a beep 0.92 s
    // into it is stored as 1.0 s.
    const double first = static_cast<double>(sound_start - reader.start_us) / 1e6;
    for (double onset : beep_onsets(reader.sound.data(), static_cast<int64_t>(reader.sound.size()) / reader.channels,
                                    reader.channels, reader.rate))
      timeline.beeps.push_back(first + onset);
  }
  return timeline;
}

// Relies on the pictures being sorted, as the search stops at the first later one. With pictures
// at 0, 40000 and 80000 us, 79999 gives the second.
int picture_at(const SourceTimeline& timeline, int64_t time_us) {
  if (timeline.pictures.empty()) return -1;
  int number = timeline.pictures.front().number;
  for (const SourcePicture& picture : timeline.pictures) {
    if (picture.time_us > time_us) break;
    number = picture.number;
  }
  return number;
}

std::vector<double> beep_onsets(const int16_t* samples, int64_t frames, int channels, int rate) {
  std::vector<double> times;
  int64_t quiet = 0;  // sample frames since the last loud one
  for (int64_t n = 0; n < frames; ++n) {
    const bool loud = std::abs(samples[n * channels]) > kLoud;
    // At 44100 Hz this asks for 13230 quiet samples in a row, so the short dips of the wave inside
    // a beep do not count as new onsets.
    if (loud && quiet >= rate * 3 / 10) times.push_back(static_cast<double>(n) / rate);
    quiet = loud ? 0 : quiet + 1;
  }
  return times;
}

}  // namespace conversion_test
