// Media probing: one zarnu run in probe mode per call, which fills a media
// description and writes a thumbnail picture.
#pragma once

#include <cstdint>
#include <string>

#include "host_records.h"
#include "kernel/owned.h"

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
// there is none); `number` above 1 gives the numbered names beside it.
std::string default_thumbnail_path(char drive_letter, int number = 1);

// The default thumbnail name for a probe: the export's own name, or while
// other probes (of this or another host) write that one, the first numbered
// name that no probe writes, however many run at once, so that concurrent
// probes never share a file. `claim` holds the name until it is closed. ""
// (logged: no thumbnail is written) when no name can be claimed. The probe's
// description names the file it wrote (thumbnail_path).
std::string claim_default_thumbnail(char drive_letter, kplat::Descriptor& claim);

// Tests shorten the deadline to exercise a stuck probe.
void set_probe_deadline_ms(int32_t deadline_ms);

}  // namespace kestrova
