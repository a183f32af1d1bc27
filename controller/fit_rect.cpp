/*
 * Starts from the full target and shortens one side to reach the aspect that the item's mode
 * selects, then centres the result. A mode without a case keeps the full target.
 */
#include "fit_rect.h"

#include <algorithm>

namespace kestrova {

bool fit_item_rectangle(const SourceItem& item, int32_t W, int32_t H, Rect& out) {
  if (item.media_info.width == 0 || item.media_info.height == 0) return false;
  // Products in 64 bits: large targets and crops must not overflow.
  int64_t w = W, h = H;
  switch (item.aspect_mode) {
    case 0: {
      const int64_t cw = item.crop_w, ch = item.crop_h;
      if (cw <= 0 || ch <= 0) return false;
      // Cross-multiplied to compare the two aspects without division. A 1000x500 crop in 640x480
      // gives 480000 > 320000, so the width stays 640, h becomes 320 and y 80.
      if (cw * H > ch * W)
        h = ch * W / cw;
      else
        w = cw * H / ch;
      break;
    }
    case 1:
      if (int64_t{W} * 9 > int64_t{H} * 16)
        w = int64_t{H} * 16 / 9;
      else
        h = int64_t{W} * 9 / 16;
      break;
    case 2:
      if (int64_t{W} * 3 > int64_t{H} * 4)
        w = int64_t{H} * 4 / 3;
      else
        h = int64_t{W} * 3 / 4;
      break;
    default:
      break;
  }
  w = std::min<int64_t>(w, W);
  h = std::min<int64_t>(h, H);
  out.w = static_cast<int32_t>(w);
  out.h = static_cast<int32_t>(h);
  out.x = static_cast<int32_t>((W - w) / 2);
  out.y = static_cast<int32_t>((H - h) / 2);
  return true;
}

}  // namespace kestrova
