/*
 * Splits a job's output into numbered files by time. Set-up keeps the host's path as the base and
 * puts segment 0's name in its place. Once the current time reaches next_split_time, a switch
 * finishes the running encoder, builds the next name from that base and starts another encoder.
 * Set-up must come first, as it fills the base and the first split time.
 */
#include "output_segments.h"

#include <cstring>

#include "child_watchdog.h"
#include "conversion_result.h"
#include "converter.h"
#include "encoder_rings.h"
#include "encoder_start.h"
#include "log.h"
#include "segment_path.h"

namespace kestrova {

namespace {
constexpr size_t kPathField = sizeof(CodecParameter::output_path) / sizeof(char16_t);
}

bool start_output_segments(ConverterObj& c) {
  CodecParameter& p = c.params;
  if (p.segment_length < SEGMENT_MIN_US) return true;
  char16_t first[kPathField];
  if (!make_segment_path(first, kPathField, p.output_path, kPathField, 0)) {
    log_write(3, "Segment name does not fit the output path: %s\n",
              kplat::utf16_to_utf8(p.output_path, kPathField).c_str());
    return false;
  }
  // Saved before the overwrite below, so that later numbers are added to the host's path, not to
  // an already numbered one.
  std::memcpy(c.output_path_base, p.output_path, sizeof c.output_path_base);
  std::memcpy(p.output_path, first, sizeof first);
  c.segment_number = 0;
  c.segment_length = p.segment_length;
  c.next_split_time = p.segment_length;
  return true;
}

int32_t output_segment_count(const CodecParameter& params, int64_t duration) {
  if (params.segment_length < SEGMENT_MIN_US) return 0;
  // A new file opens at every boundary that a frame time reaches, and every
  // frame time lies below the duration.
  const int64_t count = duration <= 0 ? 1 : (duration - 1) / params.segment_length + 1;
  // With a segment_length of 10000000, a duration of 20000000 gives 2 files and 20000001 gives 3.
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

bool segment_switch_due(const ConverterObj& c) {
  // A segment_length of 0 means no splitting, whatever next_split_time holds.
  return c.segment_length > 0 && c.current_time >= c.next_split_time;
}

void finish_output_file(ConverterObj& c) {
  int code = 0;
  if (finish_encoder(c, &code) == EncoderWait::Stalled)
    fail_conversion(c, KESTROVA_ERR_STALLED, "Encoder did not exit within %g s after the end of its input, killed\n",
                    child_watchdog_ms() / 1000.0);
  else if (code != 0)
    fail_conversion(c, KESTROVA_ERR_ENCODER, "Encoder %s\n", child_end_text(code).c_str());
}

bool switch_output_segment(ConverterObj& c, EncoderWriteState& state) {
  finish_output_file(c);
  // Every segment's encoder must have written its file.
  if (conversion_failed(c)) return false;
  // Steps from the last boundary, not from the current time, so a frame that comes late does not
  // shift later splits.
  c.next_split_time += c.segment_length;
  c.segment_number += 1;
  if (!make_segment_path(c.params.output_path, kPathField, c.output_path_base, kPathField, c.segment_number)) {
    fail_conversion(c, KESTROVA_FAILED, "Segment %d name does not fit the output path, conversion ended\n",
                    c.segment_number);
    return false;
  }
  state.slot = 0;
  state.entry = 0;
  state.audio_position = 0;  // previous_target runs on: the audio goes on where the last file ended
  if (start_encoder(c) != 0) {
    fail_conversion(c, KESTROVA_ERR_ENCODER, "Encoder for segment %d did not start, conversion ended\n",
                    c.segment_number);
    return false;
  }
  return true;
}

}  // namespace kestrova
