// The library's log: "kestrova.log" in "Log Files" under the user's
// Documents folder, opened by the first use in a process with a dated
// banner. Processes share it: each appends, and it starts anew only when no
// other process has it open. Every message is one write: its process's tag
// ("[1234]"), a five-character level prefix and the text, so a process
// reads only its own lines. Wide text is converted to UTF-8 by the caller
// and formatted with "%s"; the printed text is the same.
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
