// The effects behind the Glintor functions; what each effect does is
// documented in glintor.h.
#include "glintor.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// State carried between the C calls: Glintor_NewInstance fixes the effect number,
// Glintor_SetEffectArgs may fill the arguments, and Glintor_Proc only reads both. Nothing about a
// picture is kept here, so the pictures run through one instance may differ in size.
struct GlintorInstance {
  int32_t effect = 0;
  int32_t args[3] = {0, 0, 0};
};

namespace {

constexpr int kMaxBlurRadius = 64;

// Widens before multiplying, so a width of 2^29 or more does not overflow int32, and row offsets
// built from the result are computed in size_t as well.
size_t row_bytes(int32_t width) { return static_cast<size_t>(width) * 4; }

void mirror_rows(unsigned char* picture, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    unsigned char* row = picture + y * row_bytes(width);
    // Whole four-byte pixels are swapped, so alpha moves with its colour. The indices stop when
    // they meet, which leaves the middle pixel of an odd width in place.
    for (int32_t left = 0, right = width - 1; left < right; ++left, --right)
      std::swap_ranges(row + left * 4, row + left * 4 + 4, row + right * 4);
  }
}

void flip_rows(unsigned char* picture, int32_t width, int32_t height) {
  const size_t step = row_bytes(width);
  // Rows are exchanged directly, without a spare row buffer; the middle row of an odd height is
  // never touched.
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(picture + top * step, picture + (top + 1) * step, picture + bottom * step);
}

// Box blur of B, G and R: a horizontal pass into `rows`, then a vertical pass
// back into the picture, each a running sum over 2 * radius + 1 pixels with
// the edge pixel repeated past the border and the mean rounded.
void blur(unsigned char* picture, int32_t width, int32_t height, int32_t level) {
  if (level <= 0) return;
  const int32_t radius = std::min(level, kMaxBlurRadius);
  const int32_t window = 2 * radius + 1;
  const size_t w = static_cast<size_t>(width);
  // Allocated before anything is written, so a failure leaves the picture as it was.
  std::vector<unsigned char> rows(w * static_cast<size_t>(height) * 3);
  std::vector<int32_t> sums(w * 3);
  // The largest sum is 255 * window, hence the extra entry. With radius 1 the window is 3 and the
  // table has 766 entries; sum 764 gives (764 + 1) / 3 = 255. The table replaces a division per
  // channel in both passes.
  std::vector<unsigned char> mean(static_cast<size_t>(255 * window + 1));  // rounded sum / window
  for (size_t sum = 0; sum < mean.size(); ++sum) mean[sum] = static_cast<unsigned char>((sum + window / 2) / window);

  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* src = picture + y * row_bytes(width);
    unsigned char* dst = &rows[y * w * 3];
    auto px = [&](int32_t x) { return src + std::clamp(x, 0, width - 1) * 4; };
    int32_t sum[3] = {0, 0, 0};
    // Primes the sum for x = 0, where clamping counts the edge pixel repeatedly: radius 1 adds
    // pixels 0, 0 and 1.
    for (int32_t k = -radius; k <= radius; ++k)
      for (int c = 0; c < 3; ++c) sum[c] += px(k)[c];
    for (int32_t x = 0; x < width; ++x) {
      const unsigned char* entering = px(x + radius + 1);
      const unsigned char* leaving = px(x - radius);
      for (int c = 0; c < 3; ++c) {
        dst[x * 3 + c] = mean[sum[c]];
        // The mean is stored first, then the window slides from x - radius .. x + radius to the
        // next pixel. Both ends go through the same clamp as the priming loop, so what leaves is
        // exactly what was added before and the sum stays within the table.
        sum[c] += entering[c] - leaving[c];
      }
    }
  }

  // The vertical pass reads only from `rows`, so overwriting the picture cannot disturb sums that
  // still need earlier rows.
  auto row = [&](int32_t y) { return &rows[std::clamp(y, 0, height - 1) * w * 3]; };
  for (int32_t k = -radius; k <= radius; ++k) {
    const unsigned char* r = row(k);
    for (size_t i = 0; i < w * 3; ++i) sums[i] += r[i];
  }
  for (int32_t y = 0; y < height; ++y) {
    unsigned char* dst = picture + y * row_bytes(width);
    const unsigned char* entering = row(y + radius + 1);
    const unsigned char* leaving = row(y - radius);
    // Only three of the four bytes are written, which is what keeps alpha.
    for (size_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) dst[x * 4 + c] = mean[sums[x * 3 + c]];
    for (size_t i = 0; i < w * 3; ++i) sums[i] += entering[i] - leaving[i];
  }
}

// Clamping comes before the half is added, so 255 becomes 255.5 and truncates back to 255 instead
// of leaving the byte range.
unsigned char to_byte(float value) { return static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

void adjust(unsigned char* picture, int32_t width, int32_t height, const int32_t args[3]) {
  const int32_t brightness = std::clamp(args[0], -100, 100);
  const int32_t contrast = std::clamp(args[1], -100, 100);
  const int32_t saturation = std::clamp(args[2], -100, 100);
  if (brightness == 0 && contrast == 0 && saturation == 0) return;
  // Brightness and contrast depend on the channel value alone: one table.
  const float offset = brightness * 255.0f / 100.0f;
  const float contrast_gain = (100 + contrast) / 100.0f;
  float level[256];
  unsigned char level_byte[256];
  for (int v = 0; v < 256; ++v) {
    // With contrast 50 and brightness 20, value 200 becomes 72 * 1.5 + 128 + 51 = 287 and is
    // clamped to 255. The float is kept beside the byte so that the saturation step starts from
    // unrounded values and rounds only once.
    level[v] = std::clamp((v - 128.0f) * contrast_gain + 128.0f + offset, 0.0f, 255.0f);
    level_byte[v] = to_byte(level[v]);
  }
  const float saturation_gain = (100 + saturation) / 100.0f;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char* px = picture + i * 4;
    if (saturation == 0) {
      for (int c = 0; c < 3; ++c) px[c] = level_byte[px[c]];
      continue;
    }
    const float b = level[px[0]], g = level[px[1]], r = level[px[2]];
    // The weights add up to 1, so a grey pixel has luma equal to its channels and saturation
    // leaves it grey. For B, G, R of 100, 100, 200 the luma is 129.9; saturation 100 doubles the
    // distances, giving about 70, 70 and a clamped 255.
    const float luma = 0.114f * b + 0.587f * g + 0.299f * r;
    px[0] = to_byte(luma + (b - luma) * saturation_gain);
    px[1] = to_byte(luma + (g - luma) * saturation_gain);
    px[2] = to_byte(luma + (r - luma) * saturation_gain);
  }
}

// Gatekeeper for Glintor_NewInstance. The switch in Glintor_Proc has no default and would return 0
// without doing anything, so a new effect has to be added in both places.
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
      // Reads just the one int32 that the blur block holds; copying three would run past the
      // caller's block. memcpy also spares the caller any alignment requirement.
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
  // A failed allocation becomes a return code here, so that bad_alloc does not cross the C
  // interface.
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
    return -1;  // blur allocates before it writes anything
  }
  return 0;
}

// Deleting null does nothing, so no check is needed.
void Glintor_Destory(GlintorInstance* instance) { delete instance; }

}  // extern "C"
