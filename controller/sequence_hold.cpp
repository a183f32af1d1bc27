#include "sequence_hold.h"

#include <algorithm>
#include <set>

#include "image_sequence.h"
#include "kernel/kernel.h"

namespace kestrova {

namespace {

// Pictures held from the one shown on; the window moves when the sequence
// has gone through half of it.
constexpr int64_t kHeldPictures = 64;

}  // namespace

void SequenceHold::start(const ImageSequence& sequence) {
  release();
  pattern_ = sequence.name_pattern;
  first_ = sequence.first_number;
  // Numbers past the largest int name no picture.
  count_ = std::min<int64_t>(sequence.picture_count, int64_t{INT32_MAX} + 1 - first_);
  loop_ = sequence.loop != 0;
  if (count_ <= 0) return;
  record_.publish(pattern_, sequence.first_number, count_);
  hold_from(first_);
}

void SequenceHold::show(int64_t number) {
  if (count_ <= 0 || number < first_ || number - first_ >= count_) return;
  if (number < window_start_ || number - window_start_ >= kHeldPictures / 2) hold_from(number);
}

void SequenceHold::release() {
  held_.clear();
  record_.withdraw();
  count_ = 0;
}

void SequenceHold::hold_from(int64_t number) {
  window_start_ = number;
  // The next pictures in the order the sequence reads them: after the last
  // comes the first again when it loops.
  std::set<int64_t> window;
  for (int64_t i = 0; i < std::min(kHeldPictures, count_); ++i) {
    int64_t n = number + i;
    if (n - first_ >= count_) {
      if (!loop_) break;
      n = first_ + (n - first_) % count_;
    }
    window.insert(n);
  }
  std::erase_if(held_, [&](const auto& entry) { return !window.contains(entry.first); });
  char name[PICTURE_NAME_BYTES];
  for (const int64_t n : window)
    if (!held_.contains(n) && format_picture_name(name, pattern_.c_str(), static_cast<int32_t>(n))) {
      kplat::Descriptor lock(kplat::file_lock_shared(name));
      // A picture that is missing or cannot be read is left to the loader.
      if (lock) held_.emplace(n, std::move(lock));
    }
}

}  // namespace kestrova
