// The effects behind the Glintor functions; what each effect does is
// documented in glintor.h.
#include "glintor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

struct GlintorInstance {
  int32_t effect = 0;
  int32_t args[3] = {0, 0, 0};
};

namespace {

constexpr int kMaxBlurRadius = 64;

size_t row_bytes(int32_t width) { return static_cast<size_t>(width) * 4; }

void mirror_rows(unsigned char* picture, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    unsigned char* row = picture + y * row_bytes(width);
    for (int32_t left = 0, right = width - 1; left < right; ++left, --right)
      std::swap_ranges(row + left * 4, row + left * 4 + 4, row + right * 4);
  }
}

void flip_rows(unsigned char* picture, int32_t width, int32_t height) {
  const size_t step = row_bytes(width);
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(picture + top * step, picture + (top + 1) * step, picture + bottom * step);
}

// One box pass over `count` pixels that lie `stride` bytes apart, B, G and R
// only; `line` holds a copy of the pixels so the pass can write in place.
void box_pass(unsigned char* first, size_t stride, int32_t count, int radius, std::vector<unsigned char>& line) {
  line.resize(static_cast<size_t>(count) * 3);
  for (int32_t i = 0; i < count; ++i) std::memcpy(&line[i * 3], first + i * stride, 3);
  const int32_t last = count - 1;
  const int32_t window = 2 * radius + 1;
  auto at = [&](int32_t i, int c) -> int32_t { return line[std::clamp(i, 0, last) * 3 + c]; };
  for (int c = 0; c < 3; ++c) {
    int32_t sum = 0;
    for (int32_t k = -radius; k <= radius; ++k) sum += at(k, c);
    for (int32_t i = 0; i < count; ++i) {
      first[i * stride + c] = static_cast<unsigned char>((sum + window / 2) / window);
      sum += at(i + radius + 1, c) - at(i - radius, c);
    }
  }
}

void blur(unsigned char* picture, int32_t width, int32_t height, int32_t level) {
  if (level <= 0) return;
  const int radius = std::min(level, kMaxBlurRadius);
  std::vector<unsigned char> line;
  line.reserve(static_cast<size_t>(std::max(width, height)) * 3);  // no allocation once writing starts
  const size_t step = row_bytes(width);
  for (int32_t y = 0; y < height; ++y) box_pass(picture + y * step, 4, width, radius, line);
  for (int32_t x = 0; x < width; ++x) box_pass(picture + static_cast<size_t>(x) * 4, step, height, radius, line);
}

unsigned char to_byte(float value) { return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

void adjust(unsigned char* picture, int32_t width, int32_t height, const int32_t args[3]) {
  const int32_t brightness = std::clamp(args[0], -100, 100);
  const int32_t contrast = std::clamp(args[1], -100, 100);
  const int32_t saturation = std::clamp(args[2], -100, 100);
  if (brightness == 0 && contrast == 0 && saturation == 0) return;
  const float offset = brightness * 255.0f / 100.0f;
  const float contrast_gain = (100 + contrast) / 100.0f;
  const float saturation_gain = (100 + saturation) / 100.0f;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char* px = picture + i * 4;
    float bgr[3];
    for (int c = 0; c < 3; ++c)
      bgr[c] = std::clamp((px[c] - 128.0f) * contrast_gain + 128.0f + offset, 0.0f, 255.0f);
    const float luma = 0.114f * bgr[0] + 0.587f * bgr[1] + 0.299f * bgr[2];
    for (int c = 0; c < 3; ++c) px[c] = to_byte(luma + (bgr[c] - luma) * saturation_gain);
  }
}

bool known_effect(int32_t effect) {
  switch (effect) {
    case GLINTOR_EFFECT_MIRROR:
    case GLINTOR_EFFECT_FLIP:
    case GLINTOR_EFFECT_MIRROR_FLIP:
    case GLINTOR_EFFECT_BLUR:
    case GLINTOR_EFFECT_ADJUST:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

GlintorInstance* Glintor_NewInstance(int32_t effect) {
  if (!known_effect(effect)) return nullptr;
  GlintorInstance* instance = new (std::nothrow) GlintorInstance;
  if (instance) instance->effect = effect;
  return instance;
}

int32_t Glintor_SetEffectArgs(GlintorInstance* instance, const void* args) {
  if (!instance || !args) return -1;
  switch (instance->effect) {
    case GLINTOR_EFFECT_BLUR:
      std::memcpy(instance->args, args, sizeof(int32_t));
      break;
    case GLINTOR_EFFECT_ADJUST:
      std::memcpy(instance->args, args, 3 * sizeof(int32_t));
      break;
    default:
      break;
  }
  return 0;
}

int32_t Glintor_Proc(GlintorInstance* instance, unsigned char* picture, int32_t width, int32_t height) {
  if (!instance || !picture || width <= 0 || height <= 0) return -1;
  try {
    switch (instance->effect) {
      case GLINTOR_EFFECT_MIRROR:
        mirror_rows(picture, width, height);
        break;
      case GLINTOR_EFFECT_FLIP:
        flip_rows(picture, width, height);
        break;
      case GLINTOR_EFFECT_MIRROR_FLIP:
        mirror_rows(picture, width, height);
        flip_rows(picture, width, height);
        break;
      case GLINTOR_EFFECT_BLUR:
        blur(picture, width, height, instance->args[0]);
        break;
      case GLINTOR_EFFECT_ADJUST:
        adjust(picture, width, height, instance->args);
        break;
    }
  } catch (const std::bad_alloc&) {
    return -1;  // blur allocates its line buffer before writing anything
  }
  return 0;
}

void Glintor_Destory(GlintorInstance* instance) { delete instance; }

}  // extern "C"
