// kestrova convert -o OUT ITEM...: a list of media files into one output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli_causes.h"
#include "cli_commands.h"
#include "cli_items.h"
#include "cli_job.h"

namespace cli {

// The long names here are the keys run_convert() and checked_output() ask for, so a renamed option
// has to change in both places. A null third field makes an option a flag; with text there, the
// parser demands a value.
const CommandSpec kConvertCommand = {
    "convert",
    "ITEM...",
    "Converts the items, one after the other, into one output file.\n"
    "An ITEM is FILE, FILE@START or FILE@START-END (seconds), e.g. clip.mp4@2.5-10.",
    {{"--output", "-o", "OUT", "the output file (required)"},
     {"--overwrite", "-y", nullptr, "replace OUT when it exists"},
     {"--no-overwrite", "-n", nullptr, "never replace an existing OUT (the default)"},
     {"--size", "-s", "WxH", "picture size, even numbers (default: the first picture item's)"},
     {"--period", nullptr, "NUM/DEN", "seconds per frame (default 1/25: 25 fps)"},
     {"--format", "-f", "NAME", "container format (default: from OUT's extension)"},
     {"--vcodec", nullptr, "NAME", "video codec (default: the format's, libx264 for .mp4/.mkv)"},
     {"--acodec", nullptr, "NAME", "audio codec (default: the format's, AAC for .mp4)"},
     {"--rate", nullptr, "HZ", "audio sample rate (default 44100)"},
     {"--channels", nullptr, "N", "audio channels (default 2)"},
     {"--segment", nullptr, "SECONDS", "cut the output into numbered files OUT_0, OUT_1, ... (at least 1 s)"},
     {"--no-video", nullptr, nullptr, "leave the pictures out"},
     {"--no-audio", nullptr, nullptr, "leave the sound out"},
     {"--progress", nullptr, nullptr, "print progress as plain lines (also when not on a terminal)"}},
    "Items without pictures give their sound over black (the output has no video\n"
    "track when no item has pictures). A file whose length is unknown (a stream\n"
    "without an index) needs FILE@START-END; a bare stream without a container\n"
    "(such as .h264) cannot be read. Ctrl-C stops the conversion and leaves a\n"
    "playable file with what was done (exit 130).\n"};

std::string checked_output(const Arguments& args, const std::vector<std::string>& inputs) {
  const std::string* word = args.value("--output");
  if (!word || word->empty()) throw UsageError("the output is missing: give -o OUT");
  // Refused by name, as absolute_path() would otherwise turn "-" into an ordinary file in the
  // current folder.
  if (*word == "-") throw UsageError("option '-o' wants a file: output to a pipe ('-') is not offered");
  if (args.flag("--overwrite") && args.flag("--no-overwrite"))
    throw UsageError("options '-y' (--overwrite) and '-n' (--no-overwrite) contradict each other");
  const std::string path = absolute_path(*word);
  // At most 255 units leaves room for the terminator in a 256-unit path field. The absolute path
  // is measured, so a short word in a deep folder can fail too.
  if (wide(path).size() >= 256) throw Failure("the output path '" + *word + "' is too long (at most 255 characters)");
  // Compared through links and different spellings, and regardless of -y: permission to overwrite
  // must not let the output destroy a file that is still to be read.
  for (const std::string& input : inputs)
    if (same_file(path, input))
      throw Failure("the output '" + *word + "' is also an input; choose another output name");
  if (std::string problem = output_problem(path, args.flag("--overwrite")); !problem.empty())
    throw Failure("cannot write '" + *word + "': " + problem);
  return path;
}

namespace {

// The name of numbered file `n` of a segmented output.
std::string segment_name(const std::string& path, int64_t n) {
  // "/a/clip.mp4" with 3 becomes "/a/clip_3.mp4".
  const std::string number = "_" + std::to_string(n);
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // The number goes at the end when the last dot belongs to a folder, as in "/a.b/clip", or begins
  // the file name, as in "/a/.clip". Without a slash, npos + 1 wraps to 0, so the same test still
  // works for a bare name.
  if (dot == std::string::npos || dot <= slash + 1) return path + number;
  return path.substr(0, dot) + number + path.substr(dot);
}

// How many numbered files the items fill.
int64_t segment_count(const std::vector<SourceItem>& items, double segment_seconds) {
  int64_t total_us = 0;
  for (const SourceItem& item : items) total_us += item.end_time - item.start_time;
  // Item times are in microseconds, so the seconds are converted before dividing. The caller asks
  // only for lengths of at least one second, which keeps the divisor above zero.
  const int64_t segment_us = static_cast<int64_t>(std::llround(segment_seconds * 1e6));
  // Rounds up: 25 s of items in 10 s pieces gives 34999999 / 10000000 = 3 files. Items with no
  // length still count as one file.
  return std::max<int64_t>(1, (total_us + segment_us - 1) / segment_us);
}

// Every numbered file the items will fill must be free to write (or -y
// given): checking only the first would let later ones be overwritten.
void check_segment_names(const std::string& path, int64_t count, bool overwrite) {
  // The first name that cannot be written throws, and this happens before the job starts, so a
  // refusal leaves no partial set behind.
  for (int64_t n = 0; n < count; ++n) {
    const std::string name = segment_name(path, n);
    if (std::string problem = output_problem(name, overwrite); !problem.empty())
      throw Failure("cannot write '" + name + "': " + problem);
  }
}

// How the success line names the numbered files: how many, and the next
// number's file when an earlier, longer run left it (it is not removed: this
// run does not name it).
std::string segments_written_as(const std::string& path, int64_t count) {
  // With a count of 3 the text names OUT_0 to OUT_2, and OUT_3 is the one looked for below. It has
  // to run before the conversion, while a file found there can only be an older one.
  std::string text = std::to_string(count) + " numbered file(s) " + segment_name(path, 0);
  if (count > 1) text += " to " + segment_name(path, count - 1);
  std::error_code error;
  // symlink_status looks at the name itself, so a dangling link counts as a leftover too. On an
  // error the status is not a known one and the remark is left out.
  if (std::filesystem::exists(std::filesystem::symlink_status(segment_name(path, count), error)))
    text += " (" + segment_name(path, count) + " and on are from an earlier run)";
  return text;
}

}  // namespace

// Checks the command line first, then builds the items, then settles which tracks the output gets,
// and only then fills the parameters and runs the job. Mistakes in the words are thus reported
// before make_item() is called for any file.
int run_convert(const Arguments& args) {
  if (args.operands().empty()) throw UsageError("convert needs at least one ITEM");
  OutputSpec out;
  std::vector<ItemSpec> specs;
  std::vector<std::string> inputs;
  for (const std::string& word : args.operands()) {
    specs.push_back(parse_item_spec(word));
    inputs.push_back(specs.back().path);
  }
  // An option that was not given leaves the default in OutputSpec untouched.
  if (const std::string* v = args.value("--size")) std::tie(out.width, out.height) = parse_video_size("--size", *v);
  if (const std::string* v = args.value("--period"))
    std::tie(out.period_num, out.period_den) = parse_pair("--period", *v, '/');
  if (const std::string* v = args.value("--format")) out.format = *v;
  if (const std::string* v = args.value("--vcodec")) out.video_codec = *v;
  if (const std::string* v = args.value("--acodec")) out.audio_codec = *v;
  if (const std::string* v = args.value("--rate")) out.sample_rate = parse_int("--rate", *v, 8000, 192000);
  if (const std::string* v = args.value("--channels")) out.channels = parse_int("--channels", *v, 1, 8);
  if (const std::string* v = args.value("--segment")) {
    out.segment_seconds = parse_seconds("--segment", *v);
    // The library cuts nothing shorter than a second: it would write one file.
    if (out.segment_seconds > 0 && out.segment_seconds < 1)
      throw UsageError("option '--segment' wants at least 1 second (0: one file), not '" + *v + "'");
  }
  out.no_video = args.flag("--no-video");
  out.no_audio = args.flag("--no-audio");
  if (out.no_video && out.no_audio) throw UsageError("options '--no-video' and '--no-audio' leave nothing to write");
  out.path = checked_output(args, inputs);
  // Values between 0 and 1 were refused above, so not segmented means no --segment or a value of
  // 0.
  const bool segmented = out.segment_seconds >= 1;
  const std::string first_file = segmented ? segment_name(out.path, 0) : out.path;

  std::vector<SourceItem> items;
  for (const ItemSpec& spec : specs) items.push_back(make_item(spec));
  const int64_t segments = segmented ? segment_count(items, out.segment_seconds) : 0;
  // Has to wait for the items, as the number of files follows from their start and end times.
  if (segmented) check_segment_names(out.path, segments, args.flag("--overwrite"));
  // The picture size comes from the first item with pictures; an output of
  // items without any gets no video track, one without any sound no audio.
  const SourceItem* picture_source = nullptr;
  // One item with sound is enough to keep the audio track, while the picture size needs a
  // particular item, the first with pictures. picture_source points into items, so the vector must
  // not grow after this loop.
  bool any_sound = false;
  for (const SourceItem& item : items) {
    if (!picture_source && item.disable_video == 0) picture_source = &item;
    any_sound = any_sound || item.disable_audio == 0;
  }
  // An explicit --size makes the width positive, so the video track is then not switched off here.
  if (!picture_source && out.width <= 0) out.no_video = true;
  if (!any_sound) out.no_audio = true;
  // The earlier check saw only the two flags. This one also catches a mix, such as --no-video with
  // items that have no sound.
  if (out.no_video && out.no_audio) throw Failure("the items have neither pictures nor sound to convert");
  CodecParameter params;
  // Comes after the track decisions because it works from out as they leave it, and before the
  // advice below, which reads params.disable_video.
  fill_codec_parameter(out, picture_source, params);

  Job job;
  // Not null here: checked_output() has thrown if the option was missing. The word is kept as
  // typed, while out.path holds the absolute form.
  job.output_word = *args.value("--output");
  job.first_file = first_file;
  job.description = "from " + std::to_string(items.size()) + " item(s)";
  if (segmented) job.written_as = segments_written_as(*args.value("--output"), segments);
  // A shorter --period is suggested only when the output has pictures.
  job.advice_for = {{"has no default video encoder", "give --no-video to leave the pictures out, or --vcodec NAME"},
                    {"one frame's audio exceeds the ring",
                     params.disable_video != 0 ? "give a lower --rate or fewer --channels"
                                               : "give a lower --rate, fewer --channels or a shorter --period"}};
  job.plain_progress = args.flag("--progress");
  // Captures items and params by reference; both are locals of this function, so the job must not
  // be run after it returns.
  job.convert = [&](KestrovaConverter* converter) {
    return Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0,
                                       0, 0);
  };
  return run_job(job);
}

}  // namespace cli
