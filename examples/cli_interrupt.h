// Ctrl-C and SIGTERM: the host decides how a job ends. Until a command
// installs an action the process ends at once (exit 128 + signal); a second
// signal always ends it at once.
#pragma once

#include <functional>
#include <string>

namespace cli {

// Blocks SIGINT and SIGTERM in every thread and watches for them on a
// thread of its own. Call first thing in main, before any thread exists.
void watch_interrupts();
// What the first signal does; an empty action restores ending at once.
void on_interrupt(std::function<void()> action);
// 0, or the signal that arrived.
int interrupt_signal();
// Run before the process ends at once (restores the terminal).
void at_abrupt_exit(void (*restore)());
// What a second signal leaves behind, said when it ends the process at once
// ("" says only that it stopped at once).
void abrupt_exit_note(const std::string& note);

}  // namespace cli
