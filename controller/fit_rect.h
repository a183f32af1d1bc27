// Where an item's picture goes inside a target picture: the largest centred
// rectangle with the aspect the item asks for.
#pragma once

#include <cstdint>

#include "host_records.h"

namespace kestrova {

struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// False (and `out` untouched) when the item has no picture size or, with the
// crop's own aspect, an empty crop.
bool fit_item_rectangle(const SourceItem& item, int32_t target_w, int32_t target_h, Rect& out);

}  // namespace kestrova
