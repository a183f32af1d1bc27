/*
 * Switches a terminal on standard input to single-key mode and runs a thread that turns its bytes
 * into key messages for a window. The thread waits at most 100 ms per byte, so it soon notices a
 * stop request. The saved settings are one shared copy, so raw terminals must not overlap.
 */
#include "cli_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli_interrupt.h"

namespace cli {

namespace {

termios saved{};

void restore_saved() { tcsetattr(STDIN_FILENO, TCSANOW, &saved); }

}  // namespace

RawTerminal::RawTerminal() {
  active_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (!active_) return;
  // Registered before the switch to raw, so the terminal is not raw without a restorer in place.
  at_abrupt_exit(restore_saved);
  termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;  // one key at a time; the reader polls before it reads
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

RawTerminal::~RawTerminal() {
  if (!active_) return;
  restore_saved();
  at_abrupt_exit(nullptr);
}

TerminalKeys::TerminalKeys(kplat::Window window, std::function<void(unsigned char)> seen)
    : window_(window), seen_(std::move(seen)) {
  thread_ = std::thread([this] { run(); });
}

TerminalKeys::~TerminalKeys() {
  stop_ = true;
  // The thread uses the members, which are destroyed right after this body.
  thread_.join();
}

// False when nothing came within 100 ms; notes the end of the input.
bool TerminalKeys::read_byte(unsigned char* c) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 100) != 1) return false;
  const ssize_t n = read(STDIN_FILENO, c, 1);
  // Zero bytes means end of input; EINTR and EAGAIN just lead to another try.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) ended_ = true;
  return n == 1;
}

void TerminalKeys::run() {
  while (!stop_.load() && !ended_) {
    unsigned char c;
    if (!read_byte(&c)) continue;
    if (c == 27) {  // an arrow key's sequence, or escape alone
      unsigned char a = 0, b = 0;
      // Up arrives as 27 '[' 'A'; a lone 27 times out here and is posted as a character.
      if (read_byte(&a) && (a == '[' || a == 'O') && read_byte(&b)) {
        const kplat::WParam k = b == 'A'   ? kplat::kKeyUp
                                : b == 'B' ? kplat::kKeyDown
                                : b == 'C' ? kplat::kKeyRight
                                : b == 'D' ? kplat::kKeyLeft
                                : b == 'H' ? kplat::kKeyHome
                                           : 0;
        if (k) kplat::post_message(window_, kplat::kMsgKeyDown, k, 0);
        continue;
      }
    }
    kplat::post_message(window_, kplat::kMsgChar, c, 0);
    if (seen_) seen_(c);
  }
}

}  // namespace cli
