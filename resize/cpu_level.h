// The one processor dispatch of the library. The level is detected once, the
// first time it is asked, and holds for the life of the process; every table
// of forms (entry points, pass sets, engines) has one entry per level and is
// read at that level. A level with no form of its own repeats the one below,
// so each entry runs on every processor of its level.
#pragma once

#include <array>
#include <cstdint>

namespace kresize {

enum CpuLevel : int32_t {
  CPU_LEVEL_SSE2 = 0,  // x86-64's own: the baseline every form has
  CPU_LEVEL_SSE3 = 1,
  CPU_LEVEL_SSSE3 = 2,
  CPU_LEVEL_SSE41 = 3,
  CPU_LEVEL_AVX = 4,
  CPU_LEVEL_AVX2 = 5,
};
constexpr int32_t CPU_LEVEL_COUNT = 6;

// The highest level this processor (and the system's saving of its vector
// registers) supports.
int32_t cpu_level();

template <class F>
using LevelTable = std::array<F, CPU_LEVEL_COUNT>;

// The baseline form on every level.
template <class F>
constexpr LevelTable<F> level_table(F baseline) {
  LevelTable<F> t{};
  for (F& entry : t) entry = baseline;
  return t;
}
// The baseline below `from`, `form` on `from` and above.
template <class F>
constexpr LevelTable<F> level_table(F baseline, CpuLevel from, F form) {
  LevelTable<F> t = level_table(baseline);
  for (int32_t level = from; level < CPU_LEVEL_COUNT; ++level) t[level] = form;
  return t;
}

// The entry of this processor's level.
template <class F>
const F& for_this_cpu(const LevelTable<F>& table) {
  return table[cpu_level()];
}

}  // namespace kresize
