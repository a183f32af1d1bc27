// The decoder's control block and the start and end of a child process
// (zarnu, or velto under the same rules). The rings it is handed come from
// ring_mapping.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder_shm.h"
#include "kernel/owned.h"
#include "ring_mapping.h"

namespace kestrova {

constexpr int32_t E_FAIL_RESULT = static_cast<int32_t>(0x80004005u);

struct MappedControlBlock {
  kplat::SharedMemory mapping;
  kplat::MappedView view;
  ControlBlock* block = nullptr;
};
// A zeroed block with its size, the mode, exit_status -1 and the log handle.
bool create_control_block(MappedControlBlock& block, int32_t mode);
void release_control_block(MappedControlBlock& block);

// Logs why the shared memory named by `what` could not be made, from errno
// (set by the creation that failed): a file-size limit below its size, or
// the system's reason.
void log_shared_memory_failure(const char* what);

struct DecoderProcess {
  kplat::Process process;
  kplat::Job job;  // kill-on-close
  kplat::Descriptor log_pipe;  // the reading end of the child's own log, if it has one
  std::string log_name;
  std::string log_partial;     // a line whose end has not come yet
};
// Starts zarnu from the host executable's folder with the block's handle as
// its argument, keeping exactly `inherited` (plus the block) open in the
// child, held until it is joined to a kill-on-close job, then resumed.
// 0 on success, E_FAIL_RESULT when the process cannot be started.
int32_t launch_decoder_process(kplat::Handle block_mapping, int32_t mode, const std::vector<kplat::Handle>& inherited,
                               DecoderProcess& out);
// Kills (through the job) and reaps a decoder process, clearing the handles
// (after copying what is left of its own log). A process that was asked to
// end is first given up to `own_end_ms` to exit by itself, so that its exit
// handlers run (a sanitizer's leak check among them); only one that is not
// done by then is killed. `ask_again`, when given, repeats the ask every few
// milliseconds meanwhile (the child may have undone it).
void close_decoder_process(DecoderProcess& process, int own_end_ms = 0,
                           const std::function<void()>& ask_again = nullptr);

// A child that logs gets a pipe, never the log file itself: the library
// copies each of its lines into the log as a line of its own after
// "`name`: ", so a child can neither forge nor spoil the library's lines.
// Returns the pipe's writing end for the child (the caller closes its copy
// once the child has started), or kNoHandle: the child then logs nowhere.
kplat::Handle open_child_log(DecoderProcess& process, const std::string& name);
// Copies the lines the child has written so far into the log.
void copy_child_log(DecoderProcess& process);

// The exit code of a child whose status was lost and that reported no end.
constexpr int CHILD_EXIT_UNKNOWN = -1;
// How a child ended, whatever its host does with SIGCHLD: false while it
// runs; once it has ended, its exit status when that can be collected, else
// what it reported in `reported` (may be null) before it exited, else
// CHILD_EXIT_UNKNOWN (it died or was killed: a failure).
bool child_exit_code(kplat::Handle process, const ChildEnd* reported, int* code);
// zarnu itself exits with 0 or -1 (255); any other code is a crash, a kill
// or a program that could not be run.
bool decoder_own_exit(int code);
// How a child ended, in words for a log line after its name: "exited with
// code N", or for zarnu and velto (which never exit above 128 themselves)
// the signal that ended it, "was killed by signal 9 (SIGKILL)"; SIGXFSZ
// names the file size limit, code 127 a program that could not be run,
// CHILD_EXIT_UNKNOWN an end without an exit status.
std::string child_end_text(int code);
// Where the encoder reports its end: the first of its rings that holds a
// report (or null when none does).
const ChildEnd* encoder_end_report(const MappedVideoRing& video, const MappedAudioRing& audio);

}  // namespace kestrova
