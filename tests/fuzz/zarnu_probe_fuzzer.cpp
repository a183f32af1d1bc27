// libFuzzer target: zarnu's input opening and probe, in-process, on bytes
// written to a private file. The decoder's fatal exit (a file it cannot use)
// is turned into an exception here, so only crashes, sanitizer reports and
// hangs count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "decoder_state.h"
#include "test_support.h"

namespace {

struct FatalExit {};

std::string work_dir;
std::string input_file;
std::string thumbnail_file;

void remove_work_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(work_dir, ignored);
}

void release(zarnu::DecoderState& s) {
  avformat_close_input(&s.video_input);
  avformat_close_input(&s.audio_input);
  avcodec_free_context(&s.video_decoder);
  avcodec_free_context(&s.audio_decoder);
  av_packet_free(&s.video_packet);
  av_packet_free(&s.audio_packet);
  av_frame_free(&s.video_frame);
  av_frame_free(&s.audio_frame);
}

}  // namespace

// Linked with --wrap: zarnu's calls of fatal_exit land here.
extern "C" [[noreturn]] void __wrap__ZN5zarnu10fatal_exitERNS_12DecoderStateE(zarnu::DecoderState&) {
  throw FatalExit{};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  work_dir = kestrova_test::make_temp_dir("kestrova-zarnu-fuzz-");
  std::atexit(remove_work_dir);
  input_file = work_dir + "/input";
  thumbnail_file = work_dir + "/thumb.bmp";
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(input_file.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  static kestrova::ControlBlock block;
  std::memset(&block, 0, sizeof block);
  block.block_size = kestrova::CONTROL_BLOCK_SIZE;
  block.mode = kestrova::MODE_PROBE;
  block.start_time = 1000000;
  std::memcpy(block.input_path, input_file.c_str(), input_file.size() + 1);
  std::memcpy(block.media_info.thumbnail_path, thumbnail_file.c_str(), thumbnail_file.size() + 1);

  zarnu::DecoderState s;
  s.block = &block;
  s.mode = kestrova::MODE_PROBE;
  s.video_sink = zarnu::probe_video_sink();
  s.audio_sink = zarnu::probe_audio_sink();
  s.deinterlace_on = true;
  try {
    zarnu::open_input(s);
    zarnu::run_probe(s);
  } catch (const FatalExit&) {
  }
  release(s);
  return 0;
}
