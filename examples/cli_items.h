// Building the library's records from command-line words.
#pragma once

#include <kestrova/kestrova.h>

#include <optional>
#include <string>
#include <vector>

namespace cli {

std::u16string wide(const std::string& text);

// "file.mp4", "file.mp4@2.5", "file.mp4@2.5-7" (seconds): path and trim.
struct ItemSpec {
  std::string path;
  std::optional<double> start, end;
};
std::optional<ItemSpec> parse_item_spec(const std::string& word);

// Probes the file and fills a whole item (full crop, unity volume, the best
// audio stream, the trim clamped to the file). Prints why on failure.
bool make_item(const ItemSpec& spec, SourceItem& item);

struct OutputSpec {
  std::string path, format, video_codec, audio_codec;
  int width = 0, height = 0;  // 0: the first item's size
  int period_num = 1, period_den = 25;
  int sample_rate = 44100, channels = 2;
  double segment_seconds = 0;
  bool no_video = false, no_audio = false;
};
void fill_codec_parameter(const OutputSpec& spec, const SourceItem& first, CodecParameter& params);

}  // namespace cli
