// The effect library's instances as the converter makes and releases them.
// Where the library is not part of the build, its functions are referenced
// weakly so the core still links, and no instances are made.
#pragma once

#include <cstdint>

#if __has_include("glintor.h")
#include "glintor.h"
#define KESTROVA_HAVE_GLINTOR 1
#else
struct GlintorInstance;
extern "C" {
GlintorInstance* Glintor_NewInstance(int32_t effect) __attribute__((weak));
void Glintor_Destory(GlintorInstance* instance) __attribute__((weak));
}
#endif

namespace kestrova {

inline GlintorInstance* new_effect_instance(int32_t effect) {
#ifdef KESTROVA_HAVE_GLINTOR
  return Glintor_NewInstance(effect);
#else
  return Glintor_NewInstance ? Glintor_NewInstance(effect) : nullptr;
#endif
}

inline void destroy_effect_instance(GlintorInstance* instance) {
#ifdef KESTROVA_HAVE_GLINTOR
  Glintor_Destory(instance);
#else
  if (Glintor_Destory) Glintor_Destory(instance);
#endif
}

}  // namespace kestrova
