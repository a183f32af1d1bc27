// Entry of the decoder process: checks the command line and the control
// block, picks the sinks by mode, and runs the probe or the feed.
#include <clocale>
#include <cstdarg>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "decoder_state.h"
#include "picture_tools.h"
#include "platform/kernel/kernel.h"
#include "ring_mapping.h"

namespace zarnu {

using kestrova::AUDIO_RING_MAPPING;
using kestrova::CONTROL_BLOCK_SIZE;

void log_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  av_vlog(nullptr, AV_LOG_ERROR, format, args);
  va_end(args);
}

void log_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  av_vlog(nullptr, AV_LOG_WARNING, format, args);
  va_end(args);
}

void mark_unused_ring_ended(DecoderState& s, bool video) {
  if (video) {
    VideoFeed& v = s.video_feed;
    if (!v.ring.open()) {
      v.mapping = kestrova::map_handed_ring(s.block->video_ring_handle, kestrova::VIDEO_RING_HEADER);
      v.ring = kestrova::PictureRingWriter(kestrova::whole_picture_ring(v.mapping.data(), 0, 0));
    }
    if (v.ring.open()) v.ring.end();
  } else {
    AudioFeed& a = s.audio_feed;
    if (!a.ring.open()) {
      a.mapping = kestrova::map_handed_ring(s.block->audio_ring_handle, AUDIO_RING_MAPPING);
      a.ring = kestrova::PcmRingWriter(kestrova::whole_pcm_ring(a.mapping.data()));
    }
    if (a.ring.open()) a.ring.end();
  }
}

void fatal_exit(DecoderState& s) {
  kestrova::shared_store(s.block->exit_status, kestrova::EXIT_STATUS_FAILED);
  log_error("Faild to exit:%d\n", -1);
  // Wake a reader that waits for data from this process.
  if (s.block->video_ring_handle != kplat::kNoHandle) mark_unused_ring_ended(s, true);
  if (s.block->audio_ring_handle != kplat::kNoHandle) mark_unused_ring_ended(s, false);
  kestrova::report_child_end(s.block->child_end, -1);
  std::exit(-1);
}

namespace {

int dispatch_mode(DecoderState& s) {
  if (!s.block || s.block->block_size != CONTROL_BLOCK_SIZE) return -1;
  s.video_disabled = s.block->disable_video != 0;
  s.audio_disabled = s.block->disable_audio != 0;
  s.mode = s.block->mode;
  if (s.mode == kestrova::MODE_PROBE) {
    s.video_sink = probe_video_sink();
    s.audio_sink = probe_audio_sink();
    s.deinterlace_on = true;
  } else if (s.mode == kestrova::MODE_FEED) {
    s.video_sink = feed_video_sink();
    s.audio_sink = feed_audio_sink();
    s.deinterlace_on = s.block->deinterlace != 0 && s.block->media_info.probe_complete != 0;
  } else {
    fatal_exit(s);
  }
  open_input(s);
  if (s.mode == kestrova::MODE_PROBE) {
    run_probe(s);
  } else {
    // The controller tells a decoder that never opened its input from one
    // that ended later by this status.
    kestrova::shared_store(s.block->length_estimated, estimate_kept(s) ? 1 : 0);
    kestrova::shared_store(s.block->exit_status, kestrova::EXIT_STATUS_FEEDING);
    run_feed(s);
  }
  return 0;
}

}  // namespace

int run_zarnu(int argc, char** argv) {
  if (argc != 2) return -1;
  int32_t handle = 0;
  if (!parse_handle_argument(argv[1], &handle)) return -1;
  // Only a shared mapping that holds a whole block is taken; anything else
  // is left untouched.
  const int64_t size = kplat::shm_size(handle);
  if (size < CONTROL_BLOCK_SIZE) return -1;
  void* view = kplat::shm_map(handle, 0, CONTROL_BLOCK_SIZE);
  if (!view) return -1;
  std::setlocale(LC_ALL, "");
  static DecoderState state;
  state.block = static_cast<ControlBlock*>(view);
  const int code = dispatch_mode(state);
  // A block of another size is not ours to write into.
  if (code == 0) kestrova::report_child_end(state.block->child_end, code);
  return code;
}

}  // namespace zarnu
