/*
 * Ends a decoder process that keeps a preview from quitting. quit_asked() starts a single watcher
 * thread, which sleeps until loop_left() or the destructor sets left_, or until the grace period
 * runs out; only in the latter case does it search /proc for children to kill. One lock covers the
 * three flags.
 */
#include "cli_quit_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace cli {

namespace {

// Kills this process's children named `name` (from /proc: pid, "(comm)",
// state, parent pid); true when one was killed.
bool kill_children_named(const std::string& name) {
  bool killed = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid_text = entry.path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // The name may itself hold parentheses, so it is taken up to the last one. In "41 (zarnu) S 7"
    // the parent pid 7 starts four characters after the closing parenthesis.
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    if (stat.substr(open + 1, close - open - 1) != name) continue;
    if (std::atol(stat.c_str() + close + 4) != getpid()) continue;
    killed = kill(static_cast<pid_t>(std::atol(pid_text.c_str())), SIGKILL) == 0 || killed;
  }
  return killed;
}

}  // namespace

QuitGuard::~QuitGuard() {
  {
    std::lock_guard guard(lock_);
    left_ = true;
  }
  changed_.notify_all();
  // Once left_ is set, quit_asked() starts no thread, so watcher_ can no longer change while it is
  // tested and joined.
  if (watcher_.joinable()) watcher_.join();
}

void QuitGuard::quit_asked() {
  std::lock_guard guard(lock_);
  if (asked_ || left_) return;
  asked_ = true;
  watcher_ = std::thread([this] { watch(); });
}

void QuitGuard::loop_left() {
  {
    std::lock_guard guard(lock_);
    left_ = true;
  }
  changed_.notify_all();
}

bool QuitGuard::ended_decoder() {
  std::lock_guard guard(lock_);
  return ended_decoder_;
}

void QuitGuard::watch() {
  std::unique_lock guard(lock_);
  if (changed_.wait_for(guard, grace_, [this] { return left_; })) return;
  ended_decoder_ = kill_children_named("zarnu");
}

}  // namespace cli
