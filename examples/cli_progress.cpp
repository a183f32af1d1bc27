/*
 * Shows the progress of a running job from a thread that the constructor starts and the destructor
 * stops and joins. About four times a second the thread asks the caller's sample function for
 * position and total, keeps the furthest position, and prints if the mode calls for it. It samples
 * even when nothing is printed, so the last values stay available to the owner. The sample
 * function must remain callable until the destructor returns.
 */
#include "cli_progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace cli {

std::string clock_text(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounds to the nearest second before splitting, so 59.6 prints as 1:00 and not 0:60. 3725
  // prints as 1:02:05.
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

Progress::Progress(bool plain_lines, std::function<void(int64_t*, int64_t*)> sample)
    : mode_(plain_lines ? Mode::Lines : isatty(STDERR_FILENO) ? Mode::Terminal : Mode::Off),
      sample_(std::move(sample)),
      started_(std::chrono::steady_clock::now()) {
  thread_ = std::thread([this] { run(); });
}

Progress::~Progress() {
  {
    std::lock_guard guard(stop_lock_);
    stop_ = true;
  }
  stop_signal_.notify_one();
  thread_.join();
  if (mode_ == Mode::Terminal) fputs("\r\033[K", stderr);
}

void Progress::run() {
  for (int round = 0;; ++round) {
    int64_t position = 0, total = 0;
    sample_(&position, &total);
    // A loop that ends resets its times; keep what it had reached.
    if (total > 0 && position >= last_position_.load()) {
      last_total_ = total;
      last_position_ = position;
    }
    // A line a second for scripts, four updates a second on a terminal.
    if (total > 0 && (mode_ == Mode::Terminal || (mode_ == Mode::Lines && round % 4 == 0)))
      show(position, total);
    std::unique_lock lock(stop_lock_);
    if (stop_signal_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) return;
  }
}

void Progress::show(int64_t position, int64_t total) {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double done = position / 1e6, all = total / 1e6;
  // With 30 s of 120 s done after 10 s, the speed is 3 and the other 90 s need 30 s more, shown as
  // 0:30. The percentage divides by the total, which run() has checked to be positive.
  const double speed = elapsed > 0 ? done / elapsed : 0;
  const std::string left = speed > 0 ? clock_text((all - done) / speed) : "?";
  char line[160];
  snprintf(line, sizeof line, "%3.0f%%  %s / %s  %.1fx real time  %s left", 100.0 * done / all,
           clock_text(done).c_str(), clock_text(all).c_str(), speed, left.c_str());
  if (mode_ == Mode::Terminal)
    fprintf(stderr, "\r%s\033[K", line);
  else
    fprintf(stderr, "progress %s\n", line);
  fflush(stderr);
}

}  // namespace cli
