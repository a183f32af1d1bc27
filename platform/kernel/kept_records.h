// Small records that the programs keep for later runs of themselves (what
// took long to learn about a file, kept while the file stays the same), in a
// folder of the user's own cache folder. A record is a key and a blob. It is
// written whole under a new name and then renamed into place, so a writer
// that dies leaves no part of one; it is read checked, so a record that is
// damaged, cut short, too large, not the user's own, not a regular file or
// kept for another key counts as none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel.h"
#include "owned.h"

namespace kplat {

// What tells one version of a file from another: the file (device, inode)
// and what a write or a replacement changes (size, modification time to the
// nanosecond).
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_s = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileVersion&) const = default;
};
// The version of the file at `path` (links followed); false when it cannot
// be read or is no regular file.
KPLAT_API bool file_version(const std::string& path, FileVersion* version);

struct KeptRecordLimits {
  uint64_t largest_record = uint64_t{64} << 20;  // bytes; larger ones are neither read nor written
  int most_records = 256;                        // the oldest go when a record is written past this
};

class KPLAT_API KeptRecords {
 public:
  // The records in the folder `name` of cache_folder(), made (only the
  // user may enter it) when missing. Without a cache folder, or when the
  // folder is not the user's own, nothing is found and nothing is kept.
  explicit KeptRecords(const std::string& name, KeptRecordLimits limits = {});
  bool usable() const { return folder_; }

  // The blob kept under `key`; nothing when there is none that checks out.
  // A record found counts as used now for the pruning.
  std::optional<std::string> find(std::string_view key) const;
  // Keeps `blob` under `key`, in place of any record of it; then removes
  // the records used longest ago past the limit, and writers' files that
  // were left behind. False when it could not be written.
  bool keep(std::string_view key, std::string_view blob) const;

  // A claim on making the blob of `key`: while one process holds it,
  // another that asks waits up to `wait_ms` for it (and then finds the
  // record the first one kept). Empty when it was not had within the wait.
  // Held until the returned handle closes (also when the process ends).
  Descriptor claim(std::string_view key, int wait_ms) const;

  // The record file's name for `key` in the folder (for checks).
  static std::string file_name(std::string_view key);
  const std::string& folder() const { return path_; }

 private:
  void prune() const;

  KeptRecordLimits limits_;
  std::string path_;
  Descriptor folder_;
};

}  // namespace kplat
