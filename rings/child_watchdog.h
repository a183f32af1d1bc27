// How long the controller waits on a child process (zarnu or velto) that is
// alive but makes no progress: no picture or PCM produced, no slot or byte
// consumed, no exit. After that period the child counts as stuck: it is
// killed and the conversion (or preview item) ends with a failure.
#pragma once

#include <cstdint>

namespace kestrova {

constexpr int CHILD_WATCHDOG_MS = 20000;

// The period in force (CHILD_WATCHDOG_MS unless a test shortened it).
int child_watchdog_ms();
// For tests only: a shorter period; 0 restores CHILD_WATCHDOG_MS.
void set_child_watchdog_for_testing(int ms);

// Measures the time since a child last made progress.
class ProgressWatch {
 public:
  ProgressWatch();
  void progress();         // the child did something: the period starts over
  bool expired() const;    // a whole period without progress
  int remaining_ms() const;  // time left of the period, 0 once expired

 private:
  uint64_t last_ms_;
  int period_ms_;
};

}  // namespace kestrova
