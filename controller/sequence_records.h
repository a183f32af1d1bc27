// The picture sequences that run, in this and the user's other processes:
// each keeps a small record of its pictures' names in the per-user cache
// folder while it runs, so that no thumbnail, snapshot or output of the
// library replaces one of them, however many there are. A record is locked
// by its sequence; one whose lock has gone (its process ended without
// removing it) is ignored and removed.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/owned.h"

namespace kestrova {

class SequenceRecord {
 public:
  SequenceRecord() = default;
  ~SequenceRecord() { withdraw(); }
  SequenceRecord(const SequenceRecord&) = delete;
  SequenceRecord& operator=(const SequenceRecord&) = delete;

  // Publishes the pictures `first` to `first + count - 1` of the absolute,
  // valid name `pattern`; false (logged) when the record cannot be made.
  bool publish(const std::string& pattern, int32_t first, int64_t count);
  // Removes the record; nothing when none is published.
  void withdraw();

 private:
  std::string path_;
  kplat::Descriptor lock_;
};

// Whether `path` (relative to the working folder, or absolute) names a
// picture that a running sequence of this or another process is to read.
bool running_sequence_reads(const std::string& path);

}  // namespace kestrova
