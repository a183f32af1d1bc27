// What closing a decoder channel costs its caller (a conversion's item
// change, a preview's seek to another item): zarnu killed at once against
// zarnu asked to end and given time to exit by itself, in interleaved
// rounds, while it feeds and right after a seek.
//
//   channel_close_bench FILE [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter.h"
#include "decoder_channel.h"
#include "media_probe.h"

namespace {

using kestrova::DecoderChannel;

struct Way {
  const char* name;
  bool kill_first;  // the process is killed before the close, as closes used to
};

struct Moment {
  const char* name;
  bool seek;  // a seek to the middle right before the close
};

kestrova::DecodeRequest request_for(const std::string& path, const MediaInfo& info) {
  kestrova::DecodeRequest request;
  request.input_path_utf8 = path;
  request.media_info = &info;
  const int32_t entry = info.default_audio_entry;
  const bool audio = entry >= 0 && entry < MAX_AUDIO_STREAMS && info.audio_streams[entry].valid;
  request.disable_video = info.has_video ? 0 : 1;
  request.disable_audio = audio ? 0 : 1;
  request.audio_stream_index = audio ? info.audio_streams[entry].stream_index : 0;
  request.frame_period_num = 1;
  request.frame_period_den = 25;
  request.sample_rate = 44100;
  request.channels = 2;
  request.sample_bits = 16;
  request.frame_width = info.width;
  request.frame_height = info.height;
  return request;
}

// Milliseconds the close took; negative when the channel could not start.
double one_close(const kestrova::DecodeRequest& request, const Way& way, const Moment& moment) {
  DecoderChannel channel;
  kestrova::clear_decoder_channel(channel);
  if (kestrova::start_decoder_channel(channel, request) != 0) return -1;
  std::vector<uint8_t> picture(static_cast<size_t>(request.frame_width) * request.frame_height * 4);
  std::vector<uint8_t> pcm(44100 / 25 * 4);
  for (int i = 0; i < 5; ++i) {
    kestrova::read_channel_frame(channel, picture.data());
    kestrova::release_channel_frame(channel);
    kestrova::read_channel_audio(channel, pcm.data(), static_cast<int32_t>(pcm.size()));
  }
  if (moment.seek) kestrova::request_channel_seek(channel, request.media_info->duration / 2);
  const auto t0 = std::chrono::steady_clock::now();
  if (way.kill_first) kestrova::close_decoder_process(channel.process);
  kestrova::close_decoder_channel(channel);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  kestrova::ProbeRequest probe;
  probe.input_path = path;
  probe.thumbnail_path = path + ".thumbnail.bmp";
  if (kestrova::run_media_probe(probe) != 0) {
    std::fprintf(stderr, "cannot probe %s\n", path.c_str());
    return 1;
  }
  std::remove(probe.thumbnail_path.c_str());
  const MediaInfo info = kestrova::probe_result;
  const kestrova::DecodeRequest request = request_for(path, info);
  const Way ways[] = {{"killed at once", true}, {"own end", false}};
  const Moment moments[] = {{"while feeding", false}, {"after a seek", true}};
  std::vector<double> times[2][2];
  for (int round = 0; round < rounds; ++round)
    for (int m = 0; m < 2; ++m)
      for (int w = 0; w < 2; ++w) {
        const double ms = one_close(request, ways[w], moments[m]);
        if (ms < 0) {
          std::fprintf(stderr, "the channel did not start\n");
          return 1;
        }
        times[m][w].push_back(ms);
      }
  std::printf("close of a decoder channel, ms over %d rounds: median / max\n", rounds);
  for (int m = 0; m < 2; ++m)
    for (int w = 0; w < 2; ++w) {
      std::vector<double>& t = times[m][w];
      std::sort(t.begin(), t.end());
      std::printf("  %-14s %-15s %8.2f / %8.2f\n", moments[m].name, ways[w].name, t[t.size() / 2], t.back());
    }
  return 0;
}
