/*
 * Turns a media file into numbered pictures and PCM by driving a decoder channel from the host's
 * side. open has to succeed first: it probes the file, keeps its own copy of the result, derives
 * the decode request from that copy and sizes the one picture buffer. Each later frame read
 * overwrites that buffer, and the frame number is then read out of its pixels.
 */
#include "channel_reader.h"

#include "converter.h"
#include "media_fixtures.h"
#include "media_probe.h"

namespace kestrova_test {

int32_t ChannelReader::open(const std::string& path, const ReaderOptions& options) {
  options_ = options;
  kestrova::ProbeRequest probe;
  probe.input_path = path;
  probe.thumbnail_path = media::media_dir() + "/reader-thumbnail.bmp";
  probe.start_time = 0;
  if (kestrova::run_media_probe(probe) != 0) return -1;
  info_ = kestrova::probe_result;

  kestrova::DecodeRequest request;
  request.input_path_utf8 = path;
  request.media_info = &info_;
  const int32_t entry = info_.default_audio_entry;
  // The default entry can lie outside the table or be marked invalid. Audio is then disabled, and
  // the stream index of 0 is only a filler.
  const bool entry_ok = entry >= 0 && entry < MAX_AUDIO_STREAMS && info_.audio_streams[entry].valid;
  request.disable_video = options.video && info_.has_video ? 0 : 1;
  request.disable_audio = options.audio && entry_ok ? 0 : 1;
  request.audio_stream_index = entry_ok ? info_.audio_streams[entry].stream_index : 0;
  request.start_time = options.start_time;
  request.frame_period_num = options.period_num;
  request.frame_period_den = options.period_den;
  request.sample_rate = options.sample_rate;
  request.channels = options.channels;
  request.sample_bits = 16;
  request.frame_width = info_.width;
  request.frame_height = info_.height;
  // Four bytes per pixel. Without a positive width and height the buffer is empty.
  picture_.assign(static_cast<size_t>(info_.width > 0 ? info_.width : 0) * (info_.height > 0 ? info_.height : 0) * 4,
                  0);
  return kestrova::start_decoder_channel(channel_, request);
}

int ChannelReader::next_frame_index(kestrova::FrameRead* how) {
  const kestrova::FrameRead read = kestrova::read_channel_frame(channel_, picture_.data());
  if (how) *how = read;
  // The pixels are in picture_ by now, so the slot can go back before they are examined.
  kestrova::release_channel_frame(channel_);
  return media::frame_index_from_bgra(picture_.data(), info_.width, info_.height, info_.width * 4);
}

std::vector<int16_t> ChannelReader::read_samples(int32_t frames, int32_t* real) {
  const int32_t frame_bytes = options_.channels * 2;
  std::vector<int16_t> samples(static_cast<size_t>(frames) * options_.channels);
  const int32_t got =
      kestrova::read_channel_audio(channel_, reinterpret_cast<uint8_t*>(samples.data()), frames * frame_bytes);
  if (real) *real = got / frame_bytes;
  return samples;
}

}  // namespace kestrova_test
