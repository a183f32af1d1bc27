// How a stream's times go on from one packet to the next in an input whose
// clock may restart: the step to each packet is told apart here, and
// time_line.cpp records what it makes of the offsets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "time_math.h"

namespace zarnu {

// A stream's times that step further than this either way from where the
// stream would go on, or back by more than CLOCK_BACK_US from its latest
// packet, jump (as players of these containers take it).
constexpr int64_t CLOCK_JUMP_US = 10000000;
constexpr int64_t CLOCK_BACK_US = 100000;
// A stream whose times come back, within this much of its own sound or
// pictures after a step, to where it was expected before the step had a
// glitch (packets stamped wrong): the times on either side of the stretch
// keep their places. The packets of the unit that carried the step (an Ogg
// page holds about a second of sound under one time) do not count: one
// unit stamped wrong is a glitch however long it is.
constexpr int64_t RETURN_WINDOW_US = 1000000;

// Where a stream was expected on the continuous clock before its latest
// step forward or jump, and its offset then (raw to continuous), while a
// return there would still show the stretch since a glitch.
struct ClockBefore {
  int64_t expected = AV_NOPTS_VALUE;
  int64_t offset = 0;
  int64_t left = 0;  // microseconds of the stream's own packets still in the window
  int64_t unit = -1;  // the byte position of the packet or page that stepped (-1: none known)
  bool open() const { return expected != AV_NOPTS_VALUE && left > 0; }
};

enum class StepKind {
  RunsOn,   // the stream's offset stays
  Returns,  // back to where it was expected before a step: the stretch was a glitch
  Joins,    // onto a clock another stream jumped to already
  Jumps,    // a clock of its own: closed up, it goes on where it was expected
};

struct ClockStep {
  StepKind kind;
  int64_t offset;  // raw to continuous, from this packet on
};

// Whether a packet at `time` goes on from a stream expected at `expected`
// whose latest packet was at `latest` (one clock for all three).
inline bool runs_on(int64_t time, int64_t expected, int64_t latest) {
  const int64_t delta = time_difference(time, expected);
  const int64_t back = time_difference(latest, time);
  return delta != AV_NOPTS_VALUE && std::abs(delta) <= CLOCK_JUMP_US && (back == AV_NOPTS_VALUE || back <= CLOCK_BACK_US);
}

// The step to a packet at raw time `raw` of a stream whose offset is
// `offset`, expected at `expected` after its latest packet at `latest`
// (continuous), with what it was expected at before its latest step and the
// offsets the other streams are on. An offset beyond reach is unknown: the
// packet has no place.
inline ClockStep classify_step(int64_t raw, int64_t offset, int64_t expected, int64_t latest,
                               const ClockBefore& before, const std::vector<int64_t>& others) {
  // A return comes first: a packet back where the stream was expected may
  // also look like a step it could run on with (a glitch a little early).
  if (before.open()) {
    const int64_t off_by = time_difference(time_sum(raw, before.offset), before.expected);
    if (off_by != AV_NOPTS_VALUE && std::abs(off_by) <= CLOCK_BACK_US) return {StepKind::Returns, before.offset};
  }
  if (runs_on(time_sum(raw, offset), expected, latest)) return {StepKind::RunsOn, offset};
  int64_t nearest = AV_NOPTS_VALUE;
  ClockStep step{StepKind::Jumps, time_within_reach(time_difference(expected, raw))};
  for (const int64_t other : others) {
    const int64_t time = time_sum(raw, other);
    if (other == offset || !runs_on(time, expected, latest)) continue;
    const int64_t distance = std::abs(time_difference(time, expected));
    if (nearest == AV_NOPTS_VALUE || distance < nearest) {
      nearest = distance;
      step = {StepKind::Joins, other};
    }
  }
  return step;
}

// The offset of a stream's first packet, at raw time `raw`: that of the
// stream read last (`other_offset`, its latest packet at `other_raw` on the
// raw clock) when the two are on one clock; else it is placed where that
// stream goes on (`other_expected`, continuous). The first stream of all
// starts at its own times.
inline int64_t first_offset(int64_t raw, int64_t other_raw, int64_t other_offset, int64_t other_expected) {
  if (other_raw == AV_NOPTS_VALUE) return 0;
  const int64_t apart = time_difference(raw, other_raw);
  if (apart != AV_NOPTS_VALUE && std::abs(apart) <= CLOCK_JUMP_US) return other_offset;
  const int64_t placed = time_within_reach(time_difference(other_expected, raw));
  return placed == AV_NOPTS_VALUE ? other_offset : placed;
}

}  // namespace zarnu
