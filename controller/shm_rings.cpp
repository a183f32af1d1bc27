#include "shm_rings.h"

#include <cerrno>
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
    log_shared_memory_failure("decoder control block");
    release_control_block(out);
    return false;
  }
  memset(out.view.data(), 0, CONTROL_BLOCK_SIZE);
  out.block = out.view.as<ControlBlock>();
  out.block->block_size = CONTROL_BLOCK_SIZE;
  out.block->mode = mode;
  out.block->exit_status = -1;
  out.block->log_file_handle = log_handle();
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
  block.view.reset();
  block = MappedControlBlock{};
}

int32_t launch_decoder_process(kplat::Handle block_mapping, int32_t mode, const std::vector<kplat::Handle>& inherited,
                               DecoderProcess& out) {
  close_decoder_process(out);
  kplat::SpawnRequest request;
  request.program = find_program("zarnu");
  if (request.program.empty()) return E_FAIL_RESULT;  // logged with the folders tried
  const std::string folder = kplat::executable_folder();
  request.argv = {request.program, std::to_string(static_cast<uint32_t>(block_mapping))};
  request.keep = inherited;
  request.keep.push_back(block_mapping);
  if (kplat::Handle log = log_handle(); log != kplat::kNoHandle) request.keep.push_back(log);
  request.cwd = folder;
  request.suspended = true;
  request.above_normal_priority = mode == MODE_FEED;
  out.process = kplat::spawn_process(request);
  if (!out.process) return E_FAIL_RESULT;
  out.job = kplat::make_job();
  if (!out.job || !kplat::job_assign(out.job, out.process) || !kplat::process_resume(out.process)) {
    close_decoder_process(out);
    return E_FAIL_RESULT;
  }
  return 0;
}

void close_decoder_process(DecoderProcess& process) {
  if (process.process) kplat::process_terminate(process.process);
  process.job.reset();  // kills whatever is left in the job
  if (process.process) {
    kplat::wait_one(process.process, 5000);
    kplat::process_exit_code(process.process, nullptr);  // reaps
    process.process.reset();
  }
}

}  // namespace kestrova
