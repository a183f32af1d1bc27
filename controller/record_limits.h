// The ranges of the host's record fields that a conversion accepts (listed
// beside the fields in host_records.h). Each check logs one line naming the
// field it refuses.
#pragma once

#include <cstdint>
#include <string>

#include "host_records.h"

namespace kestrova {

constexpr int64_t OUTPUT_MAX_US = 24LL * 3600 * 1000000;  // 24 hours
constexpr int64_t PERIOD_MIN_PER_SECOND = 1000;           // a period of at least 1/1000 s
constexpr int64_t PERIOD_MAX_SECONDS = 3600;              // and at most one hour
// The decoder delivers and the encoder reads signed 16-bit samples only.
constexpr int32_t CARRIED_SAMPLE_BITS = 16;

// "item 2", or "background audio item" for index -1: how the log names an
// item.
std::string item_name(int32_t index);

// num / den seconds within 1/1000 s and 1 hour, both numbers positive.
bool period_acceptable(const char* field, int32_t num, int32_t den);
// start_time >= 0 and end_time >= start_time (> for the background audio);
// `index` names the item in the log (-1 for the background audio of a
// picture sequence).
bool item_times_acceptable(const SourceItem& item, int32_t index);
// A whole output of at most OUTPUT_MAX_US.
bool output_length_acceptable(int64_t duration);
// An output of some length: items whose ends equal their starts add up to
// nothing, and an output without a picture or a sample is no file.
bool output_has_length(int64_t duration);
bool sample_bits_acceptable(int32_t sample_bits);

}  // namespace kestrova
