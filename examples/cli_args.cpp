/*
 * Splits a command's words into options and operands against the command's table, prints that same
 * table as help, and checks option values. The constructor does all the parsing and stores each
 * option under its long name, which is the key that flag() and value() search for. Values are kept
 * as plain text; the caller passes them to the parse functions, which return numbers or throw a
 * UsageError naming the option.
 */
#include "cli_args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

const OptionSpec* find_option(const CommandSpec& spec, const std::string& word) {
  for (const OptionSpec& o : spec.options)
    if (word == o.long_name || (o.short_name && word == o.short_name)) return &o;
  return nullptr;
}

std::string quoted(const std::string& word) { return "'" + word + "'"; }

}  // namespace

Arguments::Arguments(const CommandSpec& spec, int argc, char** argv) {
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    // A lone "-" is an operand, and so is each word after "--". Options and operands may otherwise
    // be mixed in any order.
    if (options_end || word.size() < 2 || word[0] != '-') {
      operands_.push_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    // Checked before the table, so a command cannot redefine these two. Parsing goes on, and a
    // later unknown option still throws.
    if (word == "--help" || word == "-h") {
      help_ = true;
      continue;
    }
    std::string inline_value;
    bool has_inline = false;
    // Only long options take "=": "--size=720x576" becomes "--size" and "720x576", while
    // "-s=720x576" stays whole and is not found. The first "=" splits, so the value may contain
    // more of them.
    if (size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = word.substr(eq + 1);
      word.resize(eq);
      has_inline = true;
    }
    const OptionSpec* option = find_option(spec, word);
    if (!option) throw UsageError("unknown option " + quoted(word));
    if (!option->value) {
      if (has_inline) throw UsageError("option " + quoted(word) + " takes no value");
      // The empty text is a placeholder: flag() only asks whether an entry exists.
      given_.emplace_back(option->long_name, "");
      continue;
    }
    if (!has_inline) {
      if (i + 1 >= argc) throw UsageError("option " + quoted(word) + " needs a value (" + option->value + ")");
      // The next word is the value whatever it looks like, so "-o -" reaches the command as the
      // value "-".
      inline_value = argv[++i];
    }
    given_.emplace_back(option->long_name, inline_value);
  }
}

bool Arguments::flag(const char* long_name) const { return value(long_name) != nullptr; }

const std::string* Arguments::value(const char* long_name) const {
  // Searched from the end so that the last use wins.
  for (auto it = given_.rbegin(); it != given_.rend(); ++it)
    if (it->first == long_name) return &it->second;
  return nullptr;
}

std::string help_text(const CommandSpec& spec) {
  std::string text = std::string("usage: kestrova ") + spec.name + " [options] " + spec.operands + "\n\n" +
                     spec.summary + "\n\noptions:\n";
  for (const OptionSpec& o : spec.options) {
    std::string left = "  ";
    left += o.short_name ? std::string(o.short_name) + ", " : "    ";
    left += o.long_name;
    if (o.value) left += std::string(" ") + o.value;
    // The help column starts at 28; a longer left part gets its help on the next line, indented to
    // the same column.
    if (left.size() < 28) left.resize(28, ' ');
    else left += "\n" + std::string(28, ' ');
    text += left + o.help + "\n";
  }
  text += "  -h, --help                show this help\n";
  if (spec.notes) text += std::string("\n") + spec.notes;
  return text;
}

std::pair<int, int> parse_pair(const char* option, const std::string& text, char separator) {
  int a = 0, b = 0;
  char tail = 0;
  // For 'x' this is "%dx%d%c". The last field catches trailing text: "720x576" fills two fields
  // and passes, "720x576p" fills three and is refused.
  const char format[] = {'%', 'd', separator, '%', 'd', '%', 'c', 0};
  if (sscanf(text.c_str(), format, &a, &b, &tail) != 2 || a <= 0 || b <= 0 || a > 100000 || b > 100000)
    throw UsageError(std::string("option '") + option + "' wants two positive numbers as A" + separator +
                     "B, not '" + text + "'");
  return {a, b};
}

std::pair<int, int> parse_video_size(const char* option, const std::string& text) {
  const auto [width, height] = parse_pair(option, text, 'x');
  // The suggestion rounds up: 721x575 gives 722x576.
  if (width % 2 || height % 2)
    throw UsageError(std::string("option '") + option + "' wants an even width and height, not '" + text +
                     "'; try " + std::to_string(width + width % 2) + "x" + std::to_string(height + height % 2));
  return {width, height};
}

int parse_int(const char* option, const std::string& text, int minimum, int maximum) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  // The range is compared as long, before the cast to int could cut the number; errno catches what
  // does not even fit a long.
  if (text.empty() || *end || errno || v < minimum || v > maximum)
    throw UsageError(std::string("option '") + option + "' wants a whole number from " + std::to_string(minimum) +
                     " to " + std::to_string(maximum) + ", not '" + text + "'");
  return static_cast<int>(v);
}

double parse_seconds(const char* option, const std::string& text) {
  char* end = nullptr;
  const double v = strtod(text.c_str(), &end);
  // strtod also reads "nan" and "inf". A NaN would pass both range comparisons, hence the isfinite
  // test.
  if (text.empty() || *end || !std::isfinite(v) || v < 0 || v > 86400)
    throw UsageError(std::string("option '") + option + "' wants seconds (0 to 86400), not '" + text + "'");
  return v;
}

}  // namespace cli
