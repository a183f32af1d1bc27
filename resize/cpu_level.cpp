// Processor level detection (the compiler's cpuid query, which also checks
// that the system saves the AVX registers).
#include "resize/cpu_level.h"

namespace kresize {
namespace {

int32_t detect_cpu_level() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return CPU_LEVEL_AVX2;
  if (__builtin_cpu_supports("avx")) return CPU_LEVEL_AVX;
  if (__builtin_cpu_supports("sse4.1")) return CPU_LEVEL_SSE41;
  if (__builtin_cpu_supports("ssse3")) return CPU_LEVEL_SSSE3;
  if (__builtin_cpu_supports("sse3")) return CPU_LEVEL_SSE3;
  return CPU_LEVEL_SSE2;
}

}  // namespace

int32_t cpu_level() {
  static const int32_t level = detect_cpu_level();
  return level;
}

}  // namespace kresize
