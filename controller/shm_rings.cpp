/*
 * Makes the shared control block for a decoder process, runs the process inside a job, copies its
 * log text into the library's log and works out how it ended. DecoderProcess carries the state
 * between calls, and closing it empties the process, job and log pipe together. Launching closes
 * the same DecoderProcess first, so a log pipe opened in it earlier is dropped. An exit status has
 * to be asked for before closing, which clears the process handle.
 */
#include "shm_rings.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "log.h"
#include "program_lookup.h"

namespace kestrova {

bool create_control_block(MappedControlBlock& out, int32_t mode) {
  release_control_block(out);
  out.mapping = kplat::make_shared_memory(CONTROL_BLOCK_SIZE);
  if (out.mapping) out.view = kplat::MappedView(out.mapping, 0, CONTROL_BLOCK_SIZE);
  if (!out.view) {
    // Logged before the release, because the reason comes from errno, which unmapping or closing
    // could overwrite.
    log_shared_memory_failure("decoder control block");
    release_control_block(out);
    return false;
  }
  memset(out.view.data(), 0, CONTROL_BLOCK_SIZE);
  out.block = out.view.as<ControlBlock>();
  out.block->block_size = CONTROL_BLOCK_SIZE;
  out.block->mode = mode;
  out.block->exit_status = -1;
  out.block->log_file_handle = kplat::kNoHandle;  // the decoder logs to its standard error only
  return true;
}

void log_shared_memory_failure(const char* what) {
  if (errno == EFBIG)
    log_write(3, "Cannot create the %s: the file size limit of %llu bytes is too small\n", what,
              static_cast<unsigned long long>(kplat::file_size_limit()));
  else
    log_write(3, "Cannot create the %s: %s\n", what, strerror(errno));
}

void release_control_block(MappedControlBlock& block) {
  // The view goes before the mapping it was made from; the assignment then also nulls `block`,
  // which pointed into that view.
  block.view.reset();
  block = MappedControlBlock{};
}

int32_t launch_decoder_process(kplat::Handle block_mapping, int32_t mode, const std::vector<kplat::Handle>& inherited,
                               DecoderProcess& out) {
  close_decoder_process(out);
  const FoundProgram zarnu = find_program("zarnu");
  if (zarnu.path.empty()) return E_FAIL_RESULT;  // logged with the folders tried
  kplat::SpawnRequest request;
  request.program = zarnu.path;
  request.program_file = zarnu.file;
  const std::string folder = kplat::executable_folder();
  request.argv = {request.program, std::to_string(static_cast<uint32_t>(block_mapping))};
  request.keep = inherited;
  request.keep.push_back(block_mapping);
  request.cwd = folder;
  request.suspended = true;
  request.above_normal_priority = mode == MODE_FEED;
  out.process = kplat::spawn_process(request);
  if (!out.process) return E_FAIL_RESULT;
  out.job = kplat::make_job();
  // The child joins the job while still suspended, so it cannot start anything before it belongs
  // there. A failed step skips the later ones.
  if (!out.job || !kplat::job_assign(out.job, out.process) || !kplat::process_resume(out.process)) {
    close_decoder_process(out);
    return E_FAIL_RESULT;
  }
  return 0;
}

void close_decoder_process(DecoderProcess& process, int own_end_ms, const std::function<void()>& ask_again) {
  constexpr int kAskAgainMs = 20;
  // Waits in slices of at most 20 ms: own_end_ms 50 gives 20, 20 and 10, the default 0 gives none.
  // Any result but a timeout ends the loop.
  for (int waited = 0; process.process && waited < own_end_ms; waited += kAskAgainMs) {
    if (kplat::wait_one(process.process, std::min(kAskAgainMs, own_end_ms - waited)) != kplat::kWaitTimeout) break;
    if (ask_again) ask_again();
  }
  // Needed besides the job, which may not hold the child yet when a launch failed halfway.
  if (process.process) kplat::process_terminate(process.process);
  process.job.reset();  // kills whatever is left in the job
  if (process.process) {
    kplat::wait_one(process.process, 5000);
    kplat::process_exit_code(process.process, nullptr);  // reaps
    process.process.reset();
  }
  // Copied after the wait above, to include the child's last lines; an unfinished one then gets a
  // newline so that it is logged too.
  copy_child_log(process);
  if (!process.log_partial.empty()) {
    process.log_partial += '\n';
    copy_child_log(process);
  }
  process.log_pipe.reset();
  process.log_partial.clear();
}

kplat::Handle open_child_log(DecoderProcess& process, const std::string& name) {
  kplat::Handle read_end = kplat::kNoHandle;
  kplat::Handle write_end = kplat::kNoHandle;
  if (!kplat::pipe_create(&read_end, &write_end)) return kplat::kNoHandle;
  process.log_pipe = kplat::Descriptor(read_end);
  process.log_name = name;
  process.log_partial.clear();
  return write_end;
}

void copy_child_log(DecoderProcess& process) {
  char buffer[4096];
  for (int64_t n; process.log_pipe && (n = kplat::pipe_read(process.log_pipe, buffer, sizeof buffer)) > 0;)
    process.log_partial.append(buffer, static_cast<size_t>(n));
  // Keeps the pending text from growing call after call when a child writes no newline. If the
  // text already ended in one, the extra empty line is skipped below.
  if (process.log_partial.size() > sizeof buffer) process.log_partial += '\n';  // no end in sight
  // The child's own level prefix is dropped: the line gets the library's.
  const std::string own_prefix = " *** " + process.log_name + ": ";
  size_t start = 0;
  for (size_t end; (end = process.log_partial.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = process.log_partial.substr(start, end - start);
    if (line.rfind(own_prefix, 0) == 0) line.erase(0, own_prefix.size());
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and UTF-8
    // text would turn into question marks.
    for (char& ch : line)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    if (!line.empty()) log_write(3, "%s: %s\n", process.log_name.c_str(), line.c_str());
  }
  process.log_partial.erase(0, start);
}

// The collected status wins over the child's own report, which counts only once the process has
// ended and its status is lost. `code` is left alone while the child runs.
bool child_exit_code(kplat::Handle process, const ChildEnd* reported, int* code) {
  int collected = 0;
  if (kplat::process_exit_code(process, &collected)) {
    *code = collected;
    return true;
  }
  if (kplat::wait_one(process, 0) != 0) return false;  // still running
  // Ended: collected now if it ended between the two looks, else reaped by
  // someone else, which leaves only its own report.
  if (kplat::process_exit_code(process, &collected)) {
    *code = collected;
  } else if (!reported || !reported_child_end(*reported, code)) {
    *code = CHILD_EXIT_UNKNOWN;
  }
  return true;
}

// An exit status keeps only eight bits, so -1 arrives as 255. CHILD_EXIT_UNKNOWN, a plain -1, does
// not match.
bool decoder_own_exit(int code) { return code == 0 || code == 255; }

// Code 137 gives signal 9 and "was killed by signal 9 (SIGKILL)". Code 255 lies past the signal
// numbers on Linux and stays "exited with code 255".
std::string child_end_text(int code) {
  // The platform reports a child ended by signal n as 128 + n.
  const int signal = code > 128 && code < 128 + NSIG ? code - 128 : 0;
  char text[160];
  const uint64_t limit = kplat::file_size_limit();  // the children's too: they inherit it
  if (signal == SIGXFSZ && limit != UINT64_MAX)
    std::snprintf(text, sizeof text, "was ended by signal %d (SIGXFSZ): it reached the file size limit of %llu bytes",
                  signal, static_cast<unsigned long long>(limit));
  else if (signal == SIGXFSZ)
    std::snprintf(text, sizeof text, "was ended by signal %d (SIGXFSZ): it reached a file size limit", signal);
  else if (signal != 0)
    std::snprintf(text, sizeof text, "was killed by signal %d (SIG%s)", signal,
                  sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
  else if (code == 127)
    std::snprintf(text, sizeof text, "exited with code 127: it could not be run (a shared library missing?)");
  else if (code == CHILD_EXIT_UNKNOWN)
    std::snprintf(text, sizeof text, "ended without an exit status (killed, or it crashed)");
  else
    std::snprintf(text, sizeof text, "exited with code %d", code);
  return text;
}

// The video ring is asked before the audio ring, and one without a header is skipped. The result
// points into the ring's header, so it must not outlive the mapping.
const ChildEnd* encoder_end_report(const MappedVideoRing& video, const MappedAudioRing& audio) {
  int code = 0;
  for (const ChildEnd* end : {video.header ? &video.header->child_end : nullptr,
                              audio.header ? &audio.header->child_end : nullptr})
    if (end && reported_child_end(*end, &code)) return end;
  return nullptr;
}

}  // namespace kestrova
