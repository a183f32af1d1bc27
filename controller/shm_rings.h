// The decoder's control block and the start and end of a child process
// (zarnu, or velto under the same rules). The rings it is handed come from
// ring_mapping.h.
#pragma once

#include <cstdint>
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
};
// Starts zarnu from the host executable's folder with the block's handle as
// its argument, keeping exactly `inherited` (plus the block) open in the
// child, held until it is joined to a kill-on-close job, then resumed.
// 0 on success, E_FAIL_RESULT when the process cannot be started.
int32_t launch_decoder_process(kplat::Handle block_mapping, int32_t mode, const std::vector<kplat::Handle>& inherited,
                               DecoderProcess& out);
// Kills (through the job) and reaps a decoder process, clearing the handles.
void close_decoder_process(DecoderProcess& process);

}  // namespace kestrova
