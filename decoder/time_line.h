// The continuous timeline of an input whose clock may restart or leap
// (MPEG-TS, MPEG-PS, Ogg: recordings joined as they are, a damaged clock).
// A jump of a stream's times is closed up: the packets after it continue
// where the stream would have gone on, as a player plays such a file
// through. Other inputs keep their times as they are.
//
// Two clocks meet here: the raw one, the times as the file gives them, and
// the continuous one, raw plus the offset in force at a packet's byte
// position. Before the first jump the two are the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace zarnu {

// From the packet at byte `pos` on, a stream's continuous times are its raw
// ones plus `offset` microseconds.
struct TimeShift {
  int64_t pos;
  int64_t offset;
};

// The shifts of one stream, by its id in the container (the same in every
// demuxer of the input), in byte order; plain data, kept across processes.
struct StreamShifts {
  int id = 0;
  std::vector<TimeShift> shifts;
  // The byte position of the stream's latest packet mapped: its packets up
  // to there have their offsets (all of them when the map is whole).
  int64_t mapped_to = -1;
  // The earliest time the stream shows, on the continuous clock
  // (AV_NOPTS_VALUE: none mapped yet).
  int64_t continuous_start = AV_NOPTS_VALUE;
};

// The map of an input's jumps: what a read of its packets found. Plain data,
// kept for the later decoders of the same file (time_line_record.cpp): a
// field added here is added there too, with the version raised.
struct TimeLine {
  std::vector<StreamShifts> streams;  // every sound and picture stream met
  bool closed_up = false;             // some stream's times are moved
  // Where the latest stream mapped ends, on the continuous clock
  // (AV_NOPTS_VALUE: nothing timed mapped).
  int64_t continuous_end = AV_NOPTS_VALUE;
  // How far the map reaches: the bytes read, and whether that is the whole
  // input. Past a map that is not whole, packets are mapped as they are
  // read.
  int64_t mapped_bytes = 0;
  bool whole = false;
};

// How far the read made before anything is decoded goes: bytes, and
// milliseconds of reading (the controller gives a probe a minute). Either
// can be set in the environment (a test's small fixture, a slow disk).
struct MapReach {
  int64_t bytes;
  int64_t ms;
};
MapReach map_reach_from_environment();

// The read that makes the map and carries it on past its reach
// (time_line.cpp).
class JumpMapper;

}  // namespace zarnu
