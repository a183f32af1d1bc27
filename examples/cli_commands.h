// The commands of the example host. Each returns the exit code or throws
// UsageError / Failure.
#pragma once

#include "cli_args.h"

namespace cli {

extern const CommandSpec kProbeCommand;
extern const CommandSpec kConvertCommand;
extern const CommandSpec kSequenceCommand;
extern const CommandSpec kPreviewCommand;

int run_probe(const Arguments& args);
int run_convert(const Arguments& args);
int run_sequence(const Arguments& args);
int run_preview(const Arguments& args);

// The output of convert and sequence: absolute path, checked against the
// overwrite options (-y / -n) and the inputs. Throws.
std::string checked_output(const Arguments& args, const std::vector<std::string>& inputs);

}  // namespace cli
