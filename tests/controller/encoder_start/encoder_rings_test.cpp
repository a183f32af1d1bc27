// The encoder ring writers against a reader played by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <numeric>
#include <vector>

#include "child_watchdog.h"
#include "encoder_rings.h"
#include "kernel/kernel.h"
#include "test_support.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// The two flags are inverted: the arguments say what the output has, the fields say what it leaves
// out. An audio-only output passes 0 for both sizes.
CodecParameter settings(int32_t width, int32_t height, bool video, bool audio) {
  CodecParameter p;
  // Zeroes every field first, so that those the tests don't set hold a known value when the rings
  // are created.
  memset(&p, 0, sizeof p);
  p.width = width;
  p.height = height;
  p.disable_video = video ? 0 : 1;
  p.disable_audio = audio ? 0 : 1;
  return p;
}

// The reader's side of one picture: frees the slot of the oldest entry.
void reader_takes_picture(MappedVideoRing& video) { PictureRingReader(picture_view(video)).release(true); }

// Gives back n bytes without looking at them, so a test decides exactly how much room the writer
// gains.
void reader_takes_bytes(MappedAudioRing& audio, int32_t n) {
  PcmRingReader(pcm_view(audio)).release(static_cast<size_t>(n));
}

// Rings the reader has not touched: every slot and every byte written.
void fill_rings(MappedVideoRing& video, MappedAudioRing& audio) {
  // The loop ends because nothing releases a slot meanwhile. Slots are marked as filled but no
  // picture is copied into them; a ring that is already full is left as it is.
  PictureRingWriter pictures(picture_view(video));
  while (pictures.open() && pictures.slot_free()) pictures.fill_slot();
  PcmRingWriter pcm(pcm_view(audio));
  // One write takes the whole data area, which needs an empty ring. After it even a 4-byte write
  // has to wait.
  if (pcm.open()) pcm.write(std::vector<uint8_t>(AUDIO_RING_DATA).data(), AUDIO_RING_DATA);
}

// The child learns its mode from the environment it inherits, so the variable must be set before
// the spawn. It is removed afterwards so that no later child starts with it.
kplat::Process spawn_standin(const char* mode) {
  kplat::SpawnRequest request;
  request.program = kestrova_test::program_folder() + "/encoder_standin";
  request.argv = {request.program};
  setenv("KESTROVA_STANDIN_MODE", mode, 1);
  kplat::Process encoder = kplat::spawn_process(request);
  unsetenv("KESTROVA_STANDIN_MODE");
  return encoder;
}

// Byte i is seed + 7 * i modulo 256: seed 2 gives 2, 9, 16. Different seeds differ at every index,
// so a block written to the wrong place or left over from an earlier write fails a memcmp.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Each test gets new rings and a new write state. The state carries the next slot, queue entry and
// audio position from one write to the next, so the writes of one test must share it. TearDown
// also runs after a failed ASSERT.
struct EncoderRingWriters : ::testing::Test {
  void TearDown() override { release_encoder_rings(video, audio); }
  MappedVideoRing video;
  MappedAudioRing audio;
  EncoderWriteState state;
  std::atomic<int32_t> stop{0};
};

}  // namespace

// Each frame's amount is the difference of two rounded-down running totals, so rounding never adds
// up. At 1001/30000 the totals 5885, 11771 and 17657 become 5884, 11768 and 17656, which gives the
// amounts 5884, 5884 and 5888.
TEST(EncoderAudioAmounts, FollowTheCumulativeTarget) {
  struct Case {
    int32_t num, den;
    std::vector<int32_t> amounts;
  } cases[] = {
      {1, 25, {7056, 7056, 7056, 7056}},
      {1001, 30000, {5884, 5884, 5888, 5884, 5888}},
      {1, 1, {176400, 176400}},
      {1, 0, {0, 0}},  // no period: no audio rather than a division by zero
  };
  // A 16-bit stereo block is 4 bytes, and the mask is the complement of 4 - 1: it cuts a total
  // down to whole blocks.
  const int64_t mask = encoder_audio_mask(16, 2);
  EXPECT_EQ(mask, ~int64_t{3});
  for (const Case& c : cases) {
    int64_t previous = 0;
    for (size_t k = 0; k < c.amounts.size(); ++k) {
      const int64_t target = encoder_audio_target(static_cast<int32_t>(k), c.num, c.den, 176400, mask);
      EXPECT_EQ(target - previous, c.amounts[k]) << c.num << "/" << c.den << " frame " << k;
      // The expected value is worked out by a division here too, so the case with a zero
      // denominator is checked only through its amounts.
      if (c.den != 0) {
        EXPECT_EQ(target, ((k + 1) * c.num * 176400 / c.den) & ~3LL);
      }
      previous = target;
    }
  }
  // A six-byte block (24-bit stereo) only clears bits 0 and 2.
  EXPECT_EQ(encoder_audio_mask(24, 2), ~int64_t{5});
}

TEST_F(EncoderRingWriters, PicturesGoToSlotsInOrderAndTheSeventeenthWaits) {
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(8, 4, true, false), 16));
  EXPECT_EQ(audio.header, nullptr);
  EXPECT_EQ(video.slot_stride, 8u * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    std::vector<uint8_t> picture = pattern(128, static_cast<uint8_t>(i));
    // With no process handle there is no encoder whose exit could end the wait; only a free slot
    // or the stop flag matters.
    ASSERT_EQ(write_encoder_picture(video, kplat::kNoHandle, picture.data(), state, &stop), EncoderWait::Ready);
    EXPECT_EQ(video.header->queue[i], i);
    EXPECT_EQ(memcmp(video.slots[i], picture.data(), 128), 0);
  }
  EXPECT_EQ(video.header->slots_in_use, 16);
  EXPECT_EQ(video.header->queued, 16);
  // A timeout of 0 only polls: the result 0 says the event is already signalled.
  EXPECT_EQ(kplat::wait_one(video.produced, 0), 0);

  std::vector<uint8_t> seventeenth = pattern(128, 99);
  auto writing = std::async(std::launch::async, [&] {
    return write_encoder_picture(video, kplat::kNoHandle, seventeenth.data(), state, &stop);
  });
  // Still running after 50 ms means that the write is blocked on the full ring and has not
  // returned early.
  EXPECT_EQ(writing.wait_for(50ms), std::future_status::timeout);
  reader_takes_picture(video);
  ASSERT_EQ(writing.wait_for(kestrova_test::scaled(10s)), std::future_status::ready);
  EXPECT_EQ(writing.get(), EncoderWait::Ready);
  // Slots and queue entries wrap separately: entry 16 follows entry 15, while the slot it names is
  // the freed slot 0. The state therefore ends at slot 1 and entry 17.
  EXPECT_EQ(video.header->queue[16], 0);
  EXPECT_EQ(memcmp(video.slots[0], seventeenth.data(), 128), 0);
  EXPECT_EQ(state.slot, 1);
  EXPECT_EQ(state.entry, 17);
}

TEST_F(EncoderRingWriters, AWaitEndsWhenStoppedOrWhenTheEncoderHasExited) {
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(4, 4, true, true), 4));
  std::vector<uint8_t> picture(64);
  // Takes all four slots, so each later wait for a slot can end only by the stop flag or the
  // encoder's exit.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(write_encoder_picture(video, kplat::kNoHandle, picture.data(), state), EncoderWait::Ready);
  auto stopped = std::async(std::launch::async, [&] { return wait_encoder_slot(video, kplat::kNoHandle, &stop); });
  // No slot is freed here, so the wait has to notice the flag by itself. The result is the same if
  // the flag is set before the other thread begins to wait.
  stop = 1;
  ASSERT_EQ(stopped.wait_for(kestrova_test::scaled(10s)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), EncoderWait::Stopped);

  // An encoder that has ended: the full rings can never drain.
  const kplat::Process encoder = spawn_standin("exit");
  ASSERT_TRUE(encoder);
  EXPECT_EQ(write_encoder_picture(video, encoder, picture.data(), state), EncoderWait::EncoderGone);
  // The picture slots are already taken, so this call fills only the audio ring; otherwise the 4
  // bytes below would fit and the write would succeed.
  fill_rings(video, audio);
  std::vector<uint8_t> pcm(4);
  EXPECT_EQ(write_encoder_audio(audio, encoder, pcm.data(), 4, state), EncoderWait::EncoderGone);
}

TEST_F(EncoderRingWriters, AStuckEncoderEndsEveryWaitAfterTheWatchdog) {
  // A live encoder that never consumes nor exits.
  DecoderProcess encoder;
  encoder.process = spawn_standin("never");
  ASSERT_TRUE(encoder.process);
  // The id is read now because finishing resets the handle, and the check that the process is gone
  // needs it.
  const int pid = kplat::process_id(encoder.process);
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(8, 4, true, true), 4));
  fill_rings(video, audio);
  set_child_watchdog_for_testing(300);
  // Puts a limit of its own on each call, so a watchdog that fails to fire fails the test and does
  // not hang it.
  auto bounded = [](auto f) { return kestrova_test::bounded_call(f, 30s, "a wait on the encoder"); };
  std::vector<uint8_t> picture(128), pcm(4);
  EXPECT_EQ(bounded([&] { return write_encoder_picture(video, encoder.process, picture.data(), state, &stop); }),
            EncoderWait::Stalled);
  EXPECT_EQ(bounded([&] { return write_encoder_audio(audio, encoder.process, pcm.data(), 4, state, &stop); }),
            EncoderWait::Stalled);
  // Its end: it does not exit either, so it is killed and reaped.
  EXPECT_EQ(bounded([&] { return finish_encoder_process(video, audio, encoder); }), EncoderWait::Stalled);
  set_child_watchdog_for_testing(0);
  EXPECT_EQ(encoder.process, kplat::kNoHandle);
  EXPECT_TRUE(kestrova_test::wait_until([&] { return kestrova_test::process_gone(pid); }, 10s));

  // One that takes several periods to exit while its file grows is waited for.
  kestrova_test::TempDir dir;
  const std::string output = dir.file("growing");
  // Set only around the spawn, like the mode: the child inherits the path of the file it is to
  // grow.
  setenv("KESTROVA_STANDIN_OUT", output.c_str(), 1);
  encoder.process = spawn_standin("grow");
  unsetenv("KESTROVA_STANDIN_OUT");
  ASSERT_TRUE(encoder.process);
  set_child_watchdog_for_testing(1000);
  int code = -1;
  EXPECT_EQ(bounded([&] { return finish_encoder_process(video, audio, encoder, &code, output); }),
            EncoderWait::Ready);
  set_child_watchdog_for_testing(0);
  // The code started at -1, so 0 shows that the child's own exit status was handed back, not that
  // of a killed process.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(kestrova_test::read_file(output), std::string(25, 'x'));
}

TEST_F(EncoderRingWriters, AudioWrapsAndEndsExactlyAtTheEndOfTheData) {
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(0, 0, false, true), 16));
  EXPECT_EQ(video.header, nullptr);
  std::vector<uint8_t> first = pattern(1000000, 1);
  ASSERT_EQ(write_encoder_audio(audio, kplat::kNoHandle, first.data(), 1000000, state), EncoderWait::Ready);
  EXPECT_EQ(state.audio_position, 1000000);
  reader_takes_bytes(audio, 1000000);
  // 48576 bytes end exactly at the end of the data: position 0 again.
  std::vector<uint8_t> to_end = pattern(48576, 2);
  ASSERT_EQ(write_encoder_audio(audio, kplat::kNoHandle, to_end.data(), 48576, state), EncoderWait::Ready);
  // The position wraps to 0 as soon as it reaches the end: 1000000 + 48576 is the size of the
  // data, 1048576.
  EXPECT_EQ(state.audio_position, 0);
  EXPECT_EQ(memcmp(audio.data + 1000000, to_end.data(), 48576), 0);
  reader_takes_bytes(audio, 48576);
  // From 100000, a million bytes wrap around.
  state.audio_position = 100000;
  std::vector<uint8_t> wrapping = pattern(1000000, 3);
  ASSERT_EQ(write_encoder_audio(audio, kplat::kNoHandle, wrapping.data(), 1000000, state), EncoderWait::Ready);
  // 948576 bytes fit between 100000 and the end of the data; the other 51424 go to the start, and
  // that is the new position.
  EXPECT_EQ(state.audio_position, 100000 + 1000000 - AUDIO_RING_DATA);
  EXPECT_EQ(memcmp(audio.data + 100000, wrapping.data(), AUDIO_RING_DATA - 100000), 0);
  EXPECT_EQ(memcmp(audio.data, wrapping.data() + (AUDIO_RING_DATA - 100000), 1000000 - (AUDIO_RING_DATA - 100000)), 0);
  EXPECT_EQ(audio.header->filled, 1000000);
}

TEST_F(EncoderRingWriters, AudioNeverOverwritesUnreadBytes) {
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(0, 0, false, true), 16));
  std::vector<uint8_t> unread = pattern(1000000, 5);
  ASSERT_EQ(write_encoder_audio(audio, kplat::kNoHandle, unread.data(), 1000000, state), EncoderWait::Ready);
  std::vector<uint8_t> more = pattern(100000, 6);
  auto writing = std::async(std::launch::async, [&] {
    return write_encoder_audio(audio, kplat::kNoHandle, more.data(), 100000, state, &stop);
  });
  // Only 48576 bytes are free and 100000 are needed. The first release makes 78576, still too few;
  // the second makes 108576, and the write goes through.
  EXPECT_EQ(writing.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(memcmp(audio.data, unread.data(), 100000), 0);  // the start of the data is still unread
  reader_takes_bytes(audio, 30000);  // not yet enough room
  EXPECT_EQ(writing.wait_for(50ms), std::future_status::timeout);
  reader_takes_bytes(audio, 30000);
  ASSERT_EQ(writing.wait_for(kestrova_test::scaled(10s)), std::future_status::ready);
  EXPECT_EQ(writing.get(), EncoderWait::Ready);
  EXPECT_EQ(audio.header->filled, 1000000 - 60000 + 100000);

  // Amounts that could never fit are refused at once; nothing is a wait.
  EXPECT_EQ(write_encoder_audio(audio, kplat::kNoHandle, more.data(), AUDIO_RING_DATA + 1, state), EncoderWait::Refused);
  // A negative amount has to be caught before any comparison with the free room, where it would
  // seem to fit.
  EXPECT_EQ(write_encoder_audio(audio, kplat::kNoHandle, more.data(), -4, state), EncoderWait::Refused);
}

TEST_F(EncoderRingWriters, AnEmptyAmountStillSignalsTheReader) {
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(0, 0, false, true), 16));
  // With an amount of 0 the source is not read, so a null pointer is allowed.
  ASSERT_EQ(write_encoder_audio(audio, kplat::kNoHandle, nullptr, 0, state), EncoderWait::Ready);
  EXPECT_EQ(kplat::wait_one(audio.produced, 0), 0);
  EXPECT_EQ(audio.header->filled, 0);
}

TEST_F(EncoderRingWriters, FinishingAnOutputWithoutPicturesTouchesOnlyThePcmRing) {
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(0, 0, false, true), 16));
  DecoderProcess none;
  // There is no process to wait for, so this only marks the end of the stream and signals the
  // reader, which would otherwise sleep on an empty ring and not see the mark.
  finish_encoder_process(video, audio, none);
  EXPECT_EQ(audio.header->end_of_stream, 1);
  EXPECT_EQ(kplat::wait_one(audio.produced, 0), 0);
  EXPECT_EQ(video.header, nullptr);
}

TEST_F(EncoderRingWriters, LargePicturesAreMappedInTwoViews) {
  // Four slots of half the view limit each: the first view holds the header
  // and two slots, one extra view the other two.
  const int32_t side = 5120;  // 5120 * 5120 * 4 = RING_VIEW_LIMIT / 2
  ASSERT_TRUE(create_encoder_rings(video, audio, settings(side, side, true, false), 4));
  const uint64_t frame = static_cast<uint64_t>(side) * side * 4;
  ASSERT_EQ(video.views.size(), 2u);
  EXPECT_EQ(video.views[0].length, 1216 + 2 * frame);
  for (int i = 0; i < 4; ++i) {
    const size_t view = i < 2 ? 0 : 1;
    // Turns a slot's address back into its offset in the whole ring: the offset of its view plus
    // the distance from the view's first byte. This way slots of different views can be compared.
    const uint64_t offset = video.views[view].offset + (video.slots[i] - video.view_addresses[view].bytes());
    EXPECT_EQ(offset, 1216 + i * frame) << "slot " << i;
  }
  // A view can start only at a multiple of the granularity, so the second may begin before slot 2;
  // the slot pointers have to make up for that distance.
  EXPECT_EQ(video.views[1].offset % VIEW_GRANULARITY, 0u);
  // The last byte of the last slot is inside the mapping.
  video.slots[3][frame - 1] = 0x5a;
  EXPECT_EQ(video.slots[3][frame - 1], 0x5a);
}
