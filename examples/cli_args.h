// Command-line words of the example host: options declared per command,
// help text made from the same table, and mistakes that name the word.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// A mistake in the command line (exit 2). The text names the word.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A job that could not be done (exit 1): what went wrong and what to try.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  const char* long_name;   // "--size"
  const char* short_name;  // "-s", or nullptr
  const char* value;       // "WxH"; nullptr for a flag
  const char* help;
};

struct CommandSpec {
  const char* name;
  const char* operands;  // "ITEM...", shown in the usage line
  const char* summary;
  std::vector<OptionSpec> options;
  const char* notes;  // text after the options, or nullptr
};

class Arguments {
 public:
  // Throws UsageError for an unknown option or a missing value.
  Arguments(const CommandSpec& spec, int argc, char** argv);

  bool help() const { return help_; }
  bool flag(const char* long_name) const;
  // The value of the last use of the option, or nullptr.
  const std::string* value(const char* long_name) const;
  const std::vector<std::string>& operands() const { return operands_; }

 private:
  std::vector<std::pair<std::string, std::string>> given_;  // long name, value
  std::vector<std::string> operands_;
  bool help_ = false;
};

std::string help_text(const CommandSpec& spec);

// Value checks; a bad value is a UsageError naming the option.
std::pair<int, int> parse_pair(const char* option, const std::string& text, char separator);
// A picture size for an encoder: as parse_pair, and both numbers even, as
// video is coded in blocks of 2x2 pixels (an odd size would be cut down).
std::pair<int, int> parse_video_size(const char* option, const std::string& text);
int parse_int(const char* option, const std::string& text, int minimum, int maximum);
double parse_seconds(const char* option, const std::string& text);

}  // namespace cli
