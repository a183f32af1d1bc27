// The conversion loop: one output frame per round, made of one frame period
// of audio and one picture of the picture source; then the end of the output,
// the host's callback and the end message. The item list is one source (the
// current item's picture cropped, fitted, scaled and run through the item's
// effects, walking the items in order and switching output segments); still
// pictures are the other (image_sequence.h).
#pragma once

#include <cstdint>

#include "conversion_end.h"

namespace kestrova {

struct ConverterObj;
struct EncoderWriteState;

// Where the pictures of a conversion come from. The loop asks its source at
// fixed points of each round; a false answer ends the loop.
class PictureSource {
 public:
  virtual ConversionKind kind() const = 0;
  // Before the first round.
  virtual void open() = 0;
  // At the start of a round (the output segment may switch here).
  virtual bool begin_round(EncoderWriteState& state) = 0;
  // After the round's audio went to the encoder (output with audio only).
  virtual bool audio_fed() = 0;
  // The round's output picture (output with pictures only); null when there
  // is no picture buffer. `slot` is the encoder slot the picture goes to
  // (out_w x out_h BGRA): a source may build the picture there; any other
  // picture it returns is copied into the slot.
  virtual const uint8_t* picture(uint8_t* slot) = 0;
  // After the round's audio and picture went to the encoder.
  virtual bool round_written() = 0;
  // After the output time moved on by one frame.
  virtual bool end_round() = 0;
  // After the last round, before the output file is finished.
  virtual void close() = 0;
  // Whether the converter is reset once the output file is finished.
  virtual bool reset_after_output() const = 0;

 protected:
  ~PictureSource() = default;
};

// The loop over `source` on the calling thread; returns the conversion's
// status (conversion_result.h) when it has ended.
int32_t run_conversion_loop(ConverterObj* converter, PictureSource& source);

constexpr uint32_t MSG_CONVERT_END_MESSAGE = 2025;  // posted to the notify window at the end

// Output time of frame `frame` on the grid of the frame period, in
// microseconds (frame * num * 1000000 / den, truncated; 0 for den <= 0).
int64_t output_frame_time(int64_t frame, int32_t period_num, int32_t period_den);

// Marks the calling thread as the one running `converter`'s loop while it
// lives, so that an abort from the loop's own end callback does not wait for
// the loop that is calling it.
// When the converter was destroyed meanwhile (from its end callback), the
// scope's end destroys it.
class ConversionLoopScope {
 public:
  explicit ConversionLoopScope(ConverterObj* converter);
  ~ConversionLoopScope();
  ConversionLoopScope(const ConversionLoopScope&) = delete;
  ConversionLoopScope& operator=(const ConversionLoopScope&) = delete;

 private:
  ConverterObj* converter_;
  ConverterObj* outer_;  // a loop further down the same thread's stack
};
// Whether `converter`'s loop runs on the calling thread.
bool loop_runs_on_this_thread(const ConverterObj* converter);

// Entry of the conversion thread: the picture-sequence loop when the
// converter is in picture mode, else the item loop.
void conversion_thread_entry(ConverterObj* converter);
// Starts the conversion thread of a prepared converter. 0, or -1 when no
// thread can be started (the converter is then reset and marked finished).
int32_t start_conversion_thread(ConverterObj* converter);

// The item loop, on the calling thread; returns the conversion's status
// (conversion_result.h) when it has ended.
int32_t run_conversion(ConverterObj* converter);

// The current output picture (out_w x out_h BGRA): the decoder picture
// itself when it already has the output size and no crop and the item has no
// effects, else `target` (the output buffer when null) with the fitted,
// scaled picture or the copy that the effects change. Null when the picture
// or the buffer it needs is missing.
const uint8_t* fetch_output_frame(ConverterObj* converter, uint8_t* target = nullptr);

// After a frame: 1 when the loop moved to the next item, -1 when there is
// none (the loop stops), 0 when the item goes on.
int32_t advance_item(ConverterObj* converter);

// Stops a running conversion and waits until its loop has ended (polling
// every 100 ms, waking a waiting picture read); the conversion then ends with
// the status KESTROVA_ABORTED unless it had failed before. Returns 0.
int32_t abort_conversion(ConverterObj* converter);

}  // namespace kestrova
