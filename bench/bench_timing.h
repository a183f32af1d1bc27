// Timing shared by the resize benchmarks: best seconds per call of several
// contenders, measured in interleaved rounds, and the BGRA test picture.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace kbench {

// Source and destination size of one benchmark case.
struct Case {
  int sw, sh, dw, dh;
};

// Calls per round so that one round lasts at least 50 ms.
inline int calls_per_round(const std::function<void()>& run) {
  using clock = std::chrono::steady_clock;
  run();  // warm up
  for (int calls = 1;; calls *= 2) {
    auto t0 = clock::now();
    for (int i = 0; i < calls; ++i) run();
    if (std::chrono::duration<double>(clock::now() - t0).count() > 0.05) return calls;
  }
}

// Best seconds per call of each contender, with the `rounds` rounds of all
// contenders interleaved so that they see the same machine load.
inline std::vector<double> best_seconds(const std::vector<std::function<void()>>& runs,
                                        int rounds) {
  using clock = std::chrono::steady_clock;
  std::vector<int> calls;
  for (const auto& run : runs) calls.push_back(calls_per_round(run));
  std::vector<double> best(runs.size(), 1e30);
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < runs.size(); ++k) {
      auto t0 = clock::now();
      for (int i = 0; i < calls[k]; ++i) runs[k]();
      best[k] = std::min(best[k],
                         std::chrono::duration<double>(clock::now() - t0).count() / calls[k]);
    }
  return best;
}

// A BGRA source picture of the case: horizontal ramps with some noise.
inline std::vector<uint8_t> source_picture(const Case& c) {
  std::vector<uint8_t> src(size_t(c.sw) * c.sh * 4);
  std::mt19937 rng(1);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i / 4 % c.sw) * 3 + (rng() & 15));
  return src;
}

}  // namespace kbench
