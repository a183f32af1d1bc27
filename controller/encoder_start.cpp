/*
 * Turns codec settings and ring mappings into a command record, builds velto's arguments from it,
 * and starts the process so that both sides share the rings. start_encoder_with holds the order:
 * end an earlier encoder, create the rings, fill the record, start the process, then poll until a
 * reader has attached. A failure once the rings exist goes through kill_encoder, so the process,
 * the job and their numbers in the record are cleared together. The argument vector and the log
 * line come from one builder and cannot drift apart.
 */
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

// Guards program_override, which one thread may set while another starts an encoder.
std::mutex program_override_lock;
std::string program_override;

std::string text_field(const char16_t* field, size_t capacity) { return kplat::utf16_to_utf8(field, capacity); }

// Widens the handle with its sign and prints it as an unsigned 64-bit number: 5 gives "5", -1
// gives "18446744073709551615".
std::string sign_extended(int32_t handle) {
  return std::to_string(static_cast<uint64_t>(static_cast<int64_t>(handle)));
}

// A Windows-style error number for a process that could not be created.
int spawn_error(const std::string& program) {
  // The error_code overload keeps a failing lookup from throwing; an empty path does not exist and
  // so gives 2.
  std::error_code error;
  return std::filesystem::exists(program, error) ? 5 : 2;  // access denied : file not found
}

// One attached ring is enough, since a conversion may have only video or only audio. A ring that
// is not open is passed over before its reader is asked for.
bool ring_attached(const MappedVideoRing& video, const MappedAudioRing& audio) {
  const PictureRingWriter pictures(picture_view(video));
  const PcmRingWriter pcm(pcm_view(audio));
  return (pictures.open() && pictures.reader_attached()) || (pcm.open() && pcm.reader_attached());
}

}  // namespace

void kill_encoder(EncoderCommand& command, DecoderProcess& encoder) {
  // Closed first, because the mirroring reads `encoder` and must find it empty to write zeros.
  close_decoder_process(encoder);
  mirror_encoder_process(command, encoder);
}

void fill_encoder_command(EncoderCommand& command, const CodecParameter& params, kplat::Handle video_mapping,
                          kplat::Handle audio_mapping) {
  memset(&command, 0, sizeof command);
  // Only the leading settings bytes are taken from `params`; the memset leaves the remaining
  // fields, job and process numbers included, at zero.
  memcpy(&command, &params, ENCODER_SETTINGS_BYTES);
  command.video_mapping = video_mapping;
  command.audio_mapping = audio_mapping;
  // start_encoder_process refuses a record without this size.
  command.size = ENCODER_COMMAND_SIZE;
}

namespace {

// Collects the arguments and, for the log, the same pieces as one line:
// texts quoted, numbers bare, each followed by one blank.
struct ArgumentBuilder {
  std::vector<std::string> argv;
  std::string line;
  void quoted(std::string text) {
    // The line is extended before the move empties `text`. The quotes go into the log line only,
    // not into the argument.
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
  // A disabled stream gets no mapping here and -vn or -an further down; the size, sample rate and
  // channel options are sent either way.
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
  // The period goes out as two arguments, so 1 and 25 become -r, 1, 25. If either part is zero the
  // whole option is dropped.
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

FoundProgram encoder_program() {
  {
    std::lock_guard guard(program_override_lock);
    // An override carries no program file, so it is started by its path. The block ends the lock
    // before the slower search.
    if (!program_override.empty()) return {program_override, {}};
  }
  return find_program("velto");
}

void set_encoder_program_for_testing(const std::string& path) {
  std::lock_guard guard(program_override_lock);
  program_override = path;
}

int32_t start_encoder_process(EncoderCommand& command, const std::vector<kplat::Handle>& keep,
                              DecoderProcess& encoder) {
  if (command.size != ENCODER_COMMAND_SIZE) {
    log_write(3, "Invalid This Codec Parameter:%d(%d)\n", command.size, ENCODER_COMMAND_SIZE);
    return -1;
  }
  const FoundProgram velto = encoder_program();
  kplat::SpawnRequest request;
  request.program = velto.path;
  request.program_file = velto.file;
  if (request.program.empty()) {  // not found, logged with the folders tried
    log_write(3, "Faild(%d) to CreateProcess\n", spawn_error(request.program));
    return -1;
  }
  // The encoder's -logfile is its own log pipe; the child holds the only
  // writing end once it has started.
  const kplat::Descriptor child_log(open_child_log(encoder, "velto"));
  // This number goes into the arguments and the same descriptor into `keep`, so that what -logfile
  // names is open in the child.
  const kplat::Handle log = child_log.get();
  ArgumentBuilder arguments = build_arguments(command, request.program, log);
  request.argv = std::move(arguments.argv);
  request.keep = keep;
  if (log != kplat::kNoHandle) request.keep.push_back(log);
  request.suspended = true;
  request.above_normal_priority = true;

  kplat::Job job = kplat::make_job();
  // Without a job nothing is spawned, and both failures leave through the branch below.
  kplat::Process process = job ? kplat::spawn_process(request) : kplat::Process();
  if (!process) {
    log_write(3, "Faild(%d) to CreateProcess\n", spawn_error(request.program));
    return -1;
  }
  // Handed to `encoder` before the steps that can still fail, so the caller's kill_encoder finds
  // both to close.
  encoder.job = std::move(job);
  encoder.process = std::move(process);
  mirror_encoder_process(command, encoder);
  // Joined to the job while still held, so it cannot outlive the job.
  if (!kplat::job_assign(encoder.job, encoder.process) || !kplat::process_resume(encoder.process)) {
    // Ended directly, since a process that failed to join the job would not end with it.
    kplat::process_terminate(encoder.process);
    return -1;  // the caller closes the job and the process
  }
  log_write(0, "%s\n", arguments.line.c_str());
  return 0;
}

int32_t start_encoder_with(MappedVideoRing& video, MappedAudioRing& audio, EncoderCommand& command,
                           DecoderProcess& encoder, const CodecParameter& params, int32_t slots) {
  // Done before the rings are created anew, while the old encoder could still be using them.
  if (encoder.process) kill_encoder(command, encoder);  // one encoder per converter at a time
  if (!create_encoder_rings(video, audio, params, slots)) {
    command.video_mapping = command.audio_mapping = kplat::kNoHandle;  // those rings are gone
    return -1;
  }
  fill_encoder_command(command, params, video.mapping, audio.mapping);

  if (start_encoder_process(command, ring_handles(video, audio), encoder) != 0) {
    // Needed even though the start failed: the process and job may already stand in `encoder`.
    kill_encoder(command, encoder);
    return -1;
  }
  for (int round = 0; round < ENCODER_ATTACH_ROUNDS; ++round) {
    if (ring_attached(video, audio)) return 0;
    // One round is a 1 ms pause; an encoder that has exited ends the wait.
    if (kplat::wait_one(encoder.process, 0) != kplat::kWaitTimeout) {
      // Asked again because velto may have attached and exited between the two checks; that counts
      // as a successful start.
      if (ring_attached(video, audio)) return 0;
      copy_child_log(encoder);  // its own words first
      int code = 0;
      // The exit code has to be read before kill_encoder closes the process.
      child_exit_code(encoder.process, encoder_end_report(video, audio), &code);
      log_write(3, "Encoder %s before it attached to its rings\n", child_end_text(code).c_str());
      kill_encoder(command, encoder);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  log_write(3, "Encoder did not attach to its rings in %d rounds, killed\n", ENCODER_ATTACH_ROUNDS);
  kill_encoder(command, encoder);
  return -1;
}

int32_t start_encoder(ConverterObj& converter) {
  // The slot count is read at each start, so a change takes effect with the next encoder's rings.
  if (!converter.params_ptr) return -1;
  return start_encoder_with(converter.encoder_video, converter.encoder_audio, converter.encoder_command,
                            converter.encoder_process, *converter.params_ptr, ring_slot_count.load());
}

}  // namespace kestrova
