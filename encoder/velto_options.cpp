/*
 * Turns an argument list into a filled options struct and a list of error lines. One cursor walks
 * the arguments: run() takes an option name and looks up its handler in a table, and the handler
 * takes its values from the same cursor. A mistake adds an error line and parsing goes on, so the
 * caller has to look at the errors before relying on the options. When an option is repeated, a
 * later good value replaces the earlier one.
 */
#include "velto_options.h"

#include <charconv>
#include <functional>
#include <limits>
#include <map>

namespace velto {
namespace {

template <typename T>
bool parse_number(const std::string& text, T* value) {
  // The whole text has to be one number: "25x" stops at the x and fails, and a value too large for
  // T sets ec. Leading spaces and a plus sign are refused as well.
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty();
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  ParsedOptions run() {
    VeltoOptions& o = result_.options;
    // "-r" and "-aspect" read their second number only when the first was good: after "-r a 25"
    // the 25 stays in the list and is reported as an unknown option.
    const std::map<std::string, std::function<void()>> handlers = {
        {"-logfile", [&] { int_value(&o.log_handle, true); }},
        {"-vshare", [&] { handle_value(&o.video_mapping); }},
        {"-ashare", [&] { handle_value(&o.audio_mapping); }},
        {"-o", [&] { text_value(&o.output_path); }},
        {"-f", [&] { text_value(&o.format); }},
        {"-target", [&] { text_value(&o.target); }},
        {"-vcodec", [&] { text_value(&o.video_codec); }},
        {"-b", [&] { bitrate_value(&o.video_bitrate); }},
        {"-r", [&] { int_value(&o.period_num, false) && int_value(&o.period_den, false); }},
        {"-s", [&] { size_value(); }},
        {"-aspect", [&] { int_value(&o.aspect_num, false) && int_value(&o.aspect_den, false); }},
        {"-vn", [&] { o.no_video = true; }},
        {"-acodec", [&] { text_value(&o.audio_codec); }},
        {"-ab", [&] { bitrate_value(&o.audio_bitrate); }},
        {"-ar", [&] { int_value(&o.sample_rate, false); }},
        {"-ac", [&] { int_value(&o.channels, false); }},
        {"-an", [&] { o.no_audio = true; }},
        {"-device", [&] { int_value(&o.device, true); }},
    };
    while (next_ < args_.size()) {
      option_ = args_[next_++];
      auto it = handlers.find(option_);
      if (it == handlers.end()) {
        error("unknown option \"" + option_ + "\"");
        // Only the name is skipped, so a value after it is looked up as an option too: "-foo 5"
        // gives two errors.
        continue;
      }
      it->second();
    }
    return std::move(result_);
  }

 private:
  void error(const std::string& text) { result_.errors.push_back(text); }

  const std::string* take_value() {
    if (next_ >= args_.size()) {
      error("missing value for " + option_);
      return nullptr;
    }
    // Taken as it stands, even when it looks like an option: "-o -an" sets the path to "-an".
    return &args_[next_++];
  }

  void text_value(std::string* field) {
    if (const std::string* value = take_value()) *field = *value;
  }

  // Negative values are refused except where the option allows them.
  bool int_value(int32_t* field, bool allow_negative) {
    const std::string* value = take_value();
    if (!value) return false;
    int32_t number;
    if (!parse_number(*value, &number) || (number < 0 && !allow_negative)) {
      error("bad value \"" + *value + "\" for " + option_);
      return false;
    }
    *field = number;
    return true;
  }

  void bitrate_value(int64_t* field) {
    int32_t number = 0;
    if (int_value(&number, false)) *field = number;
  }

  void handle_value(int32_t* field) {
    const std::string* value = take_value();
    if (!value) return;
    uint64_t number;
    // Read as unsigned, so a minus sign is refused. 18446744071562067969 passes, and its low 32
    // bits, 0x80000001, are stored as -2147483647.
    if (!parse_number(*value, &number)) {
      error("bad value \"" + *value + "\" for " + option_);
      return;
    }
    *field = static_cast<int32_t>(static_cast<uint32_t>(number));  // undoes the sign extension
  }

  // "-s" takes width and height as two values; one "WxH" value is accepted too.
  void size_value() {
    VeltoOptions& o = result_.options;
    if (next_ < args_.size()) {
      const std::string& value = args_[next_];
      const size_t x = value.find('x');
      if (x != std::string::npos) {
        ++next_;
        int32_t w, h;
        // Both halves are parsed before either is stored, so "720xabc" leaves the size alone; the
        // two-value form below stores the width before it reads the height.
        if (parse_number(value.substr(0, x), &w) && parse_number(value.substr(x + 1), &h) && w >= 0 && h >= 0) {
          o.width = w;
          o.height = h;
        } else {
          error("bad value \"" + value + "\" for -s");
        }
        return;
      }
    }
    int_value(&o.width, false) && int_value(&o.height, false);
  }

  const std::vector<std::string>& args_;
  size_t next_ = 0;
  std::string option_;
  ParsedOptions result_;
};

}  // namespace

ParsedOptions parse_velto_options(const std::vector<std::string>& args) { return Parser(args).run(); }

}  // namespace velto
