// The paths a conversion reads and writes, checked before any child starts:
// nothing is started on a path that cannot work, and no output name (nor any
// of its segment names) replaces a file that an item reads. Each check logs
// one line naming the path it refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host_records.h"

namespace kestrova {

// The UTF-8 text of a UTF-16 record field; nullopt when the field holds no
// terminator (a name that does not fit its field is never cut).
std::optional<std::string> field_text(const char16_t* field, size_t capacity);

// The path as the decoder opens it: relative names are resolved against the
// decoder's working folder.
std::string decoder_side_path(const std::string& path);

// A decoder input must be a regular file when it exists (a directory, FIFO
// or device would never end or never open). A missing file is left to the
// decoder, which reports it. `what` names the input in the log.
bool input_kind_acceptable(const std::string& path, const char* what);

// An item's path: terminated within its field, not empty, and acceptable as
// a decoder input. `index` -1 is the background audio of a picture sequence.
bool item_path_acceptable(const SourceItem& item, int32_t index);

// Why the file at `path` must not be replaced now: "another job writes it"
// (an encoder's output or a probe's thumbnail), "a running job reads it" (a
// conversion's or preview's input, or a picture that a running sequence is
// still to read, whether it exists yet or not), in this or another process;
// null when no job holds it.
const char* running_job_use(const std::string& path);

// The output names: the output path, or with segments the names of segments
// 0 to segment_count - 1. Each fits the output field, names no directory,
// FIFO, device or link (dangling or not), no file that another conversion is
// writing or a running job reads, and not the file of any of the `count`
// items; the folder exists and may be written.
bool output_paths_acceptable(const CodecParameter& params, int32_t segment_count, const SourceItem* items,
                             int32_t count);

}  // namespace kestrova
