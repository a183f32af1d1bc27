// The picture sequences that run, in this and the user's other processes:
// each keeps a small record of its pictures' names in the per-user cache
// folder while it runs, so that no thumbnail, snapshot or output of the
// library replaces one of them, however many there are. A record is locked
// by its sequence; one whose lock has gone (its process ended without
// removing it) is ignored and removed. A record is read only as a publisher
// writes it: any other file in the folder, of any size or kind, names no
// picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/owned.h"

namespace kestrova {

// The longest text a record keeps of the pictures' folder resolved (through
// links), its NUL included; a longer one is not recorded.
constexpr size_t SEQUENCE_RECORD_RESOLVED_MAX = 4096;

// The records' folder in the per-user cache folder (made when `make`); ""
// when there is none.
std::string sequence_records_folder(bool make);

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
