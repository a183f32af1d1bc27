// The coverage walk of the fractional super-sampling engines, one axis.
//
// Window entries (source rows, or columns of the padded accumulation row) are
// numbered from 0. Each destination pixel covers `ratio` entries: possibly a
// partly covered first entry, whole entries, and possibly a partly covered
// last entry that the next pixel shares. Coverages of at most 1e-7 are
// dropped; whole counts take the same tolerance before rounding down.
#pragma once

#include <cmath>
#include <cstdint>

namespace kresize::super {

constexpr double kCoverageEpsilon = 0.0000001;

// The entries of one destination pixel.
struct AreaSpan {
  int64_t leadIndex;   // partly covered first entry, when lead > 0
  double lead;         // its coverage; 0 when the pixel starts with whole entries
  int64_t wholeStart;  // first whole entry
  int64_t whole;       // number of whole entries
  double tail;         // coverage of entry wholeStart + whole; 0 when none
};

class AreaWalk {
 public:
  AreaWalk(double fraction, double ratio) : fraction_(fraction), ratio_(ratio) {}

  AreaSpan next() {
    AreaSpan s{};
    double used;  // coverage taken by the first entry
    if (first_) {
      first_ = false;
      if (fraction_ > kCoverageEpsilon) {
        s.leadIndex = k_;
        s.lead = fraction_;
        ++k_;
        used = fraction_;
      } else {
        used = 0;
      }
    } else {
      const double f = 1 - rem_;
      if (f > kCoverageEpsilon) {
        s.leadIndex = k_;
        s.lead = f;
      }
      ++k_;  // past the shared entry even when its remaining coverage is dropped
      used = f;
    }
    // Truncation is the floor here: the count is never below -1e-7 + 1e-7.
    int64_t w = int64_t(ratio_ - used + kCoverageEpsilon);
    if (w < 0) w = 0;
    rem_ = ratio_ - used - w;
    s.wholeStart = k_;
    s.whole = w;
    k_ += w;
    s.tail = rem_ > kCoverageEpsilon ? rem_ : 0;
    return s;
  }

  // Entries met so far: every entry up to the current one, plus the current
  // one when the last pixel took part of it.
  int64_t entries_met() const { return rem_ > kCoverageEpsilon ? k_ + 1 : k_; }

 private:
  double fraction_;
  double ratio_;
  bool first_ = true;
  int64_t k_ = 0;
  double rem_ = 0;
};

// Window entries that `count` destination pixels take. Counts stay within
// 64 bits for ratios up to 2^31 (the callers refuse larger ones).
inline int64_t area_walk_extent(double fraction, double ratio, int32_t count) {
  AreaWalk walk(fraction, ratio);
  for (int32_t i = 0; i < count; ++i) walk.next();
  return walk.entries_met();
}

}  // namespace kresize::super
