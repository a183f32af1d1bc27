// What a source file holds and when, read with FFmpeg from its start: the
// frame number of each picture and the onsets of its beeps, timed from the
// input's time 0 (the earliest start of its best picture and sound streams).
// Where the clock of an MPEG-TS or MPEG-PS restarts or leaps, the times go
// on as a player plays the file through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace conversion_test {

struct SourcePicture {
  int64_t time_us;
  int number;  // -1 when unreadable
};

struct SourceTimeline {
  bool opened = false;
  std::vector<SourcePicture> pictures;  // in time order
  std::vector<double> beeps;            // seconds
};

SourceTimeline read_source_timeline(const std::string& path);

// The number of the picture shown at `time_us`: the latest one at or before
// it, the first one before the first; -1 without pictures.
int picture_at(const SourceTimeline& timeline, int64_t time_us);

// Onsets (seconds from the first sample) of the beeps in 16-bit interleaved
// sound: a loud sample (channel 0) after at least 0.3 s of quiet, so a beep
// at the very start is not timed.
std::vector<double> beep_onsets(const int16_t* samples, int64_t frames, int channels, int rate);

}  // namespace conversion_test
