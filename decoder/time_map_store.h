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

// The key a file's map is kept under: the file's version.
std::string time_line_key(const kplat::FileVersion& version);

class KeptTimeLine {
 public:
  // For the file at `path` as it is now, with the streams and time 0 of
  // `input` (its size is taken from the file).
  KeptTimeLine(const std::string& path, TimeLineInput input);
  // The map kept for the file; waits (bounded) for another decoder that
  // maps it now. Without one, this decoder maps it: the claim stays until
  // keep() or the end of this object.
  bool find(TimeLine* line);
  // Keeps the map made, when the file is still the version looked up.
  void keep(const TimeLine& line);

 private:
  std::string path_;
  TimeLineInput input_;
  kplat::FileVersion version_;
  bool known_ = false;  // the file's version could be read
  kplat::KeptRecords records_;
  kplat::Descriptor claim_;
};

}  // namespace zarnu
