#include "image_sequence.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion_end.h"
#include "conversion_loop.h"
#include "conversion_result.h"
#include "conversion_setup.h"
#include "converter.h"
#include "decoder_channel.h"
#include "encoder_rings.h"
#include "encoder_start.h"
#include "input_files.h"
#include "item_check.h"
#include "log.h"
#include "output_segments.h"
#include "host_paths.h"
#include "path_checks.h"
#include "preview_player.h"
#include "record_limits.h"
#include "setting_ranges.h"
#include "ui/still_picture.h"

namespace kestrova {

namespace {

constexpr int32_t kCallerPreviewWidth = 640;
constexpr int32_t kCallerPreviewHeight = 480;

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Checks one conversion starting after '%'; advances `i` past it. Returns
// 1 for an integer conversion, 0 for "%%", -1 for anything else.
int conversion_kind(const char* pattern, size_t end, size_t& i) {
  if (i < end && pattern[i] == '%') {
    ++i;
    return 0;
  }
  while (i < end && std::strchr("-+ #0", pattern[i]) && pattern[i]) ++i;
  for (int digits = 0; i < end && is_digit(pattern[i]); ++digits, ++i)
    if (digits == 3) return -1;  // widths stay far below the name buffer
  if (i < end && pattern[i] == '.') {
    ++i;
    for (int digits = 0; i < end && is_digit(pattern[i]); ++digits, ++i)
      if (digits == 3) return -1;
  }
  if (i < end && pattern[i] && std::strchr("diouxX", pattern[i])) {
    ++i;
    return 1;
  }
  return -1;
}

// The background audio's pass: its decoder starts over at the item's start
// and the pass gets its own fade-in and fade-out, from `pass_start` (the
// frame at which its sound begins) up to where it ends (`pass_end` is its
// nominal end, on which the next pass follows).
void open_audio_pass(ConverterObj& c, int64_t pass_start, int64_t pass_end) {
  {
    std::lock_guard guard(c.state_lock);
    if (c.channel) {
      close_decoder_channel(*c.channel);
      delete c.channel;
      c.channel = nullptr;
    }
    open_item_channel(&c);
  }
  c.item_switch_frame_time = pass_start;
  c.items_end_time = pass_end;
}

bool has_background_audio(const ConverterObj& c) { return c.params.disable_audio == 0; }

// The output's length: one pass of the background audio, or without audio
// the pictures (at the output's frame period when threaded, at their own
// period on the caller's thread); at least PICTURE_SEQUENCE_MIN_US.
int64_t sequence_duration(const ImageSequence& sequence, const CodecParameter& params, bool audio, bool threaded) {
  int64_t duration = 0;
  if (audio) {
    duration = sequence.audio_item.end_time - sequence.audio_item.start_time;
  } else {
    const int64_t count = sequence.picture_count;
    duration = threaded ? output_frame_time(count, params.frame_period_num, params.frame_period_den)
                        : output_frame_time(count, sequence.picture_period_num, sequence.picture_period_den);
  }
  return duration < PICTURE_SEQUENCE_MIN_US ? PICTURE_SEQUENCE_MIN_US : duration;
}

// The common set-up of both variants; the caller starts the loop.
int32_t prepare_sequence(ConverterObj* converter, const ImageSequence& host_sequence, const CodecParameter* params,
                         WindowHandle preview_parent, int32_t preview_width, int32_t preview_height,
                         WindowHandle notify_window, bool threaded) {
  if (!converter || !params) return -1;
  // From here on the host's paths are absolute, in copies of its records.
  ImageSequence sequence = host_sequence;
  CodecParameter host_params = *params;
  if (!make_sequence_paths_absolute(sequence) ||
      !make_field_absolute(host_params.output_path, sizeof host_params.output_path / sizeof(char16_t),
                           "output_path"))
    return -1;
  params = &host_params;
  // A picture sequence needs pictures.
  if (params->disable_video != 0) {
    log_write(3, "Refused picture sequence: the output has disable_video set\n");
    return -1;
  }
  kplat::still_picture_startup();
  ConverterObj& c = *converter;
  converter_reset(converter);
  auto refuse = [&](bool slots_held) {
    if (slots_held) release_ring_slot_count();
    c.stopped = 1;
    c.finished = 1;
    return -1;
  };

  // The output as it will be: without audio when the background item has
  // none enabled.
  CodecParameter effective = *params;
  effective.disable_audio |= sequence.audio_item.disable_audio;
  const bool audio = effective.disable_audio == 0;
  if (!conversion_params_valid(effective) ||
      !period_acceptable("picture period", sequence.picture_period_num, sequence.picture_period_den))
    return refuse(false);
  if ((sequence.loop != 0 && sequence.picture_count <= 0) ||
      !picture_name_pattern_valid(sequence.name_pattern, sizeof sequence.name_pattern)) {
    log_write(3, "Refused picture sequence: picture_count %d, loop %d or name_pattern unusable\n",
              sequence.picture_count, sequence.loop);
    return refuse(false);
  }
  // The background audio is read only when the output has audio.
  const SourceItem* audio_item = audio ? &sequence.audio_item : nullptr;
  if (audio_item && (!item_times_acceptable(*audio_item, -1) || !item_settings_acceptable(*audio_item, -1) ||
                     !item_path_acceptable(*audio_item, -1)))
    return refuse(false);
  const int64_t duration = sequence_duration(sequence, effective, audio, threaded);
  // The picture loop never switches: with segments only the first name is used.
  if (!output_length_acceptable(duration) ||
      !output_paths_acceptable(effective, output_segment_count(effective, duration) > 0 ? 1 : 0, audio_item,
                               audio_item ? 1 : 0))
    return refuse(false);

  // The state is sized for the output as it will be (an audio format that
  // the output does not use is not looked at).
  if (init_conversion_state(converter, 1, &effective, threaded ? preview_parent : 0,
                            threaded ? preview_width : kCallerPreviewWidth,
                            threaded ? preview_height : kCallerPreviewHeight, threaded ? notify_window : 0) != 0)
    return refuse(false);
  c.image_sequence = sequence;
  c.picture_mode = 1;
  SourceItem& item = c.image_sequence.audio_item;
  item.disable_video = 1;
  c.params.disable_audio |= item.disable_audio;
  item.disable_audio = c.params.disable_audio;

  const bool slots_held = hold_ring_slot_count(slot_count_for_picture(c.params.width, c.params.height));

  c.duration = duration;

  if (start_encoder(c) != 0) return refuse(slots_held);
  if (audio) hold_item_files(c, &item, 1);
  // The pictures are its inputs like an item's file, held from here to its end.
  c.sequence_hold.start(c.image_sequence);
  return 0;
}

}  // namespace

bool picture_name_pattern_valid(const char* pattern, size_t capacity) {
  const void* nul = std::memchr(pattern, 0, capacity);
  if (!nul) return false;
  const size_t end = static_cast<size_t>(static_cast<const char*>(nul) - pattern);
  int integers = 0;
  for (size_t i = 0; i < end;) {
    if (pattern[i++] != '%') continue;
    const int kind = conversion_kind(pattern, end, i);
    if (kind < 0) return false;
    integers += kind;
  }
  return integers == 1;
}

bool format_picture_name(char (&name)[PICTURE_NAME_BYTES], const char* pattern, int32_t number) {
  if (!picture_name_pattern_valid(pattern, PICTURE_NAME_BYTES)) return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The pattern holds exactly one integer conversion (checked above).
  const int length = std::snprintf(name, sizeof name, pattern, number);
#pragma GCC diagnostic pop
  return length >= 0 && static_cast<size_t>(length) < sizeof name;
}

bool split_picture_name_pattern(const std::string& pattern, std::string* before, std::string* conversion,
                                std::string* after) {
  if (!picture_name_pattern_valid(pattern.c_str(), pattern.size() + 1)) return false;
  before->clear();
  conversion->clear();
  after->clear();
  std::string* text = before;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '%') {
      *text += pattern[i++];
      continue;
    }
    const size_t start = i++;
    if (conversion_kind(pattern.c_str(), pattern.size(), i) == 0) {
      *text += '%';
      continue;
    }
    *conversion = pattern.substr(start, i - start);
    text = after;
  }
  return true;
}

bool picture_number_in_name(const std::string& name, const std::string& before, const std::string& conversion,
                            const std::string& after, int32_t* number) {
  if (conversion.empty() || name.size() < before.size() + after.size() ||
      name.compare(0, before.size(), before) != 0 ||
      name.compare(name.size() - after.size(), after.size(), after) != 0)
    return false;
  const std::string text = name.substr(before.size(), name.size() - before.size() - after.size());
  // The text is read as the conversion would have written it, and the number
  // found counts only when the conversion writes exactly that text again.
  const char type = conversion.back();
  const bool is_signed = type == 'd' || type == 'i';
  const int base = type == 'o' ? 8 : type == 'x' || type == 'X' ? 16 : 10;
  long long value = 0;
  if (!text.empty()) {
    errno = 0;
    char* stop = nullptr;
    value = is_signed ? std::strtoll(text.c_str(), &stop, base)
                      : static_cast<long long>(std::strtoull(text.c_str(), &stop, base));
    while (*stop == ' ') ++stop;  // a left-justified field's padding
    if (errno != 0 || *stop != 0) return false;
  }
  if (is_signed ? value < INT32_MIN || value > INT32_MAX : value < 0 || value > UINT32_MAX) return false;
  const auto candidate = static_cast<int32_t>(static_cast<uint32_t>(value));
  char written[PICTURE_NAME_BYTES];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A valid pattern's conversion takes one int.
  const int length = std::snprintf(written, sizeof written, conversion.c_str(), candidate);
#pragma GCC diagnostic pop
  if (length < 0 || static_cast<size_t>(length) >= sizeof written || text != written) return false;
  *number = candidate;
  return true;
}

double pictures_per_frame(const CodecParameter& params, const ImageSequence& sequence) {
  const double frame = static_cast<double>(int64_t{params.frame_period_num} * sequence.picture_period_den);
  const double picture = static_cast<double>(int64_t{params.frame_period_den} * sequence.picture_period_num);
  return frame / picture;
}

int64_t picture_number_for_frame(int32_t frame, double ratio, const ImageSequence& sequence) {
  const int64_t first = sequence.first_number;
  const double position = std::trunc(frame * ratio + static_cast<double>(first) - 1.0);
  int64_t k = position > 9e18 ? INT64_MAX : static_cast<int64_t>(position);
  if (k < first) k = first;
  const int64_t last = first + sequence.picture_count - 1;
  if (sequence.loop != 0 && sequence.picture_count > 0 && k > last) k = first + (k - first) % sequence.picture_count;
  return k;
}

int32_t load_picture(const char* name, int32_t width, int32_t height, uint8_t* destination) {
  kplat::StillPicture picture;
  const kplat::StillPictureLoad load = kplat::decode_still_picture(name, &picture);
  if (load == kplat::StillPictureLoad::kTooLarge)
    log_write(3, "Refused picture %s: %dx%d is larger than %d pixels a side or %lld pixels in all\n", name,
              picture.width, picture.height, kplat::STILL_PICTURE_MAX_SIDE,
              static_cast<long long>(kplat::STILL_PICTURE_MAX_PIXELS));
  else if (load == kplat::StillPictureLoad::kNotSupported)
    log_write(3, "Refused picture %s: not a PNG, JPEG, BMP or GIF file\n", name);
  if (load != kplat::StillPictureLoad::kDecoded) {
    log_write(3, "Faild to load file: %s \n", name);
    return -1;
  }
  kplat::draw_still_picture(picture, destination, width, height, width * 4);
  return 0;
}

int32_t prepare_image_sequence(ConverterObj* converter, const ImageSequence& sequence, const CodecParameter* params,
                               WindowHandle preview_parent, int32_t preview_width, int32_t preview_height,
                               WindowHandle notify_window) {
  if (prepare_sequence(converter, sequence, params, preview_parent, preview_width, preview_height, notify_window,
                       true) != 0)
    return -1;
  return start_conversion_thread(converter);
}

int32_t run_image_sequence_on_caller(ConverterObj* converter, const ImageSequence& sequence,
                                     const CodecParameter* params) {
  if (prepare_sequence(converter, sequence, params, 0, 0, 0, 0, false) != 0) return -1;
  return run_image_sequence(converter);
}

namespace {

// Still pictures, one per output frame chosen by the output time, over the
// background audio, whose decoder starts a new pass at each pass's end.
class StillPictures final : public PictureSource {
 public:
  explicit StillPictures(ConverterObj& converter)
      : c_(converter),
        sequence_(converter.image_sequence),
        audio_(has_background_audio(converter)),
        pass_length_(sequence_.audio_item.end_time - sequence_.audio_item.start_time),
        // A pass shorter than one output frame would restart a decoder every
        // frame: such audio plays once and then stays silent.
        restart_audio_(audio_ && pass_length_ > 0 &&
                       pass_length_ >= output_frame_time(1, converter.params.frame_period_num,
                                                         converter.params.frame_period_den)),
        audio_end_(pass_length_),
        last_number_(int64_t{sequence_.first_number} + sequence_.picture_count - 1),
        ratio_(pictures_per_frame(converter.params, sequence_)) {}

  ConversionKind kind() const override { return ConversionKind::Pictures; }
  void open() override {
    if (!audio_) return;
    c_.items = &c_.image_sequence.audio_item;
    c_.item_count = 1;
    open_audio_pass(c_, 0, pass_length_);
  }
  bool begin_round(EncoderWriteState&) override { return true; }
  bool audio_fed() override { return item_decoder_ok(c_); }
  const uint8_t* picture(uint8_t*) override {
    const CodecParameter& p = c_.params;
    const int64_t number = picture_number_for_frame(c_.frame_counter, ratio_, sequence_);
    // A picture is loaded once for all the frames that show it in a row:
    // `output_frame` keeps it until the number changes.
    if (number != shown_number_) {
      shown_number_ = number;
      c_.sequence_hold.show(number);
      std::memset(c_.output_frame, 0, static_cast<size_t>(c_.frame_bytes));
      char name[PICTURE_NAME_BYTES];
      if (number > last_number_) {
        // Past the last picture (without loop) the output is black, whatever
        // other numbered files lie beside the pictures.
      } else if (number >= INT32_MIN && number <= INT32_MAX &&
                 format_picture_name(name, sequence_.name_pattern, static_cast<int32_t>(number)))
        load_picture(name, p.width, p.height, c_.output_frame);
      else
        log_write(3, "Faild to load file: picture %lld \n", static_cast<long long>(number));
    }
    const PreviewPlayer* player = preview_player();
    if (player && c_.frame_counter % 20 == 0) player->present_conversion_view(c_);  // every 20th picture
    return c_.output_frame;
  }
  bool round_written() override { return true; }
  bool end_round() override {
    // A pass ends at the first frame time at or after its end, the first
    // pass as every later one.
    if (!restart_audio_ || c_.current_time < audio_end_) return true;
    if (!item_finished_ok(c_)) return false;  // judged before its decoder is killed
    // The pass's sound, and so its fades, begin with this frame.
    while (audio_end_ <= c_.current_time) audio_end_ += pass_length_;
    open_audio_pass(c_, c_.current_time, audio_end_);
    return true;
  }
  void close() override {
    if (audio_ && c_.channel) item_finished_ok(c_);
  }
  bool reset_after_output() const override { return true; }

 private:
  ConverterObj& c_;
  const ImageSequence& sequence_;
  const bool audio_;
  const int64_t pass_length_;
  const bool restart_audio_;
  int64_t audio_end_;
  const int64_t last_number_;
  const double ratio_;
  int64_t shown_number_ = INT64_MIN;  // the picture in `output_frame`
};

}  // namespace

int32_t run_image_sequence(ConverterObj* converter) {
  StillPictures pictures(*converter);
  return run_conversion_loop(converter, pictures);
}

}  // namespace kestrova
