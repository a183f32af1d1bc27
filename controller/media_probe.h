// Media probing: one zarnu run in probe mode per call, which fills a media
// description and writes a thumbnail picture.
#pragma once

#include <cstdint>
#include <string>

#include "host_records.h"

namespace kestrova {

constexpr int64_t THUMBNAIL_TIME_US = 3000000;
// A probe that has not ended by then is killed and fails.
constexpr int32_t PROBE_DEADLINE_MS = 60000;

struct ProbeRequest {
  std::string input_path;      // narrow path handed to zarnu
  std::string thumbnail_path;  // where zarnu writes the thumbnail
  int32_t disable_video = 0;
  int64_t start_time = 0;      // thumbnail position, us
  bool lenient = false;        // success also when the run failed but found video or audio
};

// Runs the probe; on success copies the description into probe_result.
// 0, -1 (the probe failed, the block could not be made, a path does not fit
// the block, or the deadline passed) or E_FAIL_RESULT (zarnu cannot be
// started).
int32_t run_media_probe(const ProbeRequest& request);

// Default thumbnail file of each export, in the per-user cache folder ("" when
// there is none).
std::string default_thumbnail_path(char drive_letter);

// Tests shorten the deadline to exercise a stuck probe.
void set_probe_deadline_ms(int32_t deadline_ms);

}  // namespace kestrova
