// Feed-mode video sink: BGRA pictures of the block's size into the picture
// ring, one queue entry per output frame of the requested period.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "decoder_state.h"
#include "picture_tools.h"
#include "platform/kernel/kernel.h"
#include "ring_mapping.h"
#include "ring_wait.h"
#include "time_math.h"

namespace zarnu {

using kestrova::shared_load;
using kestrova::VideoRingHeader;

void video_sink_seek(DecoderState& s, int64_t target, int64_t /*found*/) {
  s.video_feed.seek_base = target;
}

namespace {

bool valid_slot_count(int n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 16; }

void open_video_feed(DecoderState& s, AVStream* stream, AVCodecContext* decoder) {
  read_video_format(s, stream, decoder);
  DecoderVideoFormat& f = s.video_format;
  const MediaInfo& info = s.block->media_info;
  // The probe of the same file measured the source from a decoded picture.
  f.src_format = info.pixel_format;
  f.src_width = info.coded_width;
  f.src_height = info.coded_height;
  f.out_width = s.block->frame_width;
  f.out_height = s.block->frame_height;
  VideoFeed& v = s.video_feed;
  if (f.out_width <= 0 || f.out_height <= 0 || f.out_width > MAX_PICTURE_SIDE ||
      f.out_height > MAX_PICTURE_SIDE) {
    log_error("Invalid picture size %d*%d\n", f.out_width, f.out_height);
    s.video_disabled = 1;
    return;
  }
  if (s.block->frame_period_num <= 0 || s.block->frame_period_den <= 0) {
    log_error("Invalid frame period %d/%d\n", s.block->frame_period_num, s.block->frame_period_den);
    s.video_disabled = 1;
    return;
  }
  v.period_num = s.block->frame_period_num;
  v.period_den = s.block->frame_period_den;
  v.mapping = kestrova::map_handed_ring(s.block->video_ring_handle, kestrova::VIDEO_RING_OVERHEAD);
  const auto* header = v.mapping.as<VideoRingHeader>();
  const uint64_t slot_size = kestrova::slot_size_for_picture(f.out_width, f.out_height);
  const int slots = header ? shared_load(header->slot_count) : 0;
  if (!header || !valid_slot_count(slots) ||
      v.mapping.length() < kestrova::video_ring_mapping_size(slots, slot_size)) {
    log_error("Can't map video ring\n");
    v.ring = kestrova::PictureRingWriter(kestrova::whole_picture_ring(v.mapping.data(), 0, 0));
    if (v.ring.open()) v.ring.end();
    s.video_disabled = 1;
    return;
  }
  v.ring = kestrova::PictureRingWriter(kestrova::whole_picture_ring(v.mapping.data(), slots, slot_size));
  v.slots = slots;
  v.converter.set_output(f.out_width, f.out_height, f.turns);
}

// Waits until the queue has room. Gives way (false) when the reader closed
// the ring or a seek request waits; keeps the audio flowing meanwhile, so a
// reader that needs audio before it frees entries is never starved.
bool wait_for_queue_room(DecoderState& s) {
  const kestrova::PictureRingWriter& ring = s.video_feed.ring;
  while (ring.queue_full()) {
    if (ring.ended()) return false;
    if (shared_load(s.block->seek_request) == 1) return false;
    audio_feed_service(s);
    if (audio_can_work(s)) {
      audio_step(s);
      continue;
    }
    kplat::Handle events[2];
    int count = 0;
    events[count++] = ring.ring().consumed;
    if (s.audio_feed.ring.open()) events[count++] = s.audio_feed.ring.ring().consumed;
    kestrova::pause_for_peer(events, count, 20, 5);
  }
  return true;
}

int64_t output_frame_time(const VideoFeed& v, int64_t frame) {
  return av_rescale_rnd(frame, v.period_num * 1000000, v.period_den, AV_ROUND_ZERO);
}

// Queues the previous picture for every output frame before `up_to` (the
// time of the picture that takes over), at least once.
void queue_last_picture(DecoderState& s, int64_t up_to) {
  VideoFeed& v = s.video_feed;
  do {
    if (!wait_for_queue_room(s)) return;
    v.ring.queue(v.last_slot);
    v.out_count += 1;
    v.next_time = output_frame_time(v, v.out_count);
  } while (v.next_time < up_to);
}

// How far a picture without a time of its own (a stream's last one after
// B pictures, say) comes after the one before it: a frame of the stream.
int64_t untimed_picture_step(const DecoderState& s) {
  const DecoderVideoFormat& f = s.video_format;
  if (f.rate_num > 0 && f.rate_den > 0) return av_rescale(1000000, f.rate_den, f.rate_num);
  return output_frame_time(s.video_feed, 1);
}

bool store_picture(DecoderState& s, const AVFrame* frame, uint8_t* slot) {
  return s.video_feed.converter.convert(frame, slot, s.video_format.out_width * 4);
}

void feed_video_frame(DecoderState& s, AVFrame* frame) {
  VideoFeed& v = s.video_feed;
  DecoderVideoFormat& f = s.video_format;
  // Times count from the input's start (or the seek target); a picture from
  // before the target stands for the target itself.
  const int64_t time = time_difference(picture_time(s, frame), v.seek_base);
  if (time != AV_NOPTS_VALUE)
    v.cur_time = std::max<int64_t>(time, 0);
  else if (v.last_slot != -1)  // (stays at the range's end rather than past it)
    v.cur_time = std::max(v.cur_time, time_sum(v.cur_time, untimed_picture_step(s)));
  // Output frame k shows the latest picture whose time is at most k periods.
  // A picture that comes no later than the next frame still to be queued
  // takes the place of the stored one, which no frame will show.
  const bool replaces = v.last_slot != -1 && v.cur_time <= v.next_time;
  const int slot = replaces ? v.last_slot : v.cur_slot;
  if (frame->format != f.src_format || frame->width != f.src_width || frame->height != f.src_height) {
    f.src_format = frame->format;
    f.src_width = frame->width;
    f.src_height = frame->height;
  }
  deinterlace_frame(s, frame, s.deinterlace_buffer);
  if (!store_picture(s, frame, v.ring.ring().slots[slot])) {
    log_error("Can't convert picture %d*%d format %d\n", f.src_width, f.src_height, f.src_format);
    return;
  }
  v.ring.ring().header->slot_times[slot] = v.cur_time;
  if (replaces) return;
  if (v.last_slot != -1) queue_last_picture(s, v.cur_time);
  v.last_slot = v.cur_slot;
  v.cur_slot = (v.cur_slot + 1) & (v.slots - 1);
  v.ring.fill_slot();
}

bool video_ring_can_accept(DecoderState& s) {
  const kestrova::PictureRingWriter& ring = s.video_feed.ring;
  return ring.open() && !ring.ended() && ring.slot_free();
}

void video_feed_eos(DecoderState& s) {
  s.video_done = 1;
  VideoFeed& v = s.video_feed;
  if (!v.ring.open()) return;
  if (v.last_slot != -1) queue_last_picture(s, v.cur_time);
  v.ring.end();
}

void video_feed_flush(DecoderState& s) {
  VideoFeed& v = s.video_feed;
  if (!v.ring.open()) return;
  v.ring.restart();
  v.cur_slot = 0;
  v.last_slot = -1;
  v.out_count = 0;
  v.next_time = 0;
  v.cur_time = 0;
  v.seek_base = 0;
}

}  // namespace

VideoSink feed_video_sink() {
  return VideoSink{open_video_feed,  feed_video_frame, video_ring_can_accept,
                   video_feed_eos,   video_sink_seek,  video_feed_flush};
}

}  // namespace zarnu
