/*
 * Builds the records that tests hand to the library, and reads back what it did through window
 * messages and its log. Items and settings start zeroed and get only the fields a test needs.
 * Message helpers remove what they read from the queue, while log helpers read the whole file
 * afresh on each call.
 */
#include "library_support.h"

#include <kestrova/kestrova.h>

#include <cstring>

#include "kernel/kernel.h"
#include "log.h"
#include "test_support.h"

namespace kestrova_test {

SourceItem make_item(const std::string& path, int64_t start_us, int64_t end_us) {
  SourceItem item;
  std::memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  kplat::copy_utf16(item.path, 260, kplat::utf8_to_utf16(path));
  MediaInfo* info = nullptr;
  // The media information is copied into the item. After a failed probe it stays zeroed, so the
  // crop becomes 0 x 0 and the audio stream 0 instead of the call reporting an error.
  if (Kestrova_GetMediaInfo(item.path, nullptr, &info, 0) == 0 && info) item.media_info = *info;
  item.start_time = start_us;
  item.end_time = end_us;
  item.crop_w = item.media_info.width;
  item.crop_h = item.media_info.height;
  item.audio_stream = item.media_info.default_audio_entry;
  item.volume = GAIN_UNITY;
  return item;
}

int32_t probe_thumbnail(const std::string& input, const std::string& thumbnail) {
  const std::u16string input_path = kplat::utf8_to_utf16(input), thumbnail_path = kplat::utf8_to_utf16(thumbnail);
  MediaInfo* info = nullptr;
  if (Kestrova_GetMediaInfo(reinterpret_cast<const kestrova_char16*>(input_path.c_str()),
                            reinterpret_cast<const kestrova_char16*>(thumbnail_path.c_str()), &info, 0) != 0 ||
      !info)
    return -2;
  // The answer rests on the path the library reports back; the image itself is not opened here.
  return std::string(info->thumbnail_path) == thumbnail ? 0 : -1;
}

CodecParameter make_params(const std::string& output_path, int32_t width, int32_t height, int32_t period_num,
                           int32_t period_den) {
  CodecParameter params;
  std::memset(&params, 0, sizeof params);
  kplat::copy_utf16(params.output_path, 256, kplat::utf8_to_utf16(output_path));
  kplat::copy_utf16(params.format, 64, u"nut");
  kplat::copy_utf16(params.video_codec, 66, u"rawvideo");
  kplat::copy_utf16(params.audio_codec, 66, u"pcm_s16le");
  params.frame_period_num = period_num;
  params.frame_period_den = period_den;
  params.width = width;
  params.height = height;
  params.sample_rate = kOutputRate;
  params.channels = 2;
  params.sample_bits = 16;
  return params;
}

namespace {
kplat::LResult quiet_proc(kplat::Window window, uint32_t message, kplat::WParam wparam, kplat::LParam lparam) {
  return kplat::default_window_proc(window, message, wparam, lparam);
}
}  // namespace

kplat::Window make_notify_window() {
  // A static initialiser runs once per process, so later calls reuse the registered class, even
  // from several threads.
  static const bool registered = kplat::register_window_class({"KestrovaTestNotify", 0, quiet_proc});
  (void)registered;
  kplat::WindowCreate create;
  create.class_name = "KestrovaTestNotify";
  create.parent = kplat::kMessageOnlyParent;
  return kplat::create_window(create);
}

// The same value as lower and upper bound leaves other messages in the queue.
std::vector<kplat::WParam> message_wparams(kplat::Window window, uint32_t message) {
  std::vector<kplat::WParam> wparams;
  kplat::Message m;
  while (kplat::peek_message(&m, window, message, message, kplat::kPeekRemove)) wparams.push_back(m.wparam);
  return wparams;
}

// Counting consumes: after three messages the first call gives 3 and the next gives 0, unless more
// have arrived.
int count_messages(kplat::Window window, uint32_t message) {
  return static_cast<int>(message_wparams(window, message).size());
}

std::string log_text() { return read_file(kestrova::log_path()); }
size_t log_size() { return log_text().size(); }
// Take log_size() before the action and pass it here afterwards. An offset past the end gives an
// empty string, where substr alone would throw.
std::string log_since(size_t offset) {
  const std::string log = log_text();
  return offset < log.size() ? log.substr(offset) : std::string();
}

}  // namespace kestrova_test
