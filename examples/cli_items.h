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
  std::string word;  // as given, for messages
  std::string path;  // absolute
  std::optional<double> start, end;
};
// Throws UsageError for a malformed trim.
ItemSpec parse_item_spec(const std::string& word);

// Probes a file. `cheap` is for callers that need only the description: no
// thumbnail is written and the probe stays at the first picture instead of
// seconds into the file. Throws Failure with the cause in words.
MediaInfo probe_media(const std::string& word, const std::string& path, const std::string& thumbnail, bool cheap);

// Pictures without times cannot be placed on the output's time line: a
// picture stream with no length that cannot be sought either is such a bare
// stream, and converting it would repeat one picture, whatever the trim.
bool bare_stream(const MediaInfo& info);

// A picture file of a kind the library reads (PNG, JPEG, BMP, GIF): as an
// item it lasts the span asked of it, its last picture held.
bool still_picture_file(const std::string& path);

// Probes the file and fills a whole item (full crop, unity volume, the best
// audio stream, the trim clamped to the file unless it is a picture).
// Throws Failure.
SourceItem make_item(const ItemSpec& spec);

struct OutputSpec {
  std::string path, format, video_codec, audio_codec;
  int width = 0, height = 0;  // 0: the first picture item's size
  int period_num = 1, period_den = 25;
  int sample_rate = 44100, channels = 2;
  double segment_seconds = 0;
  bool no_video = false, no_audio = false;
};
// `picture_source` gives the size when the output asks for none (may be null).
void fill_codec_parameter(const OutputSpec& spec, const SourceItem* picture_source, CodecParameter& params);

}  // namespace cli
