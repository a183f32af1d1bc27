#include "encoder_start.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "log.h"
#include "program_lookup.h"

namespace kestrova {
namespace {

std::mutex program_override_lock;
std::string program_override;

std::string text_field(const char16_t* field, size_t capacity) { return kplat::utf16_to_utf8(field, capacity); }

std::string sign_extended(int32_t handle) {
  return std::to_string(static_cast<uint64_t>(static_cast<int64_t>(handle)));
}

// A Windows-style error number for a process that could not be created.
int spawn_error(const std::string& program) {
  std::error_code error;
  return std::filesystem::exists(program, error) ? 5 : 2;  // access denied : file not found
}

bool ring_attached(const MappedVideoRing& video, const MappedAudioRing& audio) {
  if (video.header && shared_load(video.header->reader_attached) == 1) return true;
  return audio.header && shared_load64(audio.header->reader_count) >= 1;
}

}  // namespace

void kill_encoder(EncoderCommand& command) {
  DecoderProcess encoder{command.process, command.job};
  close_decoder_process(encoder);
  command.process = command.job = kplat::kNoHandle;
}

void fill_encoder_command(EncoderCommand& command, const CodecParameter& params, kplat::Handle video_mapping,
                          kplat::Handle audio_mapping) {
  memset(&command, 0, sizeof command);
  memcpy(&command, &params, ENCODER_SETTINGS_BYTES);
  command.video_mapping = video_mapping;
  command.audio_mapping = audio_mapping;
  command.size = ENCODER_COMMAND_SIZE;
}

namespace {

// Collects the arguments and, for the log, the same pieces as one line:
// texts quoted, numbers bare, each followed by one blank.
struct ArgumentBuilder {
  std::vector<std::string> argv;
  std::string line;
  void quoted(std::string text) {
    line += "\"" + text + "\" ";
    argv.push_back(std::move(text));
  }
  void bare(std::string number) {
    line += number + " ";
    argv.push_back(std::move(number));
  }
  void number(int32_t value) { bare(std::to_string(value)); }
  void text(const char16_t* field, size_t capacity) { quoted(text_field(field, capacity)); }
};

ArgumentBuilder build_arguments(const EncoderCommand& command, const std::string& program, kplat::Handle log) {
  const CodecParameter p = encoder_settings(command);
  ArgumentBuilder a;
  a.quoted(program);
  a.quoted("-logfile");
  a.number(log);
  if (p.disable_video == 0) {
    a.quoted("-vshare");
    a.bare(sign_extended(command.video_mapping));
  }
  if (p.disable_audio == 0) {
    a.quoted("-ashare");
    a.bare(sign_extended(command.audio_mapping));
  }
  a.quoted("-o");
  a.text(p.output_path, 256);
  a.quoted("-f");
  a.text(p.format, 64);
  if (p.target[0] != 0) {
    a.quoted("-target");
    a.text(p.target, 64);
  }
  if (p.video_codec[0] != 0) {
    a.quoted("-vcodec");
    a.text(p.video_codec, 66);
  }
  if (p.video_bitrate != 0) {
    a.quoted("-b");
    a.number(p.video_bitrate);
  }
  if (p.frame_period_num != 0 && p.frame_period_den != 0) {
    a.quoted("-r");
    a.number(p.frame_period_num);
    a.number(p.frame_period_den);
  }
  a.quoted("-s");
  a.number(p.width);
  a.number(p.height);
  if (p.aspect_num != 0 && p.aspect_den != 0) {
    a.quoted("-aspect");
    a.number(p.aspect_num);
    a.number(p.aspect_den);
  }
  if (p.disable_video != 0) a.quoted("-vn");
  if (p.audio_codec[0] != 0) {
    a.quoted("-acodec");
    a.text(p.audio_codec, 66);
  }
  if (p.audio_bitrate != 0) {
    a.quoted("-ab");
    a.number(p.audio_bitrate);
  }
  a.quoted("-ar");
  a.number(p.sample_rate);
  a.quoted("-ac");
  a.number(p.channels);
  if (p.disable_audio != 0) a.quoted("-an");
  if (p.device != 0) {
    a.quoted("-device");
    a.number(p.device);
  }
  return a;
}

}  // namespace

std::vector<std::string> build_encoder_argv(const EncoderCommand& command, const std::string& program,
                                            kplat::Handle log) {
  return build_arguments(command, program, log).argv;
}

std::string encoder_command_line_text(const EncoderCommand& command, const std::string& program,
                                      kplat::Handle log) {
  return build_arguments(command, program, log).line;
}

std::string encoder_program_path() {
  {
    std::lock_guard guard(program_override_lock);
    if (!program_override.empty()) return program_override;
  }
  return find_program("velto");
}

void set_encoder_program_for_testing(const std::string& path) {
  std::lock_guard guard(program_override_lock);
  program_override = path;
}

int32_t start_encoder_process(EncoderCommand& command, const std::vector<kplat::Handle>& keep) {
  if (command.size != ENCODER_COMMAND_SIZE) {
    log_write(3, "Invalid This Codec Parameter:%d(%d)\n", command.size, ENCODER_COMMAND_SIZE);
    return -1;
  }
  const kplat::Handle log = log_handle();
  kplat::SpawnRequest request;
  request.program = encoder_program_path();
  if (request.program.empty()) {  // not found, logged with the folders tried
    log_write(3, "Faild(%d) to CreateProcess\n", spawn_error(request.program));
    return -1;
  }
  ArgumentBuilder arguments = build_arguments(command, request.program, log);
  request.argv = std::move(arguments.argv);
  request.keep = keep;
  if (log != kplat::kNoHandle) request.keep.push_back(log);
  request.suspended = true;
  request.above_normal_priority = true;

  const kplat::Handle job = kplat::job_create();
  const kplat::Handle process = job == kplat::kNoHandle ? kplat::kNoHandle : kplat::process_spawn(request);
  if (process == kplat::kNoHandle) {
    kplat::close_handle(job);
    log_write(3, "Faild(%d) to CreateProcess\n", spawn_error(request.program));
    return -1;
  }
  command.job = job;
  command.process = process;
  // Joined to the job while still held, so it cannot outlive the job.
  if (!kplat::job_assign(job, process) || !kplat::process_resume(process)) {
    kplat::process_terminate(process);
    return -1;  // the caller closes the job and the process
  }
  log_write(0, "%s\n", arguments.line.c_str());
  return 0;
}

int32_t start_encoder_with(MappedVideoRing& video, MappedAudioRing& audio, EncoderCommand& command,
                           const CodecParameter& params, int32_t slots) {
  if (command.process != kplat::kNoHandle) kill_encoder(command);  // one encoder per converter at a time
  if (!create_encoder_rings(video, audio, params, slots)) {
    command.video_mapping = command.audio_mapping = kplat::kNoHandle;  // those rings are gone
    return -1;
  }
  fill_encoder_command(command, params, video.mapping, audio.mapping);

  std::vector<kplat::Handle> keep;
  for (kplat::Handle h : {video.mapping, video.produced, video.consumed, audio.mapping, audio.produced, audio.consumed})
    if (h != kplat::kNoHandle) keep.push_back(h);
  if (start_encoder_process(command, keep) != 0) {
    kill_encoder(command);
    return -1;
  }
  for (int round = 0; round < ENCODER_ATTACH_ROUNDS; ++round) {
    if (ring_attached(video, audio)) return 0;
    // One round is a 1 ms pause; an encoder that has exited ends the wait.
    if (kplat::wait_one(command.process, 0) != kplat::kWaitTimeout) {
      if (ring_attached(video, audio)) return 0;
      int code = 0;
      kplat::process_exit_code(command.process, &code);
      log_write(3, "Encoder exited with code %d before it attached to its rings\n", code);
      kill_encoder(command);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  log_write(3, "Encoder did not attach to its rings in %d rounds, killed\n", ENCODER_ATTACH_ROUNDS);
  kill_encoder(command);
  return -1;
}

int32_t start_encoder(ConverterObj& converter) {
  if (!converter.params_ptr) return -1;
  return start_encoder_with(converter.encoder_video, converter.encoder_audio, converter.encoder_command,
                            *converter.params_ptr, ring_slot_count.load());
}

}  // namespace kestrova
