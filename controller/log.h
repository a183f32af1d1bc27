// The library's log: "kestrova.log" in "Log Files" under the user's
// Documents folder, created anew by the first use in a process, opened with a
// dated banner; every message is one write with a five-character level
// prefix. Wide text is converted to UTF-8 by the caller and formatted with
// "%s"; the printed text is the same.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/kernel.h"

namespace kestrova {

void log_open();
void log_write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Handle of the open log, kNoHandle when it is not open or could not be made.
kplat::Handle log_handle();
// Path of the log file for this user (whether or not it exists).
std::string log_path();
std::string format_log_banner(const kplat::LocalTime& time);

}  // namespace kestrova
