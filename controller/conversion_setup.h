// Set-up of a conversion of SourceItems: the output parameters and items are
// checked and copied, the ring slot count fixed, the output picture and PCM
// buffers sized, segment naming prepared, the output duration added up and
// the encoder started.
#pragma once

#include <cstdint>

#include "host_records.h"

namespace kestrova {

struct ConverterObj;
using WindowHandle = uint32_t;

// Whether the output settings can be converted to: a positive picture size
// whose pictures fit the ring copies, a frame period within 1/1000 s and one
// hour, and 16-bit audio whose per-frame amount fits the encoder's PCM ring.
// Only the parts the output uses (video unless disable_video, audio unless
// disable_audio) are looked at. A refusal is logged.
bool conversion_params_valid(const CodecParameter& params);
// Whether an item's picture size and crop can be scaled without dividing by
// zero or reading outside the picture (items without a picture size pass).
bool conversion_item_valid(const SourceItem& item);

// Ring slots for the largest of the output picture and the items' pictures:
// 16, 8 or 4.
int32_t choose_ring_slot_count(const CodecParameter& params, const SourceItem* items, int32_t count);
// Fixes the process-wide slot count for this conversion unless another one
// already holds it. True when this call fixed it.
bool hold_ring_slot_count(int32_t slots);
void release_ring_slot_count();

// Resets the converter and prepares it for a conversion of `count` items.
// 0, or -1 for no items, settings or items that cannot be converted (fields
// outside their ranges, an output longer than 24 hours, an item path that is
// not a regular file, an output that cannot be written or would replace an
// item's file), a buffer that cannot be allocated, or an encoder that does
// not start. Every refusal of a record or path is logged before any child
// process starts. After -1 the converter is
// not running (`stopped` and `finished` are 1).
int32_t prepare_conversion(ConverterObj* converter, const SourceItem* items, int32_t count,
                           const CodecParameter* params, WindowHandle preview_parent, int32_t preview_width,
                           int32_t preview_height, WindowHandle notify_window);

// The state shared by item and picture-sequence conversions: windows, the
// parameter copy, output picture and PCM buffers, the first segment name.
// 0, or -1 when a buffer cannot be allocated or the segment name does not
// fit.
int32_t init_conversion_state(ConverterObj* converter, int32_t count, const CodecParameter* params,
                              WindowHandle preview_parent, int32_t preview_width, int32_t preview_height,
                              WindowHandle notify_window);

// The first of the converter's items from `from` on that adds to the output
// (its end after its start), or item_count when none does. Items of no
// length are passed over: no decoder starts for them.
int32_t next_item_with_length(const ConverterObj& converter, int32_t from);

}  // namespace kestrova
