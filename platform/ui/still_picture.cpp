// Still pictures through stb_image (Debian's libstb).
#include "still_picture.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace kplat {

namespace {
std::once_flag g_started_once;
std::atomic<bool> g_started{false};
}  // namespace

bool still_picture_startup() {
  std::call_once(g_started_once, [] {
    // Process-wide decoder settings, made once before any decode runs.
    stbi_set_unpremultiply_on_load(1);
    stbi_convert_iphone_png_to_rgb(1);
    g_started = true;
  });
  return g_started.load();
}

bool decode_still_picture(const std::string& path, StillPicture* picture) {
  if (!g_started.load() || !picture) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_file(file, &w, &h, &channels, 4);
  std::fclose(file);
  if (!rgba) return false;
  picture->width = w;
  picture->height = h;
  picture->bgra.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < picture->bgra.size(); i += 4) {
    picture->bgra[i] = rgba[i + 2];
    picture->bgra[i + 1] = rgba[i + 1];
    picture->bgra[i + 2] = rgba[i];
    picture->bgra[i + 3] = rgba[i + 3];
  }
  stbi_image_free(rgba);
  return true;
}

void draw_still_picture(const StillPicture& picture, uint8_t* destination, int width, int height,
                        int stride) {
  int sw = picture.width, sh = picture.height;
  if (!destination || width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return;
  double fx = static_cast<double>(sw) / width;
  double fy = static_cast<double>(sh) / height;
  const uint8_t* src = picture.bgra.data();
  for (int y = 0; y < height; ++y) {
    // Pixel centres map onto pixel centres; edges are clamped.
    double py = std::clamp((y + 0.5) * fy - 0.5, 0.0, sh - 1.0);
    int y0 = static_cast<int>(py);
    int y1 = std::min(y0 + 1, sh - 1);
    double wy = py - y0;
    const uint8_t* r0 = src + static_cast<size_t>(y0) * sw * 4;
    const uint8_t* r1 = src + static_cast<size_t>(y1) * sw * 4;
    uint8_t* out = destination + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      double px = std::clamp((x + 0.5) * fx - 0.5, 0.0, sw - 1.0);
      int x0 = static_cast<int>(px);
      int x1 = std::min(x0 + 1, sw - 1);
      double wx = px - x0;
      for (int c = 0; c < 4; ++c) {
        double top = r0[x0 * 4 + c] * (1 - wx) + r0[x1 * 4 + c] * wx;
        double bottom = r1[x0 * 4 + c] * (1 - wx) + r1[x1 * 4 + c] * wx;
        out[x * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
}

}  // namespace kplat
