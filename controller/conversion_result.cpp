/*
 * Tracks one conversion's outcome in three converter fields: run_failure, abort_requested and
 * result. begin_conversion_result resets them, so it has to come before the run; fail_encoder_wait
 * turns ring wait outcomes into fail_conversion calls. A failure only sets run_failure, and result
 * changes when settle_conversion_result combines the fields.
 */
#include "conversion_result.h"

#include <kestrova/kestrova.h>

#include <cstdarg>
#include <cstdio>

#include "child_watchdog.h"
#include "converter.h"
#include "encoder_start.h"
#include "log.h"

namespace kestrova {

void begin_conversion_result(ConverterObj& c) {
  c.run_failure = 0;
  c.abort_requested = 0;
  c.result = KESTROVA_PENDING;
}

void refuse_conversion_result(ConverterObj& c) { c.result = KESTROVA_FAILED; }

// The status must be nonzero, because 0 in run_failure means no failure and would let a later call
// record another.
void fail_conversion(ConverterObj& c, int32_t status, const char* format, ...) {
  if (c.run_failure != 0) return;
  c.run_failure = status;
  // Text beyond 1023 characters is cut off by vsnprintf.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Passed as an argument, so percent signs in the finished text are not read as formats.
  log_write(3, "%s", text);
}

bool conversion_failed(const ConverterObj& c) { return c.run_failure != 0; }

void fail_encoder_wait(ConverterObj& c, EncoderWait wait) {
  switch (wait) {
    case EncoderWait::Ready:
    case EncoderWait::Stopped:
      return;
    case EncoderWait::EncoderGone: {
      int code = 0;
      copy_child_log(c.encoder_process);  // its own words first
      child_exit_code(c.encoder_process.process, encoder_end_report(c.encoder_video, c.encoder_audio), &code);
      fail_conversion(c, KESTROVA_ERR_ENCODER, "Encoder %s before the end of the output\n", child_end_text(code).c_str());
      return;
    }
    case EncoderWait::Stalled:
      // Recorded before the kill, so an EncoderGone reported afterwards cannot replace the stall
      // as the cause.
      fail_conversion(c, KESTROVA_ERR_STALLED, "Encoder made no progress for %g s, killed\n",
                      child_watchdog_ms() / 1000.0);
      kill_encoder(c.encoder_command, c.encoder_process);
      return;
    case EncoderWait::Refused:
      fail_conversion(c, KESTROVA_FAILED, "Encoder rings refused an output frame\n");
      return;
  }
}

int32_t settle_conversion_result(ConverterObj& c) {
  int32_t result = KESTROVA_OK;
  // Checked before the abort: with run_failure at KESTROVA_ERR_STALLED and an abort requested, the
  // result is KESTROVA_ERR_STALLED.
  if (c.run_failure != 0)
    result = c.run_failure;
  else if (c.abort_requested.load())
    result = KESTROVA_ABORTED;
  c.result = result;
  return result;
}

}  // namespace kestrova
