// Pieces of the conversion tests: the shared items, output settings and
// notify window, a child process by name, and Debian's ffmpeg for generated
// inputs.
#pragma once

#include <kestrova/kestrova.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host_records.h"
#include "library_support.h"
#include "test_support.h"

namespace conversion_test {

using kestrova_test::child_processes;
using kestrova_test::count_messages;
using kestrova_test::log_since;
using kestrova_test::log_size;
using kestrova_test::make_item;
using kestrova_test::make_notify_window;
using kestrova_test::make_params;
using kestrova_test::message_wparams;

// An item record that is not probed (set-up reads only the record): a
// picture of width x height, whole-picture crop, unit volume, from 0 to end_us.
SourceItem picture_item(int32_t width, int32_t height, const std::string& path = "", int64_t end_us = 1000000);

// A picture sequence of `count` pictures named by `pattern` from number
// `first`, one a second, without background sound.
ImageSequence make_sequence(const std::string& pattern, int32_t first, int32_t count, int32_t loop);

// The process id of a running child of this process named `name`, or 0.
int child_named(const std::string& name);

// Starts `sequence` as the library's conversion into `output` (64x48, no
// sound) and, once it runs, stops its encoder (for far less than the
// library's watchdog period): the sequence is still running for whatever the
// test does next. The encoder's process id (continue it with SIGCONT), or 0
// when the sequence did not run.
int start_sequence_held(const ImageSequence& sequence, const std::string& output);

// A host that moves its working folder to "/" while a job runs: once the
// converter has made `after_us` of output (or the job has ended, at most).
class HostMovesOn {
 public:
  HostMovesOn(kestrova_test::WorkingFolder& here, KestrovaConverter* converter, int64_t after_us);
  ~HostMovesOn() { job_ended(); }
  // Call when the job has returned.
  void job_ended();

 private:
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Runs Debian's ffmpeg with these arguments (bounded by a deadline); true
// when it exited with 0.
bool run_ffmpeg(const std::vector<std::string>& args);

}  // namespace conversion_test
