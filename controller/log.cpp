#include "log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestrova {
namespace {

std::atomic<bool> open_attempted{false};
std::atomic<kplat::Handle> log_file{kplat::kNoHandle};

constexpr const char* kLevelPrefix[4] = {"     ", "     ", "  *  ", " *** "};
constexpr size_t kPrefixLength = 5;
constexpr size_t kMessageLimit = 4095;
constexpr size_t kTagLimit = 16;  // "[" + a process id + "]"
constexpr char kCutMark[] = " [cut]\n";  // ends a message cut to kMessageLimit

}  // namespace

std::string format_log_banner(const kplat::LocalTime& t) {
  char text[256];
  snprintf(text, sizeof text,
           "============================================\n%d/%d/%d %d:%d:%d\n"
           "============================================\n\n",
           t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string log_path() {
  std::string documents = kplat::documents_folder();
  return documents.empty() ? std::string() : documents + "/Log Files/kestrova.log";
}

void log_open() {
  if (open_attempted.exchange(true)) return;
  std::string path = log_path();
  if (path.empty() || !kplat::make_directories(path.substr(0, path.rfind('/')))) return;
  // Appending keeps the lines of children writing through the same file and
  // of other processes using the same log intact.
  kplat::Handle file = kplat::file_open_log(path);
  if (file == kplat::kNoHandle) return;
  std::string banner = format_log_banner(kplat::local_time());
  kplat::file_write(file, banner.data(), banner.size());
  log_file.store(file);
}

kplat::Handle log_handle() { return log_file.load(); }

void log_write(int level, const char* format, ...) {
  log_open();
  if (!format) return;
  if (level < 0 || level > 3) level = 3;
  char line[kTagLimit + kPrefixLength + kMessageLimit + 1];
  const std::string tag = kplat::log_line_tag(kplat::current_process_id());
  memcpy(line, tag.data(), tag.size());
  memcpy(line + tag.size(), kLevelPrefix[level], kPrefixLength);
  const size_t head = tag.size() + kPrefixLength;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line + head, kMessageLimit + 1, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = head + static_cast<size_t>(n);
  if (static_cast<size_t>(n) > kMessageLimit) {
    // A cut message still ends its line, or the next message would be
    // joined to it, and says that it was cut.
    length = head + kMessageLimit;
    memcpy(line + length - (sizeof kCutMark - 1), kCutMark, sizeof kCutMark - 1);
  }
  kplat::file_write(log_file.load(), line, length);
}

}  // namespace kestrova
