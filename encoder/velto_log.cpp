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
  // The shared log's level-3 prefix, so the lines read like the library's
  // own, under the tag of the process that started velto.
  const std::string line = " *** velto: " + text + "\n";
  const int handle = log_handle;
  if (handle > 0) {
    const std::string tagged = kplat::log_line_tag(kplat::parent_process_id()) + line;
    if (kplat::file_write(handle, tagged.data(), tagged.size())) return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void route_ffmpeg_errors() { av_log_set_callback(ffmpeg_log); }

}  // namespace velto
