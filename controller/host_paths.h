// The paths a host passes are taken as the host means them: relative to its
// working folder at the call. Each is made absolute once, before any child
// starts: the children start from another folder, and the host may change
// its own while a job runs. A path that is too long for its field, before or
// after, is refused with one log line that says so.
#pragma once

#include <cstddef>
#include <string>

#include "host_records.h"

namespace kestrova {

// `path` made absolute; "" (logged, naming `what`) when the working folder
// cannot be read.
std::string absolute_host_path(const std::string& path, const std::string& what);

// A narrow path fits a text field of `capacity` bytes with its terminator;
// otherwise one log line names `what` and says the path is too long.
bool path_fits(const std::string& path, size_t capacity, const std::string& what);

// A UTF-16 record field made absolute in place; false (logged) when the
// absolute path does not fit it. An empty or unterminated field stays as it
// is (the path checks refuse it).
bool make_field_absolute(char16_t* field, size_t capacity, const std::string& what);

// The host's items and output path of a conversion, in copies made absolute.
bool make_conversion_paths_absolute(SourceItem* items, int32_t count, CodecParameter& params);

// A picture sequence's picture name pattern and background sound made
// absolute (a working folder that holds '%' is escaped in the pattern).
bool make_sequence_paths_absolute(ImageSequence& sequence);

}  // namespace kestrova
