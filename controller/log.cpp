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
  // Appending keeps lines that children write through the same file intact.
  kplat::Handle file = kplat::file_create_append(path);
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
  char line[kPrefixLength + kMessageLimit + 1];
  memcpy(line, kLevelPrefix[level], kPrefixLength);
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line + kPrefixLength, kMessageLimit + 1, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = kPrefixLength + (static_cast<size_t>(n) > kMessageLimit ? kMessageLimit : static_cast<size_t>(n));
  kplat::file_write(log_file.load(), line, length);
}

}  // namespace kestrova
