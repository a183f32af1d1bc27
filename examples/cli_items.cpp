#include "cli_items.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli_args.h"
#include "cli_causes.h"
#include "kernel/kernel.h"
#include "ui/still_picture.h"

namespace cli {

std::u16string wide(const std::string& text) { return kplat::utf8_to_utf16(text); }

static void copy_wide(kestrova_char16* field, size_t capacity, const std::string& text) {
  kplat::copy_utf16(field, capacity, wide(text));
}

static std::string seconds_text(int64_t us) {
  char text[32];
  snprintf(text, sizeof text, "%.2f s", us / 1e6);
  return text;
}

ItemSpec parse_item_spec(const std::string& word) {
  ItemSpec spec;
  spec.word = word;
  size_t at = word.rfind('@');
  // A file whose own name holds '@' is taken whole.
  std::error_code error;
  if (at != std::string::npos && std::filesystem::exists(word, error)) at = std::string::npos;
  spec.path = absolute_path(word.substr(0, at));
  if (at == std::string::npos) return spec;
  const std::string range = word.substr(at + 1);
  const auto bad = [&] {
    return UsageError("item '" + word + "' wants FILE@START or FILE@START-END in seconds, with END after START");
  };
  const size_t dash = range.find('-');
  char* end = nullptr;
  const std::string head = range.substr(0, dash);
  spec.start = strtod(head.c_str(), &end);
  if (head.empty() || *end || !std::isfinite(*spec.start) || *spec.start < 0) throw bad();
  if (dash != std::string::npos) {
    const std::string tail = range.substr(dash + 1);
    spec.end = strtod(tail.c_str(), &end);
    if (tail.empty() || *end || !std::isfinite(*spec.end) || *spec.end <= *spec.start) throw bad();
  }
  return spec;
}

bool still_picture_file(const std::string& path) { return kplat::is_still_picture_file(path); }

bool bare_stream(const MediaInfo& info) { return info.duration <= 0 && info.has_video && !info.seekable; }

MediaInfo probe_media(const std::string& word, const std::string& path, const std::string& thumbnail, bool cheap) {
  if (std::string problem = input_problem(path); !problem.empty())
    throw Failure("cannot read '" + word + "': " + problem + "; check the path");
  const std::u16string wpath = wide(path), wthumb = wide(thumbnail);
  // A caller that discards the thumbnail asks for none (an empty path), so
  // no picture is converted or written; otherwise "" means the default file.
  static const kestrova_char16 no_thumbnail[1] = {0};
  const kestrova_char16* thumb = cheap ? no_thumbnail : thumbnail.empty() ? nullptr : wthumb.c_str();
  const LogMark mark;
  MediaInfo* info = nullptr;
  // Position 0 keeps the probe's decoding at the start of the file.
  int32_t status = cheap ? Kestrova_GetMediaInfo2(wpath.c_str(), thumb, &info, 0) : KESTROVA_FAILED;
  if (status != 0) status = Kestrova_GetMediaInfo(wpath.c_str(), thumb, &info, 0);
  if (status == KESTROVA_E_FAIL) {
    const ProgramFailure failure = program_failure(mark.first_error());
    throw Failure("cannot read '" + word + "': the decoder program zarnu could not be started" +
                  (failure.cause.empty() ? "" : " (" + failure.cause + ")") + "; " + failure.advice);
  }
  if (status != 0 && mark.logged("did not end within"))
    throw Failure("cannot read '" + word + "': its decoder stopped answering and was ended; try again");
  // A decoder that could not run, crashed or was killed: how it ended, not
  // doubts about the file.
  if (status != 0) {
    const std::string said = "Decoder of the probe of " + path + " ";
    for (const std::string& line : mark.failures()) {
      if (line.rfind(said, 0) != 0) continue;
      const std::string how = line.substr(said.size());
      throw Failure("cannot read '" + word + "': its decoder program zarnu " + how +
                    (how.find("could not be run") != std::string::npos
                         ? "; check that kestrova is installed completely"
                         : "; try again, and check the file if it fails again"));
    }
  }
  if (status != 0 || !info) {
    // The library refuses a path (or the thumbnail's) that does not fit.
    const std::string cause = mark.first_error();
    const size_t too_long = cause.find("the path is too long (");
    if (too_long != std::string::npos)
      throw Failure("cannot read '" + word + "': " +
                    (cause.find("Refused thumbnail ") != std::string::npos ? "the thumbnail's path" : "its path") +
                    cause.substr(too_long + 8) + "; use a shorter one");
    throw Failure("cannot read '" + word +
                  "': no audio or video stream in it could be decoded; check that it is a media file");
  }
  return *info;
}

SourceItem make_item(const ItemSpec& spec) {
  SourceItem item;
  memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  copy_wide(item.path, 260, spec.path);
  item.media_info = probe_media(spec.word, spec.path, "", true);
  const int64_t duration = item.media_info.duration;
  // Refused before any advice on its length: a trim would not make it readable.
  if (bare_stream(item.media_info))
    throw Failure("'" + spec.word + "': a bare stream without a container and without a known length cannot be read");
  item.start_time = spec.start ? static_cast<int64_t>(std::llround(*spec.start * 1e6)) : 0;
  // A picture file shows its picture (an animated GIF its last one) for as
  // long as the item asks: it is never cut at its end.
  const bool picture = still_picture_file(spec.path);
  const std::string file_word = spec.word.substr(0, spec.word.rfind('@'));
  // A motion JPEG stream begins like a JPEG picture: hence "a stream of them".
  if (duration <= 0 && !spec.end && picture)
    throw Failure("'" + spec.word + "': a still picture (or a stream of them) has no length of its own; give the time " +
                  "to show it as " + file_word + "@START-END in seconds");
  if (duration <= 0 && !spec.end)
    throw Failure("'" + spec.word + "': its length cannot be known (a stream without an index); give the part to use as " +
                  file_word + "@START-END in seconds");
  if (duration > 0 && item.start_time >= duration)
    throw Failure("'" + spec.word + "': the file lasts only " + seconds_text(duration) +
                  "; choose a start before its end");
  item.end_time = spec.end ? static_cast<int64_t>(std::llround(*spec.end * 1e6)) : duration;
  if (duration > 0 && item.end_time > duration && !picture) {
    item.end_time = duration;
    fprintf(stderr, "kestrova: '%s': the file ends at %s; the item is cut there\n", spec.word.c_str(),
            seconds_text(duration).c_str());
  }
  // A video stream that opened gave its size; one that ended before the
  // probe could use a picture (a single picture, or damage) left no video.
  if (!item.media_info.has_video && item.media_info.width > 0 && item.media_info.audio_stream_count <= 0)
    throw Failure("'" + spec.word + "': its video stream is too short (a single picture?) or damaged, and it has no sound");
  if (!item.media_info.has_video && item.media_info.audio_stream_count <= 0)
    throw Failure("'" + spec.word + "': neither pictures nor sound could be decoded from it; " +
                  (duration > 0 ? "check that it is a media file"
                                : "a bare stream without a container and without a known length cannot be read"));
  item.disable_video = item.media_info.has_video ? 0 : 1;
  item.audio_stream = item.media_info.default_audio_entry;
  if (item.audio_stream < 0 || item.audio_stream >= MAX_AUDIO_STREAMS) item.audio_stream = 0;
  item.disable_audio = item.media_info.audio_streams[item.audio_stream].valid ? 0 : 1;
  item.crop_w = item.media_info.width;
  item.crop_h = item.media_info.height;
  item.volume = GAIN_UNITY;
  return item;
}

void fill_codec_parameter(const OutputSpec& spec, const SourceItem* picture_source, CodecParameter& params) {
  memset(&params, 0, sizeof params);
  copy_wide(params.output_path, 256, spec.path);
  copy_wide(params.format, 64, spec.format);
  copy_wide(params.video_codec, 66, spec.video_codec);
  copy_wide(params.audio_codec, 66, spec.audio_codec);
  params.frame_period_num = spec.period_num;
  params.frame_period_den = spec.period_den;
  params.width = spec.width > 0 ? spec.width : picture_source ? picture_source->media_info.width : 0;
  params.height = spec.height > 0 ? spec.height : picture_source ? picture_source->media_info.height : 0;
  params.sample_rate = spec.sample_rate;
  params.channels = spec.channels;
  params.sample_bits = 16;
  params.disable_video = spec.no_video ? 1 : 0;
  params.disable_audio = spec.no_audio ? 1 : 0;
  params.segment_length = static_cast<int64_t>(std::llround(spec.segment_seconds * 1e6));
}

}  // namespace cli
