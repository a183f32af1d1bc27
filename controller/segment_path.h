// Names of the numbered output files of a segmented conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

// Writes `base` with "_<number>" inserted before the last "." of its file
// name (or appended when the file name has none) into `out` (capacity in
// UTF-16 units, terminator included). False, with `out` untouched, when the
// name does not fit.
bool make_segment_path(char16_t* out, size_t capacity, const char16_t* base, size_t base_capacity, int32_t number);

}  // namespace kestrova
