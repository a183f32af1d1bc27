// Creation of the shared-memory objects the library hands to its child
// processes: the decoder's control block, picture rings and PCM rings (the
// encoder rings use the same layouts), and the start of the decoder process.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder_shm.h"
#include "kernel/kernel.h"

namespace kestrova {

constexpr int32_t E_FAIL_RESULT = static_cast<int32_t>(0x80004005u);

// How a picture ring is split into views when it is larger than
// RING_VIEW_LIMIT: the first view holds the header and the first slots, each
// extra view `per` slots mapped from the 64 KiB boundary below its first slot.
struct RingViewPlan {
  struct View {
    uint64_t offset;
    uint64_t length;
  };
  std::vector<View> views;     // views[0] starts at offset 0 and holds the header
  int32_t slots_per_view = 0;  // per (0 when there is one view)
  int32_t extra_views = 0;     // E
  int32_t slot_view[MAX_RING_SLOTS] = {};          // which view holds slot i
  uint64_t slot_in_view[MAX_RING_SLOTS] = {};      // slot i's distance from its view's start
};
RingViewPlan plan_ring_views(int32_t slots, uint64_t slot_stride);

struct MappedVideoRing {
  kplat::Handle mapping = kplat::kNoHandle;
  kplat::Handle produced = kplat::kNoHandle;
  kplat::Handle consumed = kplat::kNoHandle;
  VideoRingHeader* header = nullptr;
  uint8_t* slots[MAX_RING_SLOTS] = {};
  int32_t slot_count = 0;
  uint64_t slot_stride = 0;
  std::vector<RingViewPlan::View> views;
  std::vector<void*> view_addresses;
};
// Creates a ring of `slots` slots of `slot_stride` bytes, maps it, clears the
// header, creates its two auto-reset events and writes them and the slot
// count into the header. False (and nothing left behind) on any failure.
bool create_video_ring(MappedVideoRing& ring, int32_t slots, uint64_t slot_stride);
void release_video_ring(MappedVideoRing& ring);

struct MappedAudioRing {
  kplat::Handle mapping = kplat::kNoHandle;
  kplat::Handle produced = kplat::kNoHandle;
  kplat::Handle consumed = kplat::kNoHandle;
  AudioRingHeader* header = nullptr;
  uint8_t* data = nullptr;
};
bool create_audio_ring(MappedAudioRing& ring);
void release_audio_ring(MappedAudioRing& ring);

struct MappedControlBlock {
  kplat::Handle mapping = kplat::kNoHandle;
  ControlBlock* block = nullptr;
};
// A zeroed block with its size, the mode, exit_status -1 and the log handle.
bool create_control_block(MappedControlBlock& block, int32_t mode);
void release_control_block(MappedControlBlock& block);

struct DecoderProcess {
  kplat::Handle process = kplat::kNoHandle;
  kplat::Handle job = kplat::kNoHandle;
};
// Starts zarnu from the host executable's folder with the block's handle as
// its argument, keeping exactly `inherited` (plus the block) open in the
// child, held until it is joined to a kill-on-close job, then resumed.
// 0 on success, E_FAIL_RESULT when the process cannot be started.
int32_t launch_decoder_process(kplat::Handle block_mapping, int32_t mode, const std::vector<kplat::Handle>& inherited,
                               DecoderProcess& out);
// Kills (through the job) and reaps a decoder process, clearing the handles.
void close_decoder_process(DecoderProcess& process);

}  // namespace kestrova
