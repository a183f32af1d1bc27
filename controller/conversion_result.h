// What a conversion reports when it ends: 0 when the output is complete, the
// abort status when the host stopped it, otherwise the status of its first
// failure, which is also the one failure logged (one line naming the cause).
// The statuses are those of kestrova.h.
#pragma once

#include <cstdint>

#include "encoder_rings.h"

namespace kestrova {

struct ConverterObj;

// A conversion is about to be set up: no result yet, no failure, no abort.
void begin_conversion_result(ConverterObj& converter);
// A set-up that failed: the converter's result is KESTROVA_FAILED.
void refuse_conversion_result(ConverterObj& converter);

// Records a failure of the running conversion; only the first one counts
// and only it is logged (level 3, the format's text).
void fail_conversion(ConverterObj& converter, int32_t status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool conversion_failed(const ConverterObj& converter);

// A writer of the encoder rings did not finish: records why (nothing for a
// stop); a stuck encoder is killed.
void fail_encoder_wait(ConverterObj& converter, EncoderWait wait);

// The conversion has ended: its status (the first failure, else the abort
// status when the host aborted it, else 0), stored as the converter's result.
int32_t settle_conversion_result(ConverterObj& converter);

}  // namespace kestrova
