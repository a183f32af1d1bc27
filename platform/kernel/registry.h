// Book-keeping of what each handle of this process is, so that closing and
// waiting treat events, processes and jobs correctly.
#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel.h"

namespace kplat::detail {

// OwnLock: a file descriptor holding a lock that marks this process's own use
// of the file (file_lock_shared, file_lock_exclusive).
enum class Kind { Unknown, AutoEvent, ManualEvent, Mapping, File, OwnLock, Process, Job };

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
// Takes `operation` (LOCK_SH or LOCK_EX) on the file `h` without waiting and
// remembers `h` as an OwnLock, under the registry lock: a fork meets the
// descriptor either unlocked or known as a lock. False (errno from flock)
// when it is not taken.
bool take_own_lock(Handle h, int operation);
// The same for an exclusive lock of the open file (not of the process) on
// the one byte at `offset`, which other opens of the file can test and wait
// for by byte; errno from fcntl when it is not taken.
bool take_own_range_lock(Handle h, int64_t offset);
// In a forked child (registry lock held): closes the copies of the parent's
// OwnLock descriptors. A lock lives as long as any descriptor of its open
// file, so the child would otherwise hold the parent's marks for as long as
// it lives.
void drop_parent_locks_locked(Registry& r);

}  // namespace kplat::detail
