// A TimeLine as bytes, kept for the later decoders of the same file, and
// back. Every field of the TimeLine is kept; the bytes read back are checked
// against the input they are for, so a damaged or foreign record is no map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "time_line.h"

namespace zarnu {

// What a time line is made for: the file, whose bytes every position lies
// within.
struct TimeLineInput {
  int64_t file_size = 0;
};

std::string time_line_bytes(const TimeLine& line, const TimeLineInput& input);
// The time line of `bytes` when they are a whole one of this version with
// every value in bounds: each stream once; positions within the file and in
// order; times within reach.
std::optional<TimeLine> time_line_from_bytes(std::string_view bytes, const TimeLineInput& input);

}  // namespace zarnu
