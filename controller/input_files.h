// The files a running job reads, each marked with a shared lock from the
// job's set-up until it ends (ItemReader::input_locks), so that no thumbnail,
// snapshot or output of this or another process replaces one meanwhile
// (running_job_use in path_checks.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_records.h"

namespace kestrova {

struct ConverterObj;

// Marks the files at `paths`. A file that is missing or cannot be read is
// left to the decoder, which reports it.
void hold_input_files(ConverterObj& converter, const std::vector<std::string>& paths);

// The same for the files of `count` items, whose paths are absolute.
void hold_item_files(ConverterObj& converter, const SourceItem* items, int32_t count);

}  // namespace kestrova
