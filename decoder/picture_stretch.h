// The pictures' packets as the video side reads them, a stretch whose
// times left the stream's clock held back until a StretchJudge decides it:
// a glitch's packets are stamped back onto the clock the stream kept, so a
// Matroska cluster or a packet stamped wrong neither holds the picture
// before it nor loses the pictures after it; a jump's keep their times.
#pragma once

#include <cstdint>
#include <deque>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "stretch_judge.h"

namespace zarnu {

struct PictureStretch {
  std::deque<AVPacket*> packets;  // the stream's packets read ahead, in order
  size_t released = 0;            // how many of them at the front are decided
  StretchJudge judge;
  // Where the stream's next packet is expected (decoding times from the
  // input's start), and the step between its last two packets.
  int64_t expected = AV_NOPTS_VALUE;
  int64_t last = AV_NOPTS_VALUE;
  int64_t step = 0;
  int end_result = 0;  // the read's result once the input ended (0: not yet)

  PictureStretch() = default;
  PictureStretch(const PictureStretch&) = delete;
  PictureStretch& operator=(const PictureStretch&) = delete;
  ~PictureStretch() { clear(); }
  // Drops what is read ahead (a seek positions the demuxer anew).
  void clear();
};

}  // namespace zarnu
