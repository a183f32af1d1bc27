// The last picture presented to each window, kept for repainting and tests.
#pragma once

#include <cstdint>

#include "window.h"

namespace kplat::detail {

// Stores a tightly packed BGRA picture as the window's latest one and hands
// it to the display backing.
void keep_presented(Window window, const uint8_t* bgra, int width, int height);
void forget_presented(Window window);

}  // namespace kplat::detail
