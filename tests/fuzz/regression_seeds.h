// Inputs that once broke the probe or a conversion: each runs at the start
// of every fuzz pass. A seed names its damaged file through the driver's
// list of seed media and the mutator, so both keep their order.
#pragma once

#include <cstdint>
#include <vector>

struct RegressionSeed {
  uint64_t seed;
  const char* found;  // what went wrong before the fix
};

inline const std::vector<RegressionSeed> kRegressionSeeds = {
};
