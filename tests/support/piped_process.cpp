/*
 * Runs a program with its three standard streams on pipes and gathers what it writes. The
 * constructor forks and executes it; wait_for then polls the output pipes until a condition holds,
 * and finish closes the input and waits for the end of both outputs before collecting the exit
 * status. Output is read only inside these waits, so a program that fills a pipe blocks until one
 * runs.
 */
#include "piped_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

extern char** environ;

namespace kestrova_test {

Process::Process(const std::string& folder, const std::vector<std::string>& argv,
                 const std::vector<std::string>& extra_env) {
  ::signal(SIGPIPE, SIG_IGN);  // a program that ended must not end the test
  // Everything the child needs is made before the fork: only
  // async-signal-safe calls may follow it.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  // DISPLAY is dropped from the inherited environment, so the child has one only if extra_env
  // supplies it.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
  for (const std::string& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  int in[2], out[2], err[2];
  // Close-on-exec removes the child's spare pipe ends; a leftover write end of its own input would
  // keep it from ever seeing end of file. The dup2 copies do not carry the flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    // The program decides about Ctrl-C itself, as under a shell.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // A blocked signal mask survives execve, so it is cleared here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // While the parent held these write ends, reading the outputs would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Process::~Process() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_fd_, err_fd_})
    if (fd >= 0) close(fd);
}

void Process::write(const std::string& text) {
  // With SIGPIPE ignored, writing to an ended program fails with an error; the input is then
  // closed and later writes do nothing.
  if (in_ >= 0 && ::write(in_, text.data(), text.size()) < 0) {
    close(in_);
    in_ = -1;
  }
}

void Process::signal(int number) {
  // A reaped process ID may be reused, so no signal is sent once ended_ is set.
  if (!ended_ && pid_ > 0) kill(pid_, number);
}

void Process::collect(int timeout_ms) {
  // poll skips negative descriptors, so a stream already closed needs no special case.
  pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (poll(p, 2, timeout_ms) <= 0) return;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
    const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(n));
    } else {
      close(p[i].fd);
      (i == 0 ? out_fd_ : err_fd_) = -1;
    }
  }
}

bool Process::reap() {
  if (ended_) return true;
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
  ended_ = true;
  // A death by signal is reported as a shell does: SIGKILL, number 9, gives 137.
  code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool Process::wait_for(const std::function<bool()>& done, std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + scaled(deadline);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (out_fd_ < 0 && err_fd_ < 0) {
      // Both outputs are closed and the child is reaped, so nothing more can arrive and the
      // condition gets its last check.
      if (reap()) return done();
      usleep(10000);
    }
    collect(50);
  }
  return true;
}

int Process::finish(std::chrono::seconds deadline) {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  if (pid_ <= 0) return -1;
  // Reaping comes last, after both streams are read to their end, so no output is lost. A
  // descendant that keeps an output open therefore holds this up until the deadline, which kills
  // the child and gives -1.
  if (!wait_for([this] { return out_fd_ < 0 && err_fd_ < 0 && reap(); }, deadline)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    return -1;
  }
  return code_;
}

int run_program(const std::string& folder, const std::vector<std::string>& argv, std::string* out, std::string* err,
        const std::vector<std::string>& env, std::chrono::seconds deadline) {
  Process process(folder, argv, env);
  const int code = process.finish(deadline);
  if (out) *out = process.out();
  if (err) *err = process.err();
  return code;
}

}  // namespace kestrova_test
