// Whether the current item's decoder delivered what the conversion asked of
// it. A failure is recorded as the conversion's failure (conversion_result.h)
// with one log line naming the item.
//
// An item's streams may end before the item's end when the file is shorter:
// the item's end counts as at most the file's probed duration. Within that,
// a decoder that ended by itself is judged once it has ended, and counts
// when its longest stream falls short of what was asked by more than the
// larger of ITEM_END_TOLERANCE_US and a tenth of that (a file's streams may
// differ in length; a still picture, held for any length, counts only where
// there is no sound), or at once when it delivered nothing at all (the item
// starts past the file's real end). Once all it gave has been read, it is
// judged against the item's end at once, so a failing item's output ends
// where its source did; the failure line says how long the output is. One
// that died (ended with a failure) counts as soon as any of its streams
// falls short, by DIED_DECODER_SLACK_US where it ended the stream itself and
// the stream was asked up to the file's end (a stream may hold less than the
// probed length).
#pragma once

#include <cstdint>

namespace kestrova {

struct ConverterObj;

constexpr int64_t ITEM_END_TOLERANCE_US = 1000000;
constexpr int64_t DIED_DECODER_SLACK_US = 200000;

// During the item, after each round: false (failure recorded) when its
// decoder could not start, never opened its input, died or ended well before
// the item's end, or is stuck. Nothing is judged after an abort or a failure.
bool item_decoder_ok(ConverterObj& converter);

// At the item's end, before its channel closes: the same, after giving a
// decoder that ended its streams time to tell why, and whether its streams
// ended well before the item's end.
bool item_finished_ok(ConverterObj& converter);

}  // namespace kestrova
