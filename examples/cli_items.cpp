#include "cli_items.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace cli {

std::u16string wide(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    if (n > 1) {
      cp = c & (0x3F >> (n - 1));
      for (size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string narrow(const char16_t* text, size_t capacity) {
  std::string out;
  for (size_t i = 0; i < capacity && text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < capacity) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

static void copy_wide(kestrova_char16* field, size_t capacity, const std::string& text) {
  std::u16string w = wide(text);
  size_t n = std::min(w.size(), capacity - 1);
  memcpy(field, w.data(), n * sizeof(char16_t));
  field[n] = 0;
}

std::optional<ItemSpec> parse_item_spec(const std::string& word) {
  ItemSpec spec;
  size_t at = word.rfind('@');
  spec.path = word.substr(0, at);
  if (at == std::string::npos) return spec;
  std::string range = word.substr(at + 1);
  size_t dash = range.find('-');
  char* end = nullptr;
  spec.start = strtod(range.c_str(), &end);
  if (end == range.c_str() || *spec.start < 0) return std::nullopt;
  if (dash != std::string::npos) {
    std::string tail = range.substr(dash + 1);
    spec.end = strtod(tail.c_str(), &end);
    if (end == tail.c_str() || *spec.end <= *spec.start) return std::nullopt;
  }
  return spec;
}

bool make_item(const ItemSpec& spec, SourceItem& item) {
  memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  // The decoder runs in another folder: hand it absolute paths.
  std::error_code ignored;
  const std::string absolute = std::filesystem::absolute(spec.path, ignored).string();
  copy_wide(item.path, 260, absolute);
  MediaInfo* info = nullptr;
  std::u16string path = wide(absolute);
  int32_t status = Kestrova_GetMediaInfo(path.c_str(), nullptr, &info, 0);
  if (status != 0 || !info) {
    fprintf(stderr, "cannot read %s (status %d)\n", spec.path.c_str(), status);
    return false;
  }
  item.media_info = *info;
  const int64_t duration = info->duration;
  item.start_time = spec.start ? static_cast<int64_t>(std::llround(*spec.start * 1e6)) : 0;
  item.end_time = spec.end ? static_cast<int64_t>(std::llround(*spec.end * 1e6)) : duration;
  if (item.end_time > duration && duration > 0) item.end_time = duration;
  if (item.start_time >= item.end_time) {
    fprintf(stderr, "%s: the trim leaves nothing (file lasts %.2f s)\n", spec.path.c_str(), duration / 1e6);
    return false;
  }
  item.disable_video = info->has_video ? 0 : 1;
  item.audio_stream = info->default_audio_entry;
  item.disable_audio = info->audio_streams[item.audio_stream].valid ? 0 : 1;
  item.crop_w = info->width;
  item.crop_h = info->height;
  item.volume = GAIN_UNITY;
  return true;
}

void fill_codec_parameter(const OutputSpec& spec, const SourceItem& first, CodecParameter& params) {
  memset(&params, 0, sizeof params);
  copy_wide(params.output_path, 256, spec.path);
  copy_wide(params.format, 64, spec.format);
  copy_wide(params.video_codec, 66, spec.video_codec);
  copy_wide(params.audio_codec, 66, spec.audio_codec);
  params.frame_period_num = spec.period_num;
  params.frame_period_den = spec.period_den;
  params.width = spec.width > 0 ? spec.width : first.media_info.width;
  params.height = spec.height > 0 ? spec.height : first.media_info.height;
  params.sample_rate = spec.sample_rate;
  params.channels = spec.channels;
  params.sample_bits = 16;
  params.disable_video = spec.no_video ? 1 : 0;
  params.disable_audio = spec.no_audio ? 1 : 0;
  params.segment_length = static_cast<int64_t>(std::llround(spec.segment_seconds * 1e6));
}

}  // namespace cli
