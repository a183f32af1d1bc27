// The forms of a processor-level table that this processor can run: each
// distinct entry once, with the first level that has it.
#pragma once

#include <cstdint>
#include <vector>

#include "resize/cpu_level.h"

namespace kresize_test {

template <class F>
struct LevelForm {
  int32_t level;
  F form;
  const char* name() const {
    static const char* const names[kresize::CPU_LEVEL_COUNT] = {"sse2", "sse3",  "ssse3",
                                                                "sse4.1", "avx", "avx2"};
    return names[level];
  }
};

template <class F>
std::vector<LevelForm<F>> runnable_forms(const kresize::LevelTable<F>& table) {
  std::vector<LevelForm<F>> forms;
  for (int32_t level = 0; level <= kresize::cpu_level(); ++level)
    if (forms.empty() || !(forms.back().form == table[level])) forms.push_back({level, table[level]});
  return forms;
}

}  // namespace kresize_test
