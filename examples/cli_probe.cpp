// kestrova probe FILE: what the library knows of a media file.
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include "cli_causes.h"
#include "cli_commands.h"
#include "cli_items.h"

namespace cli {

// In each option row the third value names the argument. It is nullptr for a plain switch, so
// run_probe reads --overwrite with flag() and --thumbnail with value().
const CommandSpec kProbeCommand = {
    "probe",
    "FILE",
    "Describes a media file: length, picture format and audio streams.\n"
    "Writes a thumbnail picture (BMP) taken 3 s into it.",
    {{"--thumbnail", "-t", "OUT.bmp", "where to write the thumbnail (default: the cache folder)"},
     {"--overwrite", "-y", nullptr, "replace OUT.bmp when it exists"}},
    nullptr};

namespace {

// FFmpeg returns a null name for a format it does not know, such as -1 for none. The fallback
// keeps a std::string from being built from null.
std::string pixel_format_name(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "unknown";
}

std::string sample_format_name(int format) {
  const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  return name ? name : "unknown";
}

// A still picture (a music file's cover) has no rate of its own: FFmpeg
// gives it its stream's clock (90000 per second), far above any video's.
bool still_picture_rate(const MediaInfo& info) {
  constexpr int kFastestVideoRate = 1000;  // pictures per second
  // Whole-number division is enough here: 90000/1 gives 90000 and counts as a still picture, while
  // 30000/1001 gives 29 and does not. The test of the denominator comes first so that 0 never
  // divides.
  return info.frame_rate_den > 0 && info.frame_rate_num / info.frame_rate_den > kFastestVideoRate;
}

}  // namespace

int run_probe(const Arguments& args) {
  if (args.operands().size() != 1) throw UsageError("probe wants exactly one FILE");
  const std::string& word = args.operands()[0];
  const std::string path = absolute_path(word);
  std::string thumbnail;
  if (const std::string* t = args.value("--thumbnail")) {
    thumbnail = absolute_path(*t);
    // This comes before the check that takes --overwrite, so that option cannot permit replacing
    // the probed file itself.
    if (same_file(thumbnail, path)) throw Failure("the thumbnail '" + *t + "' would replace the file probed; choose another name");
    if (std::string problem = output_problem(thumbnail, args.flag("--overwrite")); !problem.empty())
      throw Failure("cannot write the thumbnail '" + *t + "': " + problem);
  }
  // Taken before the probe, so that the failures read from it further down cover what probe_media
  // logs.
  const LogMark mark;
  const MediaInfo info = probe_media(word, path, thumbnail, false);

  printf("%s\n", word.c_str());
  // The duration is in microseconds: 12500000 prints as 12.500 s. Zero or less means the length is
  // unknown.
  if (info.duration > 0)
    printf("  length         %.3f s\n", info.duration / 1e6);
  else if (bare_stream(info))
    printf("  length         unknown (a bare stream: it cannot be converted or previewed)\n");
  else
    printf("  length         unknown (give FILE@START-END to convert or preview it)\n");
  printf("  seekable       %s\n", info.seekable ? "yes" : "no");
  if (info.has_video) {
    printf("  picture        %dx%d (as shown), %dx%d coded, %s\n", info.width, info.height, info.coded_width,
           info.coded_height, pixel_format_name(info.pixel_format).c_str());
    // Tested before the plain rate, or a cover picture would print as 90000.000 fps. An ordinary
    // 30000/1001 prints as 29.970 fps.
    if (still_picture_rate(info))
      printf("  frame rate     none (a still picture)\n");
    else if (info.frame_rate_num > 0 && info.frame_rate_den > 0)
      printf("  frame rate     %.3f fps (%d/%d)\n", static_cast<double>(info.frame_rate_num) / info.frame_rate_den,
             info.frame_rate_num, info.frame_rate_den);
    else
      printf("  frame rate     unknown\n");
  } else if (info.width > 0) {
    printf("  picture        none usable (its %dx%d video stream is too short or damaged)\n", info.width, info.height);
  } else {
    printf("  picture        none\n");
  }
  printf("  audio streams  %d\n", info.audio_stream_count);
  // Walks the whole table and not just audio_stream_count entries, because each slot has its own
  // valid flag.
  for (int k = 0; k < MAX_AUDIO_STREAMS; ++k) {
    const AudioStreamEntry& e = info.audio_streams[k];
    if (!e.valid) continue;
    // The precision in %.32s stops printf after 32 bytes, even if the label has no terminator.
    // Quotes and comma appear only around a label that is not empty.
    printf("    %s stream %d: %d Hz, %d channel(s), %d-bit %s%s%.32s%s\n",
           k == info.default_audio_entry ? "(chosen)" : "        ", e.stream_index, e.sample_rate, e.channels,
           e.bits_per_sample, sample_format_name(e.sample_format).c_str(), e.label[0] ? ", \"" : "", e.label,
           e.label[0] ? "\"" : "");
  }
  if (info.has_video) {
    // The length is bounded by the array, so a path that fills it without a terminator is still
    // read correctly.
    const std::string written(info.thumbnail_path, strnlen(info.thumbnail_path, sizeof info.thumbnail_path));
    // The library refuses to write through a link or onto what is no
    // regular file, and says so only in its log.
    // Nor onto a file that another job writes or reads.
    const std::string in_use_line = "Refused thumbnail " + thumbnail + ": ";
    std::string refused, in_use;
    for (const std::string& line : mark.failures()) {
      if (line.rfind("Thumbnail ", 0) == 0) refused = line;
      // The reason lies between the prefix and the next semicolon. The search starts after the
      // prefix, so a semicolon in the path does not cut it short; with none at all, substr runs to
      // the end of the line.
      if (line.rfind(in_use_line, 0) == 0)
        in_use = line.substr(in_use_line.size(), line.find(';', in_use_line.size()) - in_use_line.size());
    }
    // A readable file alone proves nothing, since an older one may already stand at that path. The
    // log must also hold no refusal.
    const bool made = refused.empty() && in_use.empty() && input_problem(written).empty();
    printf("  thumbnail      %s\n", made ? written.c_str() : "not written");
    if (!made && !in_use.empty())
      throw Failure("the thumbnail '" + *args.value("--thumbnail") + "' was not written: " + in_use +
                    "; wait for that job to end, or name another file");
    // Without --thumbnail the line printed above is all the user gets; a missing thumbnail is an
    // error only when one was asked for by name.
    if (!made && !thumbnail.empty())
      throw Failure("the thumbnail '" + *args.value("--thumbnail") + "' was not written" +
                    (refused.empty() ? "; the disk may be full, or a file-size limit reached"
                                     : " (" + refused + "); name a new file or a regular one"));
  }
  return 0;
}

}  // namespace cli
