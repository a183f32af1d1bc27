#include "velto_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "kernel/kernel.h"

namespace velto {
namespace {

std::atomic<int> log_handle{0};

void ffmpeg_log(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int print_prefix = 1;
  av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) log_line(text);
}

}  // namespace

void set_log_handle(int handle) { log_handle = handle; }

void log_line(const std::string& text) {
  // The handle is the library's pipe: it writes each line into the shared
  // log as its own, under its own process's tag.
  const std::string line = " *** velto: " + text + "\n";
  const int handle = log_handle;
  if (handle > 0 && kplat::file_write(handle, line.data(), line.size())) return;
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void route_ffmpeg_errors() { av_log_set_callback(ffmpeg_log); }

}  // namespace velto
