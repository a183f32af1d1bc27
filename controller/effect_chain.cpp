/*
 * Applies an item's picture effects by drawing over the caller's pixel buffer, each effect working
 * on the result of the one before. The converter's entry point picks the current item and passes
 * it with the converter's long-lived effect instances to the chain. Those instances are shared by
 * all items, so arguments are set again before each run that uses them.
 */
#include "effect_chain.h"

#include "converter.h"
#include "effect_library.h"

namespace kestrova {

namespace {
// Indexes into EffectInstances; they must match the order in which that array is filled.
enum : int { kLevel = 0, kMirrorFlip = 1, kMirror = 2, kFlip = 3, kAdjust = 4 };

bool adjust_wanted(const SourceItem& item) {
  return item.adjust_values[0] != 0 || item.adjust_values[1] != 0 || item.adjust_values[2] != 0;
}
}  // namespace

// These conditions mirror the tests in run_effect_chain, so a change to one needs the same change
// in the other.
bool item_has_effects(const SourceItem& item) {
  if (item.media_info.has_video == 0) return false;
  return item.effect_level > 0 || item.flip1 == 1 || item.flip2 == 1 || item.extra_effect_ids[0] != 0 ||
         item.extra_effect_ids[1] != 0 || adjust_wanted(item);
}

int32_t run_effect_chain(EffectInstances& instances, const SourceItem& item, uint8_t* picture, int32_t width,
                         int32_t height) {
  if (item.media_info.has_video == 0) return -1;
  if (item.effect_level > 0) {
    const int32_t level[1] = {item.effect_level};
    Glintor_SetEffectArgs(instances[kLevel], level);
    Glintor_Proc(instances[kLevel], picture, width, height);
  }
  // A flip flag counts only when it is exactly 1.
  const bool flip1 = item.flip1 == 1, flip2 = item.flip2 == 1;
  // With both flags set, one combined pass replaces two separate ones.
  if (flip1 && flip2)
    Glintor_Proc(instances[kMirrorFlip], picture, width, height);
  else if (flip1)
    Glintor_Proc(instances[kMirror], picture, width, height);
  else if (flip2)
    Glintor_Proc(instances[kFlip], picture, width, height);
  for (int i = 0; i < 2; ++i) {
    if (item.extra_effect_ids[i] == 0) continue;
    // An extra effect's instance lives for one picture only, so its arguments are passed anew each
    // time.
    GlintorInstance* extra = Glintor_NewInstance(item.extra_effect_ids[i]);
    if (item.extra_effect_args[i]) Glintor_SetEffectArgs(extra, item.extra_effect_args[i]);
    Glintor_Proc(extra, picture, width, height);
    Glintor_Destory(extra);
  }
  // For example, values {10, 20, 30} are passed as {20, 30, 10}.
  if (adjust_wanted(item)) {
    // The library takes the record's three values rotated: a1, a2, a0.
    const int32_t args[3] = {item.adjust_values[1], item.adjust_values[2], item.adjust_values[0]};
    Glintor_SetEffectArgs(instances[kAdjust], args);
    Glintor_Proc(instances[kAdjust], picture, width, height);
  }
  return 0;
}

int32_t apply_effects(ConverterObj* converter, uint8_t* picture, int32_t width, int32_t height) {
  if (!converter || !converter->items || converter->item_index < 0 || converter->item_index >= converter->item_count)
    return -1;
  return run_effect_chain(converter->effect_instances, converter->items[converter->item_index], picture, width,
                          height);
}

}  // namespace kestrova
