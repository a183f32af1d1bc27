// The continuous timeline of an input whose clock may restart or leap
// (MPEG-TS, MPEG-PS: recordings joined as they are, a damaged clock). A jump
// of the times between two packets of a stream is closed up: the packets
// after it continue where the stream would have gone on, as a player plays
// such a file through. Other inputs keep their times as they are.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zarnu {

// From `pos` on (a packet's byte position in the input), the stream's times
// are moved by `offset` microseconds.
struct TimeShift {
  int64_t pos;
  int64_t offset;
};

// The shifts of one stream, by its id in the container (the same in every
// demuxer of the input), in byte order.
struct StreamShifts {
  int id = 0;
  std::vector<TimeShift> shifts;
  int64_t last_offset = 0;  // of the packet read last, for one without a position
};

// Kept for the later decoders of the same file (time_line_record.cpp): a
// field added here is added there too, with the version raised.
struct TimeLine {
  bool closed_up = false;  // jumps were found: packets read are moved
  std::vector<StreamShifts> streams;
  // Where the continuous timeline ends, from the input's time 0.
  int64_t length = 0;
};

}  // namespace zarnu
