// Whether a stretch of a stream's times that left the clock the stream kept
// is a jump (a recording that skips, a clock set anew: the times go on from
// the new place) or a glitch (a packet, an Ogg page, a Matroska cluster
// stamped wrong: its contents belong where the stream was going). One
// packet or page may hold seconds of a stream, so its length shows nothing:
// what the file shows beyond the stretch decides. The stream returning to
// where it was going, or another stream going on along that clock past the
// stretch's start, shows a glitch; a stretch that keeps away from that
// clock until the end of the stream, or for longer than any one packet,
// page or cluster holds, shows a jump.
//
// The caller holds the stretch's contents meanwhile and tells the judge
// what comes next: a pure bookkeeping of times in microseconds from the
// input's start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarnu {

struct StretchLimits {
  // Held this long in the stream's own time, or this many pieces or bytes
  // (what memory allows), a stretch that has not returned is a jump: the
  // times go on from there.
  int64_t hold_us = 10000000;
  size_t hold_pieces = 8192;
  int64_t hold_bytes = int64_t{256} << 20;
  // Another stream shows a glitch once it goes on along the stream's clock
  // this far past where the stretch left it (less would be the streams'
  // interleaving around a jump of both), and within this of where the
  // stream would be now; only beside a stretch at least twice that far
  // off (a nearer one cannot be told from the interleaving).
  int64_t witness_after_us = 500000;
  int64_t witness_within_us = 1000000;
};

enum class StretchVerdict {
  Held,    // undecided: hold this piece with the stretch
  Glitch,  // the stretch belongs where the stream was going
  Jump,    // the stream goes on from the stretch's place
};

class StretchJudge {
 public:
  explicit StretchJudge(StretchLimits limits = {}) : limits_(limits) {}

  bool open() const { return open_; }
  // Where the stream was going when the stretch began, and where the
  // stretch's own earliest piece lies: the stretch's offset is their
  // difference.
  int64_t left_at() const { return left_at_; }
  int64_t stretch_start() const { return stretch_start_; }

  // A piece of the stream lying `own` (unknown: AV_NOPTS_VALUE), lasting
  // `length` and holding `bytes`, off where the stream was going
  // (`expected`) by more than it may be: the stretch starts with it.
  void start(int64_t expected, int64_t own, int64_t length, int64_t bytes);
  // The next piece of the stream while the stretch is open; `tolerance` is
  // how far from the clock the stream kept it may lie and still be on it.
  StretchVerdict next_piece(int64_t own, int64_t length, int64_t bytes, int64_t tolerance);
  // A packet of another stream while the stretch is open.
  StretchVerdict other_stream(int64_t own);
  // The stream ended while the stretch is open: its own times decide.
  StretchVerdict stream_end();
  void reset() { open_ = false; }
  // Where the stream would be now (at the verdict: where it returned) had
  // the stretch run on along the clock it left.
  int64_t clock_now() const;

 private:
  StretchVerdict decided(StretchVerdict verdict);

  StretchLimits limits_;
  bool open_ = false;
  int64_t left_at_ = 0;
  int64_t stretch_start_ = 0;
  int64_t held_us_ = 0;
  size_t held_pieces_ = 0;
  int64_t held_bytes_ = 0;
};

}  // namespace zarnu
