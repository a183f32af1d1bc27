// Shared pieces of the conversion tests: items and output settings for the
// generated media, a notify window, the child processes of the test, and
// small generated clips and pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_records.h"
#include "test_support.h"
#include "ui/window.h"

namespace conversion_test {

// An item of a generated file (probed through the library), whole picture,
// unit volume, from start_us to end_us.
SourceItem make_item(const std::string& path, int64_t start_us, int64_t end_us);

// Output settings: uncompressed BGRA pictures and 16-bit PCM in NUT at
// 44100 Hz stereo, so that what comes back is what the library wrote.
CodecParameter make_params(const std::string& output_path, int32_t width, int32_t height, int32_t period_num = 1,
                           int32_t period_den = 25);

// A message-only window of the calling thread; messages of `message` that
// reached it are counted by count_messages (which pumps the queue).
kplat::Window make_notify_window();
int count_messages(kplat::Window window, uint32_t message);
// The wParams of the messages of `message` that reached it (pumping the queue).
std::vector<kplat::WParam> message_wparams(kplat::Window window, uint32_t message);

using kestrova_test::child_processes;
// The process id of a running child of this process named `name`, or 0.
int child_named(const std::string& name);

// Runs Debian's ffmpeg with these arguments (bounded by a deadline); true
// when it exited with 0.
bool run_ffmpeg(const std::vector<std::string>& args);

std::u16string utf16(const std::string& text);

}  // namespace conversion_test
