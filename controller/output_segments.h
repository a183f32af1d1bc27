// Output cut into numbered files of a fixed length of output time: the name
// of the first file at set-up, and the switch to the next file when the
// output time reaches the next boundary.
#pragma once

#include <cstdint>

#include "host_records.h"

namespace kestrova {

struct ConverterObj;
struct EncoderWriteState;

// With a segment length of at least one second: keeps the host's output path
// as the base, names the output after segment 0 and sets the first boundary.
// False (logged, nothing changed) when the name does not fit the output path
// field.
bool start_output_segments(ConverterObj& converter);

// How many files an output of `duration` is cut into: 0 without segments.
int32_t output_segment_count(const CodecParameter& params, int64_t duration);

// Whether the round at the current output time opens a new segment.
bool segment_switch_due(const ConverterObj& converter);

// Ends the current output file: end flags, wait for the encoder to exit, its
// process and job closed. An exit code other than 0, or an encoder that did
// not exit within the watchdog period (killed), is the conversion's failure.
void finish_output_file(ConverterObj& converter);

// Ends the current output file, names the next one and starts its encoder;
// the writer goes back to the start of the new rings (the audio target runs
// on). False (the conversion's failure) when the finished segment's encoder
// failed, the name does not fit or the new encoder does not start: the
// conversion cannot go on.
bool switch_output_segment(ConverterObj& converter, EncoderWriteState& state);

}  // namespace kestrova
