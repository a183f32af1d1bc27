// The effect library's four C functions. They are referenced weakly so that
// the core still links where the library is absent; callers test for a null
// function before they call one.
#pragma once

#include <cstdint>

struct GlintorInstance;

extern "C" {
GlintorInstance* Glintor_NewInstance(int32_t effect) __attribute__((weak));
int32_t Glintor_SetEffectArgs(GlintorInstance* instance, const void* args) __attribute__((weak));
int32_t Glintor_Proc(GlintorInstance* instance, unsigned char* picture, int32_t width, int32_t height)
    __attribute__((weak));
void Glintor_Destory(GlintorInstance* instance) __attribute__((weak));
}
