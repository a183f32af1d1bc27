// A stand-in decoder for the channel and probe tests. It maps the control
// block named by its argument and acts on the input path:
//   hang           waits (at most two minutes) without touching anything
//   exit           ends at once without marking its rings ended
//   attach         marks each ring it was given (reader_attached = 1 on the
//                  picture ring, reader_count = 1 on the PCM ring), then hangs
//   ack-seeks      acknowledges every seek request, until it is killed
//   probe-ok       fills a media description (320 x 240 video unless video
//                  is disabled, one audio stream) with exit status 0; its
//                  duration echoes the block's start time
//   probe-partial  counts two audio streams, then fails (exit status -1)
//   probe-fail     fails without finding anything (exit status -1)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "decoder_shm.h"
#include "kernel/kernel.h"

using namespace kestrova;

namespace {

void hang() { std::this_thread::sleep_for(std::chrono::minutes(2)); }

template <typename T>
T* map_whole(kplat::Handle mapping) {
  const int64_t size = kplat::shm_size(mapping);
  return size > 0 ? static_cast<T*>(kplat::shm_map(mapping, 0, static_cast<uint64_t>(size))) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return -1;
  auto* block = map_whole<ControlBlock>(static_cast<kplat::Handle>(std::strtoul(argv[1], nullptr, 10)));
  if (!block || block->block_size != CONTROL_BLOCK_SIZE) return -1;
  const std::string action(block->input_path);
  MediaInfo& info = block->media_info;
  if (action == "hang") {
    hang();
  } else if (action == "exit") {
    return 0;
  } else if (action == "attach") {
    if (auto* video = block->video_ring_handle ? map_whole<VideoRingHeader>(block->video_ring_handle) : nullptr)
      shared_store(video->reader_attached, 1);
    if (auto* audio = block->audio_ring_handle ? map_whole<AudioRingHeader>(block->audio_ring_handle) : nullptr)
      shared_add64(audio->reader_count, 1);
    hang();
  } else if (action == "ack-seeks") {
    for (;;) {
      if (shared_load(block->seek_request) == 1) shared_add(block->seek_request, -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else if (action == "probe-ok") {
    info.duration = block->start_time;
    info.seekable = 1;
    info.probe_complete = 1;
    if (!block->disable_video) {
      info.has_video = 1;
      info.width = 320;
      info.height = 240;
    }
    info.audio_stream_count = 1;
    info.audio_streams[0].valid = 1;
    info.audio_streams[0].sample_rate = 44100;
    info.audio_streams[0].channels = 2;
    shared_store(block->exit_status, 0);
  } else if (action == "probe-partial") {
    info.audio_stream_count = 2;
    info.audio_streams[0].valid = 1;
    info.audio_streams[1].valid = 1;
    shared_store(block->exit_status, -1);
    return -1;
  } else if (action == "probe-fail") {
    shared_store(block->exit_status, -1);
    return -1;
  }
  return 0;
}
