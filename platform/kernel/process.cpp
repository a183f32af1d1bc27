// Child processes. Every spawn runs on one long-lived thread of this layer:
// the parent-death signal of a child follows the thread that forked it, and a
// host thread may end long before the child should.
//
// A host may fork after using the layer (a pre-forking server): its child
// has none of the parent's threads. The spawning thread is then made anew by
// the child's first spawn, and the locks a spawn takes are held across every
// fork, so that the child finds them free rather than held for ever by a
// thread it does not have.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "registry.h"

namespace kplat {
namespace {

using detail::Kind;

class Spawner;

std::mutex g_spawner_lock;      // guards g_spawner
Spawner* g_spawner = nullptr;   // this process's spawner, made on its first spawn

class Spawner {
 public:
  static Spawner& instance() {
    std::lock_guard g(g_spawner_lock);
    // Never destroyed: its thread must outlive every child.
    if (!g_spawner) g_spawner = new Spawner;
    return *g_spawner;
  }
  Handle run(const SpawnRequest& request) {
    std::packaged_task<Handle()> task([&request] { return spawn_here(request); });
    auto result = task.get_future();
    {
      std::lock_guard g(lock_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  Spawner() { std::thread([this] { loop(); }).detach(); }
  void loop() {
    for (;;) {
      std::packaged_task<Handle()> task;
      {
        std::unique_lock g(lock_);
        // Between spawns, reap children whose handles were closed while
        // they still ran, so none is left as a zombie.
        while (!wake_.wait_for(g, std::chrono::milliseconds(200), [this] { return !queue_.empty(); })) {
          auto& r = detail::registry();
          std::lock_guard rg(r.lock);
          detail::sweep_orphans_locked(r);
        }
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  static Handle spawn_here(const SpawnRequest& request);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Handle()>> queue_;

  friend void hold_spawn_locks();
  friend void release_spawn_locks();
  friend void forget_parent_spawner();
};

// Fork handlers: the locks in the order a spawn nests them.
void hold_spawn_locks() {
  g_spawner_lock.lock();
  if (g_spawner) g_spawner->lock_.lock();
  detail::registry().lock.lock();
}

void release_spawn_locks() {
  detail::registry().lock.unlock();
  if (g_spawner) g_spawner->lock_.unlock();
  g_spawner_lock.unlock();
}

// In the child: the parent's spawner has no thread here. It is left as it
// is (its queue may hold requests of threads the child does not have); the
// child's first spawn makes its own. The parent's marks on the files its
// jobs read or its probes claim are the parent's: the child lets go of its
// copies. No allocation: this runs before every spawned program starts too.
void forget_parent_spawner() {
  detail::drop_parent_locks_locked(detail::registry());
  release_spawn_locks();
  g_spawner = nullptr;
}

[[maybe_unused]] const int g_fork_handlers = pthread_atfork(hold_spawn_locks, release_spawn_locks, forget_parent_spawner);

// Runs in the forked child: only async-signal-safe calls.
[[noreturn]] void child_main(const SpawnRequest& request, char* const* argv, pid_t parent, int hold) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // Close everything not explicitly kept (and not the hold socket or the
  // program's file, both closed by the exec) before waiting: a held child
  // must not keep other children's sockets alive.
  int open_fds[67];
  int n = 0;
  for (Handle h : request.keep) {
    if (h >= 3 && n < 64) open_fds[n++] = h;
  }
  if (hold >= 3) open_fds[n++] = hold;
  const int program = request.program_file;
  if (program >= 3) open_fds[n++] = program;
  for (int i = 1; i < n; ++i) {  // insertion sort: no allocation after fork
    for (int j = i; j > 0 && open_fds[j - 1] > open_fds[j]; --j) {
      int t = open_fds[j];
      open_fds[j] = open_fds[j - 1];
      open_fds[j - 1] = t;
    }
  }
  unsigned next = 3;
  for (int i = 0; i <= n; ++i) {
    unsigned upto = i < n ? static_cast<unsigned>(open_fds[i]) : ~0u;
    if (upto > next && syscall(SYS_close_range, next, upto - 1, 0) != 0) {
      for (unsigned fd = next; fd < upto && fd < 65536; ++fd) ::close(static_cast<int>(fd));
    }
    if (i < n) next = static_cast<unsigned>(open_fds[i]) + 1;
  }
  for (int i = 0; i < n; ++i)
    fcntl(open_fds[i], F_SETFD, open_fds[i] == hold || open_fds[i] == program ? FD_CLOEXEC : 0);
  // A child gets no standard streams of the host: its diagnostics must not
  // reach the host's terminal, and it must not read the host's input.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; ++fd)
      if (fd != hold) dup2(null_fd, fd);
    if (null_fd > 2) ::close(null_fd);
    else fcntl(null_fd, F_SETFD, 0);
  }
  // Its own process group and no inherited signal mask: a Ctrl-C at the
  // host's terminal goes to the host, which decides how its children end.
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) _exit(127);
  if (request.above_normal_priority) setpriority(PRIO_PROCESS, 0, -1);  // needs privilege; ignored otherwise
  if (hold >= 0) {
    char go = 0;
    ssize_t n;
    do {
      n = read(hold, &go, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) _exit(127);  // released without resume: the handle was closed
  }
  if (program < 3) {
    execv(request.program.c_str(), argv);
    _exit(127);
  }
  // The very file that was judged. A script's interpreter opens it again
  // by its descriptor's name, which must then stay open across the exec.
  execveat(program, "", argv, environ, AT_EMPTY_PATH);
  if (errno == ENOENT && fcntl(program, F_SETFD, 0) == 0) execveat(program, "", argv, environ, AT_EMPTY_PATH);
  _exit(127);
}

Handle Spawner::spawn_here(const SpawnRequest& request) {
  if (request.program.empty()) return kNoHandle;
  // A kernel too old to check a descriptor's file (EINVAL, ENOSYS) leaves
  // it to the exec, which fails in the child with 127.
  const bool runnable = request.program_file >= 3
                            ? faccessat(request.program_file, "", X_OK, AT_EMPTY_PATH) == 0 || errno == EINVAL ||
                                  errno == ENOSYS
                            : access(request.program.c_str(), X_OK) == 0;
  if (!runnable) return kNoHandle;
  std::vector<char*> argv;
  for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int hold[2] = {-1, -1};
  if (request.suspended && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hold) != 0) return kNoHandle;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) child_main(request, argv.data(), parent, hold[1]);
  if (hold[1] >= 0) ::close(hold[1]);
  if (pid < 0) {
    if (hold[0] >= 0) ::close(hold[0]);
    return kNoHandle;
  }
  Handle h = adopt_descriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (h == kNoHandle) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (hold[0] >= 0) ::close(hold[0]);
    return kNoHandle;
  }
  auto& r = detail::registry();
  std::lock_guard g(r.lock);
  r.kinds[h] = Kind::Process;
  detail::ProcessInfo info;
  info.pid = pid;
  info.resume_socket = hold[0];
  r.processes[h] = info;
  return h;
}

}  // namespace

Handle process_spawn(const SpawnRequest& request) { return Spawner::instance().run(request); }

bool process_resume(Handle process) {
  auto& r = detail::registry();
  int socket_fd;
  {
    std::lock_guard g(r.lock);
    auto it = r.processes.find(process);
    if (it == r.processes.end()) return false;
    socket_fd = it->second.resume_socket;
    it->second.resume_socket = -1;
  }
  if (socket_fd < 0) return true;  // never held, or already resumed
  char go = 1;
  bool ok = send(socket_fd, &go, 1, MSG_NOSIGNAL) == 1;
  ::close(socket_fd);
  return ok;
}

bool process_exit_code(Handle process, int* code) {
  auto& r = detail::registry();
  std::lock_guard g(r.lock);
  auto it = r.processes.find(process);
  if (it == r.processes.end()) return false;
  auto& info = it->second;
  if (!info.reaped) {
    siginfo_t si{};
    if (waitid(P_PID, info.pid, &si, WEXITED | WNOHANG) != 0 || si.si_pid == 0) return false;
    info.reaped = true;
    info.exit_code = si.si_code == CLD_EXITED ? si.si_status : 128 + si.si_status;
  }
  if (code) *code = info.exit_code;
  return true;
}

bool process_terminate(Handle process) {
  if (detail::kind_of(process) != Kind::Process) return false;
  return syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0) == 0 || errno == ESRCH;
}

int process_id(Handle process) {
  auto& r = detail::registry();
  std::lock_guard g(r.lock);
  auto it = r.processes.find(process);
  return it == r.processes.end() ? 0 : it->second.pid;
}

int current_process_id() { return getpid(); }

Handle job_create() {
  // A job needs no kernel object of its own; a descriptor keeps the handle
  // unique and closable like every other handle.
  Handle h = adopt_descriptor(eventfd(0, EFD_CLOEXEC));
  if (h == kNoHandle) return kNoHandle;
  auto& r = detail::registry();
  std::lock_guard g(r.lock);
  r.kinds[h] = Kind::Job;
  r.jobs[h];
  return h;
}

bool job_assign(Handle job, Handle process) {
  if (detail::kind_of(process) != Kind::Process) return false;
  int copy = fcntl(process, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return false;
  auto& r = detail::registry();
  std::lock_guard g(r.lock);
  auto it = r.jobs.find(job);
  if (it == r.jobs.end()) {
    ::close(copy);
    return false;
  }
  it->second.push_back(copy);
  return true;
}

}  // namespace kplat
