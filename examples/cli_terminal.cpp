#include "cli_terminal.h"

#include <unistd.h>

#include "cli_interrupt.h"

namespace cli {

namespace {

termios saved{};

void restore_saved() { tcsetattr(STDIN_FILENO, TCSANOW, &saved); }

}  // namespace

RawTerminal::RawTerminal() {
  active_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (!active_) return;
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

}  // namespace cli
