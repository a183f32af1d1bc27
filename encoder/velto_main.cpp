// velto: the encoder process. It attaches to the picture and PCM rings named
// on its command line, encodes what the controller writes into them, and
// exits when both rings have ended: 0 when the output file is complete, 1
// after any failure. A failure does not stop the reading: the rings are
// drained to their end so the controller never waits on a full ring.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder_rings.h"
#include "output_file.h"
#include "velto_log.h"
#include "velto_options.h"

namespace {

using namespace velto;

class Run {
 public:
  explicit Run(const VeltoOptions& options) : options_(options) {}

  int execute(bool command_line_ok) {
    failed_ = !command_line_ok;
    reported_ = !command_line_ok;  // the parser's lines are logged already
    std::string error;
    const bool video = options_.has_video() && open_video();
    const bool audio = options_.has_audio() && open_audio();
    if (!video && !audio) {
      log_line("no ring to read");
      return 1;
    }
    // The output is created (and locked) before the rings count as
    // attached, so once the controller sees them attached no other
    // conversion can take the same file.
    if (!failed_ && !output_.open(options_, &error)) report(error);
    if (video) video_ring_.attach();
    if (audio) audio_ring_.attach();

    std::thread video_thread, audio_thread;
    if (video) video_thread = std::thread([this] { serve_video(); });
    if (audio) audio_thread = std::thread([this] { serve_audio(); });
    if (video_thread.joinable()) video_thread.join();
    if (audio_thread.joinable()) audio_thread.join();
    if (!failed_ && !output_.finish(&error)) report(error);
    return failed_ ? 1 : 0;
  }

  // The last word before exiting: the controller may not be able to collect
  // the exit status (its host may reap children itself).
  void report_end(int exit_code) {
    video_ring_.report_end(exit_code);
    audio_ring_.report_end(exit_code);
  }

 private:
  bool open_video() {
    std::string error;
    const bool drainable = video_ring_.open(options_.video_mapping, options_.width, options_.height, &error);
    if (!error.empty()) {
      log_line(error);
      failed_ = true;
    }
    return drainable;
  }

  bool open_audio() {
    std::string error;
    if (audio_ring_.open(options_.audio_mapping, &error)) return true;
    log_line(error);
    failed_ = true;
    return false;
  }

  // Only the first encoding failure is logged; later ones follow from it.
  void report(const std::string& error) {
    std::lock_guard lock(report_lock_);
    if (!reported_) log_line(error);
    reported_ = true;
    failed_ = true;
  }

  void serve_video() {
    int32_t slot;
    std::string error;
    while (video_ring_.wait_entry(&slot)) {
      if (!failed_) {
        const uint8_t* picture = video_ring_.slot_picture(slot);
        if (!picture) report("queue entry names slot " + std::to_string(slot) + ", which the ring does not have");
        else if (!output_.write_picture(picture, &error)) report(error);
      }
      video_ring_.release();
    }
  }

  void serve_audio() {
    const uint8_t* data;
    size_t length;
    std::string error;
    while (audio_ring_.wait_data(&data, &length)) {
      if (!failed_ && !output_.write_pcm(data, length, &error)) report(error);
      audio_ring_.release(length);
    }
  }

  const VeltoOptions& options_;
  VideoRingReader video_ring_;
  AudioRingReader audio_ring_;
  OutputFile output_;
  std::atomic<bool> failed_{false};
  std::mutex report_lock_;
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedOptions parsed = parse_velto_options(args);
  set_log_handle(parsed.options.log_handle);
  route_ffmpeg_errors();
  for (const std::string& error : parsed.errors) log_line(error);
  Run run(parsed.options);
  const int exit_code = run.execute(parsed.errors.empty());
  run.report_end(exit_code);
  return exit_code;
}
