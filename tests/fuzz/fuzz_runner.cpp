// The host side of one fuzz input: probes the file through the library
// (thumbnail from START) and converts one second from START to OUTPUT, as a
// host program would. Prints one line per step for the driver; a crash, a
// sanitizer report or a hang of this process is the driver's to see.
//
//   fuzz_runner INPUT OUTPUT THUMBNAIL START_US
//
// Lines: "probe STATUS", "convert STATUS", and "left-running STEP PID NAME"
// for every child process (zarnu, velto) still running once a call returned.
#include <kestrova/kestrova.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

constexpr int64_t kItemLengthUs = 1000000;

std::u16string utf16(const std::string& text) { return std::filesystem::path(text).u16string(); }

void copy_text(kestrova_char16* field, size_t capacity, const std::u16string& text) {
  const size_t n = std::min(capacity - 1, text.size());
  std::memcpy(field, text.data(), n * sizeof(char16_t));
  field[n] = 0;
}

// A call returned: the children it started must have ended with it.
bool report_children(const char* step) {
  const auto children = kestrova_test::child_processes();
  for (int pid : children) printf("left-running %s %d %s\n", step, pid, kestrova_test::process_name(pid).c_str());
  fflush(stdout);
  return children.empty();
}

// Small output a player reads back: 64x48 pictures at 12 fps and 22050 Hz
// mono 16-bit sound in NUT.
CodecParameter output_params(const std::string& path) {
  CodecParameter p;
  std::memset(&p, 0, sizeof p);
  copy_text(p.output_path, 256, utf16(path));
  copy_text(p.format, 64, u"nut");
  copy_text(p.video_codec, 66, u"mpeg4");
  copy_text(p.audio_codec, 66, u"pcm_s16le");
  p.video_bitrate = 200000;
  p.frame_period_num = 1;
  p.frame_period_den = 12;
  p.width = 64;
  p.height = 48;
  p.sample_rate = 22050;
  p.channels = 1;
  p.sample_bits = 16;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: fuzz_runner INPUT OUTPUT THUMBNAIL START_US\n");
    return 2;
  }
  const std::u16string input = utf16(argv[1]);
  const int64_t start = std::strtoll(argv[4], nullptr, 10);

  // The item a host builds from the probe; a failed probe leaves the
  // description empty, as a host with nothing better would.
  SourceItem item;
  std::memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  copy_text(item.path, 260, input);
  MediaInfo* info = nullptr;
  const int32_t probed = Kestrova_GetMediaInfo2(input.c_str(), utf16(argv[3]).c_str(), &info, start);
  printf("probe %d\n", probed);
  bool clean = report_children("probe");
  if (probed == 0 && info) item.media_info = *info;
  item.start_time = start;
  item.end_time = start + kItemLengthUs;
  item.crop_w = item.media_info.width;
  item.crop_h = item.media_info.height;
  item.audio_stream = item.media_info.default_audio_entry;
  item.volume = GAIN_UNITY;

  CodecParameter params = output_params(argv[2]);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const int32_t converted = Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0);
  printf("convert %d\n", converted);
  clean = report_children("convert") && clean;
  Kestrova_DestoryObj(converter);
  return clean ? 0 : 3;
}
