// Book-keeping of what each handle of this process is, so that closing and
// waiting treat events, processes and jobs correctly.
#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel.h"

namespace kplat::detail {

enum class Kind { Unknown, AutoEvent, ManualEvent, Mapping, File, Process, Job };

struct ProcessInfo {
  int pid = 0;
  int resume_socket = -1;  // held child waits for one byte here
  bool reaped = false;
  int exit_code = 0;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<int, Kind> kinds;
  std::unordered_map<int, ProcessInfo> processes;     // by process handle
  std::unordered_map<int, std::vector<int>> jobs;      // job -> member pidfds (own copies)
  std::vector<int> orphan_pids;                        // closed before they were reaped
};

Registry& registry();
void remember(Handle h, Kind kind);
Kind kind_of(Handle h);
// Reaps orphaned children that have ended (call with the registry lock held).
void sweep_orphans_locked(Registry& r);

}  // namespace kplat::detail
