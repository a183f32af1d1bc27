// Failure lines of the encoder: written to the inherited log descriptor when
// one was given, else to the standard error stream, each line in one write.
#pragma once

#include <string>

namespace velto {

void set_log_handle(int handle);
void log_line(const std::string& text);
// Sends FFmpeg's own error messages to the same place.
void route_ffmpeg_errors();

}  // namespace velto
