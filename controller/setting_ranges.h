// Ranges of the host's sound settings, item settings and preview item times
// that would otherwise give an odd output without a word: no sound track, an
// inverted sound, an item with nothing of its file or padded far past it, a
// preview whose length overflows. They are listed beside the fields in host_records.h; each check
// logs one line naming the field it refuses.
#pragma once

#include <cstdint>

#include "host_records.h"

namespace kestrova {

// The lowest output sample rate (telephone sound); below it encoders write
// no usable sound track.
constexpr int32_t SAMPLE_RATE_MIN = 8000;
// The most channels that have a standard layout (7.1).
constexpr int32_t CHANNELS_MAX = 8;

// sample_rate and channels of an output with sound, and a display aspect
// without negative numbers.
bool output_settings_acceptable(const CodecParameter& params);
// A volume that is not negative when the item gives sound, and, when the
// file's length is known, a start before its end and an end past it by no
// more than the larger of ITEM_END_TOLERANCE_US and a tenth of the file's
// part from the start; `index` names the item in the log (-1 for the
// background audio of a picture sequence). The times themselves have passed
// item_times_acceptable.
bool item_settings_acceptable(const SourceItem& item, int32_t index);
// The times of a preview's items: each as a conversion accepts them (also
// within the file's known length), and their sum within the longest output.
bool preview_item_times_acceptable(const SourceItem* items, int32_t count);

}  // namespace kestrova
