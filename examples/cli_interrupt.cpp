/*
 * Turns SIGINT and SIGTERM into a callback on an ordinary thread. With both signals blocked, a
 * watcher thread takes them by sigwait; the first runs the installed action on a detached thread,
 * the next ends the process. State shared between threads is atomic or has its own mutex.
 */
#include "cli_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace cli {

namespace {

std::mutex action_lock;
std::function<void()> action;
std::atomic<int> received{0};
std::atomic<void (*)()> restore_hook{nullptr};
std::mutex note_lock;
std::string note;

sigset_t watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

[[noreturn]] void end_at_once(int signal, bool second) {
  if (auto restore = restore_hook.load()) restore();
  if (second) {
    std::lock_guard guard(note_lock);
    fprintf(stderr, "%skestrova: stopped at once by a second interrupt%s%s\n", isatty(STDERR_FILENO) ? "\r\033[K" : "",
            note.empty() ? "" : "; ", note.c_str());
  }
  // _exit runs no static destructors, which running threads could still depend on.
  _exit(128 + signal);
}

void watch() {
  const sigset_t set = watched();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    // The exchange stores and tests in one step; received is never reset, so a new action does not
    // make a later signal the first.
    if (received.exchange(signal) != 0) end_at_once(signal, true);
    std::function<void()> run;
    {
      std::lock_guard guard(action_lock);
      run = action;
    }
    if (!run) end_at_once(signal, false);
    // Off this thread, so that a second signal is still heard while the
    // action waits for the job to end.
    std::thread(run).detach();
  }
}

}  // namespace

void watch_interrupts() {
  const sigset_t set = watched();
  // New threads inherit this mask, so it must be set before the watcher starts.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watch).detach();
}

void on_interrupt(std::function<void()> new_action) {
  std::lock_guard guard(action_lock);
  action = std::move(new_action);
}

int interrupt_signal() { return received.load(); }

void at_abrupt_exit(void (*restore)()) { restore_hook = restore; }

void abrupt_exit_note(const std::string& text) {
  std::lock_guard guard(note_lock);
  note = text;
}

}  // namespace cli
