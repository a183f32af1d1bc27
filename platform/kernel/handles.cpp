/*
 * Keeps the process-wide registry of what each handle is, and closes handles in the way their kind
 * needs. One mutex guards the registry, and the functions ending in _locked expect the caller to
 * hold it. Handles that carry this process's own locks are recorded together with the lock, so
 * that drop_parent_locks_locked can find them all.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "registry.h"

namespace kplat {
namespace detail {

Registry& registry() {
  static Registry* r = new Registry;  // lives until exit, used from any thread
  return *r;
}

void remember(Handle h, Kind kind) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  r.kinds[h] = kind;
}

Kind kind_of(Handle h) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  auto it = r.kinds.find(h);
  return it == r.kinds.end() ? Kind::Unknown : it->second;
}

void sweep_orphans_locked(Registry& r) {
  for (size_t i = 0; i < r.orphan_pids.size();) {
    // 0 means still running. An ended child and a pid that can no longer be waited for both leave
    // the list; the last pid takes the free place and is tested next, so i stays.
    if (waitpid(r.orphan_pids[i], nullptr, WNOHANG) != 0) {
      r.orphan_pids[i] = r.orphan_pids.back();
      r.orphan_pids.pop_back();
    } else {
      ++i;
    }
  }
}

// Locking and recording happen under one mutex, so no holder of it meets a locked handle that is
// not recorded.
bool take_own_lock(Handle h, int operation) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  if (flock(h, operation | LOCK_NB) != 0) return false;
  r.kinds[h] = Kind::OwnLock;
  return true;
}

bool take_own_range_lock(Handle h, int64_t offset) {
  auto& r = registry();
  std::lock_guard g(r.lock);
  // The braces also zero l_pid, which F_OFD_SETLK requires.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  if (fcntl(h, F_OFD_SETLK, &range) != 0) return false;
  r.kinds[h] = Kind::OwnLock;
  return true;
}

void drop_parent_locks_locked(Registry& r) {
  // No allocation: this runs before every spawned program starts too.
  for (auto& [h, kind] : r.kinds) {
    if (kind != Kind::OwnLock) continue;
    ::close(h);
    // Marked instead of erased, which would free memory and disturb the loop.
    kind = Kind::Unknown;
  }
}

}  // namespace detail

Handle adopt_descriptor(int fd) {
  if (fd < 0) return kNoHandle;
  if (fd >= 3) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
  }
  // The functions here refuse handles below 3, so a descriptor that landed on a standard stream's
  // number is moved up.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved < 0 ? kNoHandle : moved;
}

void close_handle(Handle h) {
  if (h < 3) return;
  using namespace detail;
  auto& r = registry();
  std::vector<int> job_members;
  {
    std::lock_guard g(r.lock);
    auto kit = r.kinds.find(h);
    Kind kind = kit == r.kinds.end() ? Kind::Unknown : kit->second;
    if (kit != r.kinds.end()) r.kinds.erase(kit);
    if (kind == Kind::OwnLock) {
      // Closed under the lock: a fork never meets it forgotten but open.
      ::close(h);
      return;
    }
    if (kind == Kind::Process) {
      auto& info = r.processes[h];
      if (info.resume_socket >= 0) ::close(info.resume_socket);  // a held child exits
      // A child that still runs is left to a later sweep, so it does not stay a zombie.
      if (!info.reaped && waitpid(info.pid, nullptr, WNOHANG) == 0) r.orphan_pids.push_back(info.pid);
      r.processes.erase(h);
    } else if (kind == Kind::Job) {
      job_members = std::move(r.jobs[h]);
      r.jobs.erase(h);
    }
    sweep_orphans_locked(r);
  }
  // Done without the mutex, since each member may take up to a second to end.
  for (int pidfd : job_members) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    pollfd ended{pidfd, POLLIN, 0};
    poll(&ended, 1, 1000);  // a killed child ends at once; reap it below
    ::close(pidfd);
  }
  ::close(h);
  if (!job_members.empty()) {
    std::lock_guard g(r.lock);
    sweep_orphans_locked(r);
  }
}

}  // namespace kplat
