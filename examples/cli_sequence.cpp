// kestrova sequence -o OUT --pattern PATTERN --count N: numbered still
// pictures into a video, over optional background sound.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli_causes.h"
#include "cli_commands.h"
#include "cli_items.h"
#include "cli_job.h"

namespace cli {

// The long names are the keys run_sequence looks up, so a renamed option must change in both
// places. A nullptr in second place means there is no short form, in third place that the option
// takes no value.
const CommandSpec kSequenceCommand = {
    "sequence",
    "-o OUT -p PATTERN -c N",
    "Turns numbered still pictures (PNG, JPEG, BMP, ...) into a video.\n"
    "Optional background sound starts over at its end.",
    {{"--output", "-o", "OUT", "the output file (required)"},
     {"--pattern", "-p", "PATTERN", "picture file names with one number, e.g. shot%03d.png (required)"},
     {"--count", "-c", "N", "how many pictures (required)"},
     {"--first", nullptr, "K", "number of the first picture (default 1)"},
     {"--picture-period", nullptr, "NUM/DEN", "seconds each picture shows (default 1/1)"},
     {"--loop", nullptr, nullptr, "start over at the first picture after the last"},
     {"--audio", "-a", "ITEM", "background sound: FILE, FILE@START or FILE@START-END"},
     {"--size", "-s", "WxH", "picture size of the output, even numbers (default 640x480)"},
     {"--period", nullptr, "NUM/DEN", "seconds per output frame (default 1/25)"},
     {"--overwrite", "-y", nullptr, "replace OUT when it exists"},
     {"--no-overwrite", "-n", nullptr, "never replace an existing OUT (the default)"},
     {"--progress", nullptr, nullptr, "print progress as plain lines (also when not on a terminal)"}},
    "The output lasts as long as the pictures (or the background sound, when given),\n"
    "and at least 30 s; without --loop the time past the last picture is black.\n"
    "The first picture shows for two picture periods, every later one for one.\n"
    "Each picture is stretched to the output size.\n"};

namespace {

// A pattern with exactly one integer conversion (%d, %05d, ...) and nothing
// else that printf would read ("%%" is a plain percent sign): the text
// around the number and how the library's printf writes the number.
struct NamePattern {
  // For "shot%03d.png" these are "shot" and ".png", with width 3 and zeros set; picture 7 is then
  // "shot007.png".
  std::string before, after;
  int width = 0;
  bool zeros = false;

  // The name of picture `number`, made without printf: a folder's own '%'
  // stays a plain character.
  std::string name(int64_t number) const {
    std::string digits = std::to_string(number);
    // The width is a minimum, as in printf: with %03d the number 1234 stays whole. Numbers must
    // not be negative, since the padding would land before the sign.
    if (digits.size() < static_cast<size_t>(width)) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
    return before + digits + after;
  }
};

std::optional<NamePattern> parse_pattern(const std::string& pattern) {
  NamePattern parsed;
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Chosen anew for each character, because the text moves from before to after once the
    // conversion has been read.
    std::string& text = conversions == 0 ? parsed.before : parsed.after;
    if (pattern[i] != '%') {
      text += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      text += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    parsed.zeros = j < pattern.size() && pattern[j] == '0';
    if (parsed.zeros) ++j;
    // At most three digits are taken, so stoi sees 999 at the most. A fourth digit is then found
    // where the 'd' must stand, and the pattern is rejected.
    const size_t width_start = j;
    while (j < pattern.size() && j - width_start < 3 && isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
    // Covers a '%' at the very end, any conversion other than d, and a second number. The count
    // rises only when a 'd' was found.
    if (j >= pattern.size() || pattern[j] != 'd' || ++conversions > 1) return std::nullopt;
    parsed.width = j > width_start ? std::stoi(pattern.substr(width_start, j - width_start)) : 0;
    // Leaves i on the 'd'; the loop's own step moves past it.
    i = j;
  }
  // Without a number every picture would have the same name.
  if (conversions != 1) return std::nullopt;
  return parsed;
}

// `text` as printf prints it literally.
std::string printf_literal(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped;
}

// The number that `name` carries as a name of `pattern`, -1 when it is no
// such name.
int64_t number_in_name(const NamePattern& pattern, const std::string& name) {
  const std::string& before = pattern.before;
  const std::string& after = pattern.after;
  // Requires at least one character between the two texts, which also keeps them from overlapping
  // in a short name.
  if (name.size() <= before.size() + after.size() || name.compare(0, before.size(), before) != 0 ||
      name.compare(name.size() - after.size(), after.size(), after) != 0)
    return -1;
  std::string digits = name.substr(before.size(), name.size() - before.size() - after.size());
  // Removes the padding that a width without zeros gives, as in "  7" for %3d. If there are only
  // spaces, everything goes and the next check returns -1.
  digits.erase(0, digits.find_first_not_of(' '));
  // Ten digits at the most keep stoll within its range, so it cannot throw here.
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int64_t number = std::stoll(digits);
  // Writing the number back catches names with the wrong padding: under shot%03d.png, "shot7.png"
  // yields 7, but the pattern writes "shot007.png", so the result is -1.
  return number <= INT32_MAX && pattern.name(number) == name ? number : -1;
}

// A picture of the sequence that failed to load shows black in the output;
// the library logs it and goes on. Loads of numbers past the last picture
// fail too (those frames are black by design) and are not counted.
std::string unreadable_picture(const LogMark& mark, const NamePattern& pattern, const ImageSequence& sequence) {
  // Compared character by character with the start of each log line, so it must stay identical to
  // what the library writes.
  static const std::string kLoadFailed = "Faild to load file: ";
  for (const std::string& line : mark.failures()) {
    if (line.rfind(kLoadFailed, 0) != 0) continue;
    const std::string name = line.substr(kLoadFailed.size());
    const int64_t number = number_in_name(pattern, name);
    // With first number 5 and count 3, only 5, 6 and 7 pass. The -1 for a foreign name fails too,
    // as the first number is at least 0.
    if (number >= sequence.first_number && number < int64_t{sequence.first_number} + sequence.picture_count)
      return "picture '" + name + "' could not be read and shows black in it; check that it is a picture file";
  }
  return {};
}

}  // namespace

int run_sequence(const Arguments& args) {
  if (!args.operands().empty()) throw UsageError("sequence takes no operand '" + args.operands()[0] + "'");
  const std::string* pattern_word = args.value("--pattern");
  const std::string* count_word = args.value("--count");
  if (!pattern_word) throw UsageError("the pictures are missing: give --pattern PATTERN");
  if (!count_word) throw UsageError("the number of pictures is missing: give --count N");
  // Relative names are taken from the current folder, whose name may hold
  // a '%' of its own: the library gets it escaped.
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  const bool relative = !error && (pattern_word->empty() || pattern_word->front() != '/');
  // In the folder /data/50% the pattern a%02d.png becomes /data/50%%/a%02d.png, which names
  // /data/50%/a01.png. Only the folder is escaped; the user's own text must keep its conversion.
  const std::string library_pattern =
      absolute_path(relative ? printf_literal(folder) + "/" + *pattern_word : *pattern_word);
  const std::optional<NamePattern> pattern = parse_pattern(library_pattern);
  // The typed pattern is parsed on its own as well, so that the one conversion has to come from
  // the user and not from a folder name.
  if (!parse_pattern(*pattern_word) || !pattern)
    throw UsageError("option '--pattern' wants one number conversion such as %d or %04d, not '" + *pattern_word + "'");

  auto sequence = std::make_unique<ImageSequence>();
  memset(sequence.get(), 0, sizeof *sequence);
  // With this limit and the one on --first, the highest picture number is 1000000000 + 9999999 =
  // 1009999999, which fits a 32-bit int.
  sequence->picture_count = parse_int("--count", *count_word, 1, 10000000);
  sequence->first_number = 1;
  if (const std::string* v = args.value("--first")) sequence->first_number = parse_int("--first", *v, 0, 1000000000);
  sequence->picture_period_num = sequence->picture_period_den = 1;
  if (const std::string* v = args.value("--picture-period"))
    std::tie(sequence->picture_period_num, sequence->picture_period_den) = parse_pair("--picture-period", *v, '/');
  sequence->loop = args.flag("--loop") ? 1 : 0;

  OutputSpec out;
  out.width = 640;
  out.height = 480;
  if (const std::string* v = args.value("--size")) std::tie(out.width, out.height) = parse_video_size("--size", *v);
  if (const std::string* v = args.value("--period"))
    std::tie(out.period_num, out.period_den) = parse_pair("--period", *v, '/');

  // Must come before the copy below, which writes the text and its terminator into the fixed
  // array.
  if (library_pattern.size() + 12 >= sizeof sequence->name_pattern)
    throw Failure("the picture names of '--pattern' are too long (at most 247 bytes in UTF-8)");
  memcpy(sequence->name_pattern, library_pattern.c_str(), library_pattern.size() + 1);
  std::vector<std::string> inputs;
  // Every picture is tested before the conversion starts, so a gap in the numbering stops the
  // command with the name at fault. The list of inputs takes only the first 1000 names, which
  // bounds its size for long sequences.
  for (int k = 0; k < sequence->picture_count; ++k) {
    const std::string name = pattern->name(int64_t{sequence->first_number} + k);
    if (std::string problem = input_problem(name); !problem.empty())
      throw Failure("cannot read picture '" + name + "': " + problem + "; check --pattern, --first and --count");
    if (k < 1000) inputs.push_back(name);
  }

  std::optional<ItemSpec> audio;
  if (const std::string* v = args.value("--audio")) {
    audio = parse_item_spec(*v);
    inputs.push_back(audio->path);
  }
  // Comes after the pictures and the sound have been collected, because the output is checked
  // against that list.
  out.path = checked_output(args, inputs);
  // A reference into the sequence, so what is set here reaches the library with it.
  SourceItem& background = sequence->audio_item;
  if (audio) {
    background = make_item(*audio);
    if (background.disable_audio) throw Failure("'" + *args.value("--audio") + "' has no sound to use");
  } else {
    // Without a sound file the item is only given its size and marked as having no audio; its
    // other fields stay zero from the memset.
    background.size = SOURCE_ITEM_SIZE;
    background.disable_audio = 1;
    out.no_audio = true;
  }
  CodecParameter params;
  // Needs the finished output settings, including no_audio, which is decided just above.
  fill_codec_parameter(out, nullptr, params);

  Job job;
  job.output_word = *args.value("--output");
  job.first_file = out.path;
  job.description = "from " + std::to_string(sequence->picture_count) + " picture(s)";
  job.plain_progress = args.flag("--progress");
  job.keeps_position = false;
  // Both functions refer to locals of this one, such as the pattern, the sequence and the codec
  // parameters. They may be called only while run_job is running, before this function returns.
  job.missing = [&](const LogMark& mark) { return unreadable_picture(mark, *pattern, *sequence); };
  job.convert = [&](KestrovaConverter* converter) {
    return Kestrova_ConvertFromImageOnCurThread(converter, *sequence, &params);
  };
  return run_job(job);
}

}  // namespace cli
