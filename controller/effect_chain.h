// The picture effects of an item, run through the effect library in a fixed
// order: level (1017), one flip (1016, 1014 or 1015), the two extra effects
// of the host, then the colour adjustment (1040).
#pragma once

#include <cstdint>

#include "host_records.h"

struct GlintorInstance;

namespace kestrova {

struct ConverterObj;

// The converter's five fixed instances, in the order 1017, 1016, 1014, 1015,
// 1040.
using EffectInstances = GlintorInstance* const[5];

// Whether the chain would change a picture of this item at all.
bool item_has_effects(const SourceItem& item);

// Runs the item's effects on the picture in place. -1 (nothing run) when the
// item has no video, else 0.
int32_t run_effect_chain(EffectInstances& instances, const SourceItem& item, uint8_t* picture, int32_t width,
                         int32_t height);

// The chain for the converter's current item.
int32_t apply_effects(ConverterObj* converter, uint8_t* picture, int32_t width, int32_t height);

}  // namespace kestrova
