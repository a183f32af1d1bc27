/*
 * Builds zero-filled records for the conversion tests and drives real processes and threads around
 * them. The record builders set just the fields a test needs. The sequence starter waits until
 * output time has advanced before it looks up the encoder by name, and the folder mover runs on
 * its own thread until the job's end is reported.
 */
#include "conversion_harness.h"

#include <cstring>

#include <signal.h>

#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "test_support.h"

namespace conversion_test {

SourceItem picture_item(int32_t width, int32_t height, const std::string& path, int64_t end_us) {
  SourceItem item;
  std::memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  kplat::copy_utf16(item.path, 260, kplat::utf8_to_utf16(path));
  item.media_info.has_video = 1;
  item.media_info.width = width;
  item.media_info.height = height;
  item.crop_w = width;
  item.crop_h = height;
  item.end_time = end_us;
  item.volume = GAIN_UNITY;
  return item;
}

ImageSequence make_sequence(const std::string& pattern, int32_t first, int32_t count, int32_t loop) {
  ImageSequence sequence;
  std::memset(&sequence, 0, sizeof sequence);
  sequence.picture_period_num = 1;
  sequence.picture_period_den = 1;
  sequence.first_number = first;
  sequence.picture_count = count;
  sequence.loop = loop;
  // The copy stops one byte short of the field, so the zero from memset ends the string; a longer
  // pattern is cut.
  std::strncpy(sequence.name_pattern, pattern.c_str(), sizeof sequence.name_pattern - 1);
  sequence.audio_item.disable_audio = 1;
  return sequence;
}

HostMovesOn::HostMovesOn(kestrova_test::WorkingFolder& here, KestrovaConverter* converter, int64_t after_us)
    : thread_([this, &here, converter, after_us] {
        // Whichever comes first lets the folder change: the output time, the job's end or 30 s.
        // The thread uses `here` and `converter` until it is joined, so both must outlive that.
        kestrova_test::wait_until([&] { return ended_ || Kestrova_GetObjCurrentTime(converter) >= after_us; },
                                  std::chrono::seconds(30));
        here.change("/");
      }) {}

void HostMovesOn::job_ended() {
  // Set before the join, or the thread could wait out its full 30 s. The destructor calls this
  // again, hence the joinable check.
  ended_ = true;
  if (thread_.joinable()) thread_.join();
}

int child_named(const std::string& name) {
  const std::vector<int> named = kestrova_test::children_named(name);
  return named.empty() ? 0 : named.front();
}

int start_sequence_held(const ImageSequence& sequence, const std::string& output) {
  CodecParameter params = make_params(output, 64, 48);
  params.disable_audio = 1;
  if (Kestrova_ConvertFromImage(sequence, &params, 0, 0, 0, 0) != 0 ||
      !kestrova_test::wait_until([] { return Kestrova_GetCurrentTime() > 0; }, std::chrono::seconds(60)))
    return 0;
  const int encoder = child_named("velto");
  return encoder != 0 && kill(encoder, SIGSTOP) == 0 ? encoder : 0;
}

bool run_ffmpeg(const std::vector<std::string>& args) {
  kplat::SpawnRequest request;
  request.program = "/usr/bin/ffmpeg";
  request.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  const kplat::Process process = kplat::spawn_process(request);
  if (!process) return false;
  int code = -1;
  // The exit code is read only after the wait succeeds; a timeout leaves `ended` false and the
  // process is terminated.
  const bool ended = kplat::wait_one(process, kestrova_test::scaled_ms(60000)) == 0 && kplat::process_exit_code(process, &code);
  if (!ended) kplat::process_terminate(process);
  return ended && code == 0;
}

}  // namespace conversion_test
