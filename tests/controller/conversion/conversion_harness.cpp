#include "conversion_harness.h"

#include <kestrova/kestrova.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "test_support.h"

namespace conversion_test {

std::u16string utf16(const std::string& text) { return kplat::utf8_to_utf16(text); }

SourceItem make_item(const std::string& path, int64_t start_us, int64_t end_us) {
  SourceItem item;
  std::memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  kplat::copy_utf16(item.path, 260, utf16(path));
  MediaInfo* info = nullptr;
  if (Kestrova_GetMediaInfo(item.path, nullptr, &info, 0) == 0 && info) item.media_info = *info;
  item.start_time = start_us;
  item.end_time = end_us;
  item.crop_w = item.media_info.width;
  item.crop_h = item.media_info.height;
  item.audio_stream = item.media_info.default_audio_entry;
  item.volume = GAIN_UNITY;
  return item;
}

CodecParameter make_params(const std::string& output_path, int32_t width, int32_t height, int32_t period_num,
                           int32_t period_den) {
  CodecParameter params;
  std::memset(&params, 0, sizeof params);
  kplat::copy_utf16(params.output_path, 256, utf16(output_path));
  kplat::copy_utf16(params.format, 64, u"nut");
  kplat::copy_utf16(params.video_codec, 66, u"rawvideo");
  kplat::copy_utf16(params.audio_codec, 66, u"pcm_s16le");
  params.frame_period_num = period_num;
  params.frame_period_den = period_den;
  params.width = width;
  params.height = height;
  params.sample_rate = 44100;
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
  static const bool registered = kplat::register_window_class({"ConversionTestNotify", 0, quiet_proc});
  (void)registered;
  kplat::WindowCreate create;
  create.class_name = "ConversionTestNotify";
  create.parent = kplat::kMessageOnlyParent;
  return kplat::create_window(create);
}

int count_messages(kplat::Window window, uint32_t message) {
  int count = 0;
  kplat::Message m;
  while (kplat::peek_message(&m, window, message, message, kplat::kPeekRemove)) ++count;
  return count;
}

std::vector<kplat::WParam> message_wparams(kplat::Window window, uint32_t message) {
  std::vector<kplat::WParam> wparams;
  kplat::Message m;
  while (kplat::peek_message(&m, window, message, message, kplat::kPeekRemove)) wparams.push_back(m.wparam);
  return wparams;
}

int child_named(const std::string& name) {
  for (int pid : child_processes()) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return pid;
  }
  return 0;
}

bool run_ffmpeg(const std::vector<std::string>& args) {
  kplat::SpawnRequest request;
  request.program = "/usr/bin/ffmpeg";
  request.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  const kplat::Process process = kplat::spawn_process(request);
  if (!process) return false;
  int code = -1;
  const bool ended = kplat::wait_one(process, 60000) == 0 && kplat::process_exit_code(process, &code);
  if (!ended) kplat::process_terminate(process);
  return ended && code == 0;
}

}  // namespace conversion_test
