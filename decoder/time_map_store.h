// The map of an input's clock jumps, made once and kept for every later
// decoder of the same file while the file stays the same: all the probes,
// items, prefetches and seeks of a file read it through once.
#pragma once

#include <string>

#include "platform/kernel/kept_records.h"
#include "time_line_record.h"

namespace zarnu {

// The folder of the kept maps in the user's cache folder.
inline constexpr const char* TIME_LINE_FOLDER = "time_lines";
// How long a decoder waits for another one that maps the same file at the
// same time, before it maps the file itself.
inline constexpr int OTHER_MAPPING_WAIT_MS = 10000;

// The key a file's map is kept under: the file's version, and the reach of
// the read that makes it (a map made under another reach is another one).
std::string time_line_key(const kplat::FileVersion& version, const MapReach& reach);

class KeptTimeLine {
 public:
  // For the file at `path` as it is now, mapped within `reach`.
  KeptTimeLine(const std::string& path, const MapReach& reach);
  // The map kept for the file; waits (bounded) for another decoder that
  // maps it now. Without one, this decoder maps it: the claim stays until
  // keep() or the end of this object.
  bool find(TimeLine* line);
  // Keeps the map made, when the file is still the version looked up.
  void keep(const TimeLine& line);

 private:
  std::string path_;
  MapReach reach_;
  TimeLineInput input_;
  kplat::FileVersion version_;
  bool known_ = false;  // the file's version could be read
  kplat::KeptRecords records_;
  kplat::Descriptor claim_;
};

}  // namespace zarnu
