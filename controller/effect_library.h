// The effect library's instances as the converter makes and releases them.
#pragma once

#include <cstdint>

#include "glintor.h"

namespace kestrova {

inline GlintorInstance* new_effect_instance(int32_t effect) { return Glintor_NewInstance(effect); }

inline void destroy_effect_instance(GlintorInstance* instance) { Glintor_Destory(instance); }

}  // namespace kestrova
