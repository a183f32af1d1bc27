// An input made of parts, each with streams and a clock of its own: Ogg
// files joined one after another (a radio recording split into files and
// joined again, a stream that starts a new chain for each song). Each part
// is read by a demuxer of its own over its bytes, and its times are moved so
// that the parts play one after another on one timeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarnu {

struct InputPart {
  int64_t begin_byte = 0, end_byte = 0;  // its bytes in the input
  // Its own time 0 (microseconds on its clock: the earliest start of its
  // picture and sound streams), and where that lies on the timeline (from
  // the input's time 0).
  int64_t start = 0;
  int64_t offset = 0;
  int64_t length = 0;
};

// Which part one side (pictures or sound) reads, and how far its packet
// times are moved (microseconds).
struct PartSide {
  size_t part = 0;
  int64_t shift = 0;
};

struct InputParts {
  std::vector<InputPart> parts;  // empty: the input is read whole
  PartSide video, audio;
  int64_t length = 0;  // of all parts, from the input's time 0
};

// The bytes of each part of the Ogg file `path` (the first from 0): a part
// begins with a page that begins a stream after pages that carried packets
// of the streams before. Empty when the file is no Ogg file or cannot be
// read.
std::vector<InputPart> ogg_parts(const std::string& path);

}  // namespace zarnu
