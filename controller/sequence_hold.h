// The pictures a running sequence is still to read are kept from the
// library's writers: its record names them all (sequence_records.h), and a
// window of them from the picture shown on is held like an item's file
// (input_files.h), so that another name of one of those files is refused
// too. The window moves with the sequence: however long it is, it holds few
// descriptors.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host_records.h"
#include "kernel/owned.h"
#include "sequence_records.h"

namespace kestrova {

class SequenceHold {
 public:
  // From the set-up on; the sequence's pattern is absolute and valid.
  void start(const ImageSequence& sequence);
  // The picture shown now; the window moves on with it.
  void show(int64_t number);
  // The sequence reads no more.
  void release();

 private:
  void hold_from(int64_t number);

  std::string pattern_;
  int64_t first_ = 0;
  int64_t count_ = 0;
  bool loop_ = false;
  int64_t window_start_ = 0;
  std::map<int64_t, kplat::Descriptor> held_;
  SequenceRecord record_;
};

}  // namespace kestrova
