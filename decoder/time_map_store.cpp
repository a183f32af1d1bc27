/*
 * Finds the kept map of a file or claims the making of it, then stores the map made. A caller runs
 * find() first and, when it fails, maps the file and calls keep(), which also gives up the claim.
 */
#include "time_map_store.h"

#include <utility>


namespace zarnu {

std::string time_line_key(const kplat::FileVersion& v, const MapReach& reach) {
  return "time line of " + std::to_string(v.device) + ":" + std::to_string(v.inode) + " " + std::to_string(v.size) +
         " bytes modified " + std::to_string(v.modified_s) + "." + std::to_string(v.modified_ns) + " read within " +
         std::to_string(reach.bytes) + " bytes and " + std::to_string(reach.ms) + " ms";
}

KeptTimeLine::KeptTimeLine(const std::string& path, const MapReach& reach)
    : path_(path), reach_(reach), records_(TIME_LINE_FOLDER) {
  known_ = kplat::file_version(path_, &version_);
  input_.file_size = version_.size;
}

bool KeptTimeLine::find(TimeLine* line) {
  if (!known_ || !records_.usable()) return false;
  const std::string key = time_line_key(version_, reach_);
  // The caller's line is written only once a record has passed its checks; a damaged one counts as
  // none.
  auto kept = [&] {
    const std::optional<std::string> bytes = records_.find(key);
    std::optional<TimeLine> found = bytes ? time_line_from_bytes(*bytes, input_) : std::nullopt;
    if (found) *line = std::move(*found);
    return found.has_value();
  };
  if (kept()) return true;
  claim_ = records_.claim(key, OTHER_MAPPING_WAIT_MS);
  // Another decoder may have kept it while this one waited for the claim.
  return kept();
}

void KeptTimeLine::keep(const TimeLine& line) {
  kplat::FileVersion now;
  // A file changed while it was read has a map of neither version.
  if (known_ && records_.usable() && kplat::file_version(path_, &now) && now == version_)
    records_.keep(time_line_key(version_, reach_), time_line_bytes(line, input_));
  // Released after the record is stored, so that a decoder waiting for the claim finds it on its
  // second look; released as well when nothing was stored.
  claim_.reset();
}

}  // namespace zarnu
