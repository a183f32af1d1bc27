// A race of our own under an FFmpeg frame: a log callback that av_log calls
// on one thread counts its lines without a lock, and the main thread counts
// too. ThreadSanitizer must report it with the suppressions of the test
// pass in use; they are only for what FFmpeg's uninstrumented libraries
// cause themselves.
extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <thread>

namespace {

int g_lines = 0;  // deliberately unguarded

void count_log_line(void*, int, const char*, va_list) { g_lines += 1; }

}  // namespace

int main() {
  av_log_set_callback(count_log_line);
  std::thread logger([] { av_log(nullptr, AV_LOG_ERROR, "a line\n"); });
  g_lines += 1;
  logger.join();
  // The race may lose one of the two counts: the report is what is looked
  // for, not the sum.
  return g_lines > 0 ? 0 : 1;
}
