// Start of the encoder program velto for one output file: the record its
// command line is built from, the argument vector, the process under a
// kill-on-close job, and the wait for velto to attach to its rings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter.h"
#include "encoder_rings.h"
#include "host_records.h"
#include "kernel/kernel.h"
#include "program_lookup.h"

namespace kestrova {

constexpr int ENCODER_ATTACH_ROUNDS = 6000;  // rounds of 1 ms

// Copies the settings of `params` and the two ring mappings into `command`
// (size 1136, no job or process yet).
void fill_encoder_command(EncoderCommand& command, const CodecParameter& params, kplat::Handle video_mapping,
                          kplat::Handle audio_mapping);

// velto's arguments, argv[0] being `program`: each option and each value is
// one argument; texts are taken as they are, never split or quoted.
std::vector<std::string> build_encoder_argv(const EncoderCommand& command, const std::string& program,
                                            kplat::Handle log);
// The same arguments as one command line (texts quoted, numbers bare, each
// piece followed by a blank); it is only ever written to the log.
std::string encoder_command_line_text(const EncoderCommand& command, const std::string& program,
                                      kplat::Handle log);

// velto as find_program finds it (an empty path when it is nowhere),
// unless a test has named another program, which is started by its path.
FoundProgram encoder_program();
void set_encoder_program_for_testing(const std::string& path);  // "" restores the default

// Starts velto suspended, joins it to a new kill-on-close job, resumes it.
// The child keeps exactly the log and `keep` (ring mappings and events).
// 0 with `encoder` holding the process and its job (their numbers in
// command.job and command.process), or -1 (logged).
int32_t start_encoder_process(EncoderCommand& command, const std::vector<kplat::Handle>& keep,
                              DecoderProcess& encoder);

// Creates the rings for `params` (slot count `slots`), fills `command`,
// starts velto and waits up to ENCODER_ATTACH_ROUNDS rounds for it to attach
// to either ring; the wait also ends when velto exits. 0, or -1 with no
// process left running (the rings stay until the next start or a release).
int32_t start_encoder_with(MappedVideoRing& video, MappedAudioRing& audio, EncoderCommand& command,
                           DecoderProcess& encoder, const CodecParameter& params, int32_t slots);

// Kills (through its job) and reaps the encoder and clears its process and
// job, and their numbers in the command.
void kill_encoder(EncoderCommand& command, DecoderProcess& encoder);

// The converter's encoder start for its current parameter copy.
int32_t start_encoder(ConverterObj& converter);

}  // namespace kestrova
