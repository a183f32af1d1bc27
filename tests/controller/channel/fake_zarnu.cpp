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
#include <vector>

#include "decoder_shm.h"
#include "kernel/kernel.h"
#include "ring_mapping.h"

using namespace kestrova;

namespace {

void hang() { std::this_thread::sleep_for(std::chrono::minutes(2)); }

// The whole of a mapping named by the block (kept until the process ends).
void* map_whole(kplat::Handle mapping) {
  static std::vector<kplat::MappedView> views;
  views.push_back(map_handed_ring(mapping, 1));
  return views.back().data();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return -1;
  auto* block = static_cast<ControlBlock*>(map_whole(static_cast<kplat::Handle>(std::strtoul(argv[1], nullptr, 10))));
  if (!block || block->block_size != CONTROL_BLOCK_SIZE) return -1;
  // The library hands the path on absolute: the action is its last part.
  std::string action(block->input_path);
  action.erase(0, action.rfind('/') + 1);
  MediaInfo& info = block->media_info;
  if (action == "hang") {
    hang();
  } else if (action == "exit") {
    return 0;
  } else if (action == "attach") {
    PictureRingReader pictures(whole_picture_ring(map_whole(block->video_ring_handle), 0, 0));
    if (pictures.open()) pictures.attach();
    PcmRingReader pcm(whole_pcm_ring(map_whole(block->audio_ring_handle)));
    if (pcm.open()) pcm.attach();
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
