// Decoder channel, converter and probe tests against the stand-in decoder
// (fake_zarnu.cpp) that lives beside this program. The test plays the
// decoder's side of the rings itself, so every step of the reader protocol is
// under its control.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "child_watchdog.h"
#include "converter.h"
#include "decoder_channel.h"
#include "encoder_rings.h"
#include "item_check.h"
#include "kestrova/kestrova.h"
#include "media_probe.h"
#include "test_support.h"

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova_test::process_gone;

namespace {

// Runs f on another thread; a call that does not return in time ends the
// test program instead of hanging it.
template <typename F>
auto bounded(F f, std::chrono::milliseconds limit = 10s) {
  // The 10 s default has to stay well above the watchdogs and deadlines the tests set (300 ms to 2
  // s), so that the channel's own limit ends a wait first.
  return kestrova_test::bounded_call(f, limit, "a wait on the decoder");
}

// The input path carries the action the fake decoder is to perform, such as "hang" or "exit", and
// no media file is involved. The picture format is 64 x 48 at four bytes a pixel, so one picture
// takes 12288 bytes.
DecodeRequest fake_request(const std::string& action, bool video = true, bool audio = true) {
  DecodeRequest r;
  r.input_path_utf8 = action;
  r.disable_video = video ? 0 : 1;
  r.disable_audio = audio ? 0 : 1;
  r.frame_period_num = 1;
  r.frame_period_den = 25;
  r.sample_rate = 44100;
  r.channels = 2;
  r.sample_bits = 16;
  r.frame_width = 64;
  r.frame_height = 48;
  return r;
}

// An open channel on the stand-in decoder, closed at the end.
struct OpenChannel {
  DecoderChannel channel;
  int32_t status;
  explicit OpenChannel(const DecodeRequest& request) {
    // Clearing comes first because the destructor closes the channel whatever the start returned,
    // and a refused start has to leave something that can be closed.
    clear_decoder_channel(channel);
    status = start_decoder_channel(channel, request);
  }
  ~OpenChannel() { close_decoder_channel(channel); }
  // A slot is the picture followed by a tail: 12304 - 16 = 12288 bytes for 64 x 48.
  uint64_t picture_bytes() const { return channel.slot_size - SLOT_TAIL; }
};

// The decoder's side of the picture ring.
struct PictureWriter {
  DecoderChannel& c;
  PictureRingWriter ring{picture_view(c.video)};
  // Fills a slot and counts it as in use, but the reader sees nothing until an entry naming the
  // slot is queued. The slot is not checked for being free, so the caller must pick one the reader
  // has left.
  void store(int32_t slot, uint8_t value) {
    std::memset(c.video.slots[slot], value, c.slot_size - SLOT_TAIL);
    ring.fill_slot();
  }
  // One entry stands for one output frame. Queuing the same slot again repeats its picture without
  // storing it twice.
  void queue(uint8_t entry) { ring.queue(entry); }
  void end() { ring.end(); }
};

// The decoder's side of the PCM ring: bytes counting up from `next`.
struct PcmWriter {
  // The start position has to equal the channel's audio_read_pos, or the reader would look for the
  // bytes elsewhere in the ring.
  explicit PcmWriter(DecoderChannel& c, size_t position = 0) : ring(pcm_view(c.audio), position) {}
  PcmRingWriter ring;
  uint8_t next = 0;
  // The count runs on across calls and wraps after 255, so a reader starting at zero can expect
  // byte i to be i modulo 256.
  void write(int32_t n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (uint8_t& b : bytes) b = next++;
    ring.write(bytes.data(), bytes.size());
  }
};

// Checks the half-open range from `from` to `to`, with `to` cut to the size of the data. An empty
// range counts as a match.
bool all_bytes(const std::vector<uint8_t>& data, uint8_t value, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, data.size());
  for (size_t i = from; i < to; ++i)
    if (data[i] != value) return false;
  return true;
}

}  // namespace

TEST(DecoderChannelStart, FillsTheBlockAndHandsTheRingsToTheChild) {
  DecodeRequest request = fake_request("attach");
  request.start_time = 1234567;
  request.audio_stream_index = 3;
  MediaInfo info{};
  info.probe_complete = 1;
  info.coded_width = 66;
  request.media_info = &info;
  // The deinterlace choice is a global that goes into the block during the start. It is set for
  // this one start only and put back before the first assertion, so that a failure here cannot
  // change later tests.
  channel_deinterlace = 1;
  OpenChannel open(request);
  channel_deinterlace = 0;
  ASSERT_EQ(open.status, 0);
  const DecoderChannel& c = open.channel;
  const ControlBlock& b = *c.block.block;
  EXPECT_EQ(c.started, 1);
  EXPECT_EQ(b.block_size, CONTROL_BLOCK_SIZE);
  EXPECT_EQ(b.mode, MODE_FEED);
  EXPECT_EQ(b.exit_status, -1);
  EXPECT_STREQ(b.input_path, "attach");
  EXPECT_EQ(b.start_time, 1234567);
  EXPECT_EQ(b.frame_period_num, 1);
  EXPECT_EQ(b.frame_period_den, 25);
  EXPECT_EQ(b.frame_width, 64);
  EXPECT_EQ(b.frame_height, 48);
  EXPECT_EQ(b.sample_rate, 44100);
  EXPECT_EQ(b.channels, 2);
  EXPECT_EQ(b.sample_bits, 16);
  EXPECT_EQ(b.audio_stream_index, 3);
  EXPECT_EQ(b.deinterlace, 1);
  EXPECT_EQ(b.media_info.coded_width, 66);
  // The block carries the mapping handles themselves, and the child has to find the rings under
  // the same numbers. The wait at the end checks that from the child's side.
  EXPECT_EQ(b.video_ring_handle, c.video.mapping);
  EXPECT_EQ(b.audio_ring_handle, c.audio.mapping);
  EXPECT_EQ(c.slot_count, 16);
  EXPECT_EQ(c.video.header->slot_count, 16);
  // Picture bytes plus the tail: 12288 + 16 = 12304.
  EXPECT_EQ(c.slot_size, 64u * 48u * 4u + 16u);
  // The child reaches both rings under the numbers written into the block.
  EXPECT_TRUE(kestrova_test::wait_until(
      [&] { return shared_load(c.video.header->reader_attached) == 1 && shared_load64(c.audio.header->reader_count) == 1; },
      10s));
}

TEST(DecoderChannelStart, TheFixedSlotCountOfAConversionHolds) {
  // Both globals are needed: the count itself, and the flag that makes the start keep it. They are
  // restored before the ASSERT, which would otherwise leave the test early and hand a ring of four
  // slots to the tests after it.
  ring_slot_count = 4;
  ring_slot_count_fixed = 1;
  OpenChannel open(fake_request("hang", true, false));
  ring_slot_count_fixed = 0;
  ring_slot_count = 16;
  ASSERT_EQ(open.status, 0);
  EXPECT_EQ(open.channel.slot_count, 4);
  // With audio disabled there is no PCM ring at all, and the block says so to the child with a
  // handle of 0.
  EXPECT_EQ(open.channel.audio.header, nullptr);
  EXPECT_EQ(open.channel.block.block->video_ring_handle, open.channel.video.mapping);
  EXPECT_EQ(open.channel.block.block->audio_ring_handle, 0);
  EXPECT_EQ(open.channel.block.block->audio_stream_index, 0);
}

TEST(DecoderChannelStart, RefusedRequestsStartNothingAndReadNothing) {
  struct Case {
    const char* name;
    DecodeRequest request;
  };
  DecodeRequest no_streams = fake_request("hang", false, false);
  DecodeRequest zero_width = fake_request("hang");
  zero_width.frame_width = 0;
  DecodeRequest negative_height = fake_request("hang");
  negative_height.frame_height = -48;
  DecodeRequest long_path = fake_request(std::string(300, 'a'));
  // The boundary case: a text as long as the field leaves no room for its terminating zero. The
  // 300-byte path above is well past the limit.
  DecodeRequest longest_too_long = fake_request(std::string(TEXT_FIELD_BYTES, 'a'));
  for (const Case& k : {Case{"both streams disabled", no_streams}, Case{"zero width", zero_width},
                        Case{"negative height", negative_height}, Case{"300-byte path", long_path},
                        Case{"260-byte path", longest_too_long}}) {
    SCOPED_TRACE(k.name);
    OpenChannel open(k.request);
    EXPECT_EQ(open.status, -1);
    EXPECT_EQ(open.channel.started, 0);
    // The request has to be turned down before a process is launched, so there is no handle to
    // clean up.
    EXPECT_EQ(open.channel.process.process, kplat::kNoHandle);
    std::vector<uint8_t> picture(64 * 48 * 4, 0xAB);
    // The two reads treat their buffers differently on a channel that never started. The picture
    // read leaves its destination as it was, while the PCM read reports 0 real bytes but still
    // fills the request with silence.
    EXPECT_EQ(read_channel_frame(open.channel, picture.data()), FrameRead::None);
    EXPECT_TRUE(all_bytes(picture, 0xAB));
    std::vector<uint8_t> pcm(100, 0xAB);
    EXPECT_EQ(read_channel_audio(open.channel, pcm.data(), 100), 0);
    EXPECT_TRUE(all_bytes(pcm, 0));
    EXPECT_EQ(request_channel_seek(open.channel, 1000), -1);
  }
}

TEST(DecoderChannelPictures, EntriesReleaseSlotsOnlyWhenTheReaderMovesOn) {
  OpenChannel open(fake_request("hang", true, false));
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  PictureWriter writer{c};
  for (int32_t slot = 0; slot < 3; ++slot) writer.store(slot, static_cast<uint8_t>(10 + slot));
  // Six output frames over three stored pictures: slot 0 twice, slot 1 three times, slot 2 once.
  const uint8_t entries[] = {0, 0, 1, 1, 1, 2};
  for (uint8_t e : entries) writer.queue(e);
  // The use count drops only once the reader has moved to another slot. Reading and releasing the
  // third entry (slot 1) gives slot 0 back, 3 to 2, and the sixth (slot 2) gives slot 1 back, 2 to
  // 1. Slot 2 stays counted because nothing follows it.
  const int32_t in_use_after[] = {3, 3, 2, 2, 2, 1};
  std::vector<uint8_t> picture(open.picture_bytes());
  for (size_t i = 0; i < std::size(entries); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(read_channel_frame(c, picture.data()), FrameRead::Picture);
    EXPECT_TRUE(all_bytes(picture, static_cast<uint8_t>(10 + entries[i])));
    // Reading again without a release gives the same picture.
    ASSERT_EQ(read_channel_frame(c, picture.data()), FrameRead::Picture);
    EXPECT_TRUE(all_bytes(picture, static_cast<uint8_t>(10 + entries[i])));
    release_channel_frame(c);
    EXPECT_EQ(shared_load(c.video.header->slots_in_use), in_use_after[i]);
  }
  EXPECT_EQ(shared_load(c.video.header->queued), 0);
  // The read index moves on by queue entries and not by slots, so the three pictures leave it at
  // 6.
  EXPECT_EQ(c.read_index, 6);
  // Ended: the last picture stays, and releases change nothing.
  writer.end();
  // Cleared so that the 12 expected below can only come from a fresh copy of slot 2, not from the
  // read before it.
  std::fill(picture.begin(), picture.end(), 0);
  EXPECT_EQ(bounded([&] { return read_channel_frame(c, picture.data()); }), FrameRead::Repeated);
  EXPECT_TRUE(all_bytes(picture, 12));
  release_channel_frame(c);
  EXPECT_EQ(shared_load(c.video.header->queued), 0);
  // The last slot must stay counted while it can still be repeated. If this release gave it back,
  // the writer could overwrite a picture that is on show.
  EXPECT_EQ(shared_load(c.video.header->slots_in_use), 1);
}

TEST(DecoderChannelPictures, InPlaceReadsHandOutTheHeldSlotAndWriteOnlyAnAbortPicture) {
  OpenChannel open(fake_request("hang", true, false));
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  PictureWriter writer{c};
  writer.store(0, 10);
  writer.store(1, 11);
  for (uint8_t e : {0, 1}) writer.queue(e);
  // The 0x55 fill shows whether a read wrote to the spare buffer.
  std::vector<uint8_t> spare(open.picture_bytes(), 0x55);
  const uint8_t* picture = nullptr;
  for (int32_t slot : {0, 1}) {
    SCOPED_TRACE(slot);
    ASSERT_EQ(read_channel_frame_in_place(c, spare.data(), &picture), FrameRead::Picture);
    // The pointer leads into the ring itself, with no copy made. It is good to use only while the
    // reader holds the slot.
    EXPECT_EQ(picture, c.video.slots[slot]);
    release_channel_frame(c);
  }
  // Released but not passed: slot 1 stays counted, so the writer cannot
  // reuse it while it is shown again after the end.
  EXPECT_EQ(shared_load(c.video.header->slots_in_use), 1);
  writer.end();
  EXPECT_EQ(bounded([&] { return read_channel_frame_in_place(c, spare.data(), &picture); }), FrameRead::Repeated);
  EXPECT_EQ(picture, c.video.slots[1]);
  EXPECT_TRUE(all_bytes(spare, 0x55));
  // Only what the channel gives in place of a picture lands in the spare.
  shared_store(c.block.block->seek_request, 1);
  // A pending seek yields no picture. The pointer still goes to the spare, so the caller never
  // keeps a stale slot address, but the spare's bytes are left alone, unlike in the abort case
  // below.
  EXPECT_EQ(read_channel_frame_in_place(c, spare.data(), &picture), FrameRead::None);
  EXPECT_EQ(picture, spare.data());
  EXPECT_TRUE(all_bytes(spare, 0x55));

  OpenChannel waiting(fake_request("hang", true, false));
  ASSERT_EQ(waiting.status, 0);
  // Aborted before the read begins, on a ring with no entry queued. The read has to notice an
  // abort raised earlier and not only one that arrives during its wait.
  abort_channel(waiting.channel);
  EXPECT_EQ(bounded([&] { return read_channel_frame_in_place(waiting.channel, spare.data(), &picture); }),
            FrameRead::Aborted);
  EXPECT_EQ(picture, spare.data());
  EXPECT_TRUE(all_bytes(spare, 0));
}

TEST(DecoderChannelPictures, SlotNumbersFromTheDecoderStayInsideTheRing) {
  ring_slot_count = 4;
  ring_slot_count_fixed = 1;
  OpenChannel open(fake_request("hang", true, false));
  ring_slot_count_fixed = 0;
  ring_slot_count = 16;
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  PictureWriter writer{c};
  writer.store(3, 33);
  // 0xFF lies far outside a ring of four. The reader has to bring it into range before using it as
  // an index, and here it must arrive at slot 3, the only slot holding 33. current_slot and
  // last_released keep the corrected number, so the release works on a real slot too.
  writer.queue(0xFF);  // names slot 3 of 4
  std::vector<uint8_t> picture(open.picture_bytes());
  ASSERT_EQ(read_channel_frame(c, picture.data()), FrameRead::Picture);
  EXPECT_EQ(c.current_slot, 3);
  EXPECT_TRUE(all_bytes(picture, 33));
  release_channel_frame(c);
  EXPECT_EQ(c.last_released, 3);
}

TEST(DecoderChannelPictures, VideoThatEndsBeforeAnyPictureGivesSlotZero) {
  OpenChannel open(fake_request("hang", true, false));
  ASSERT_EQ(open.status, 0);
  PictureWriter{open.channel}.end();
  std::vector<uint8_t> picture(open.picture_bytes(), 0x55);
  // An ended ring gives Repeated even when there is no earlier picture to repeat. Slot 0 was never
  // written and reads as zeros, and the 0x55 fill shows that it was copied.
  EXPECT_EQ(bounded([&] { return read_channel_frame(open.channel, picture.data()); }), FrameRead::Repeated);
  EXPECT_TRUE(all_bytes(picture, 0));
}

TEST(DecoderChannelPictures, APendingSeekLeavesTheDestinationAlone) {
  OpenChannel open(fake_request("hang", true, false));
  ASSERT_EQ(open.status, 0);
  PictureWriter writer{open.channel};
  writer.store(0, 1);
  writer.queue(0);
  // Raises the request flag by hand, as if a seek were under way. The queued picture belongs to
  // the old position, so the read must return None although an entry is waiting.
  shared_store(open.channel.block.block->seek_request, 1);
  std::vector<uint8_t> picture(open.picture_bytes(), 0x55);
  EXPECT_EQ(read_channel_frame(open.channel, picture.data()), FrameRead::None);
  EXPECT_TRUE(all_bytes(picture, 0x55));
}

TEST(DecoderChannelAudio, CopiesAcrossTheWrapAndPadsWithSilence) {
  OpenChannel open(fake_request("hang", false, true));
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  // Reader and writer both at 1048000: 576 bytes before the wrap, 424 after.
  c.audio_read_pos = 1048000;
  PcmWriter writer{c, 1048000};
  writer.write(1000);
  std::vector<uint8_t> pcm(1000);
  EXPECT_EQ(bounded([&] { return read_channel_audio(c, pcm.data(), 1000); }), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(pcm[i], static_cast<uint8_t>(i)) << i;
  // The position wraps at 1048576: 1048000 + 1000 - 1048576 = 424. With everything consumed, the
  // fill count is back at 0.
  EXPECT_EQ(c.audio_read_pos, 424);
  EXPECT_EQ(shared_load(c.audio.header->filled), 0);

  // 8820 asked, 5000 left after the end: the PCM, then 3820 zero bytes.
  writer.next = 1;
  writer.write(5000);
  // Without the end mark the read would wait for the 3820 bytes still missing and not return
  // short.
  writer.ring.end();
  std::vector<uint8_t> chunk(8820, 0xEE);
  EXPECT_EQ(bounded([&] { return read_channel_audio(c, chunk.data(), 8820); }), 5000);
  EXPECT_EQ(chunk[0], 1);
  EXPECT_EQ(chunk[4999], static_cast<uint8_t>(5000));
  EXPECT_TRUE(all_bytes(chunk, 0, 5000));
  EXPECT_EQ(shared_load(c.audio.header->filled), 0);

  // A negative count reads nothing and touches nothing.
  std::vector<uint8_t> untouched(16, 0xEE);
  // No bounded call is needed: with nothing to read there is nothing to wait for, even though the
  // ring is empty.
  EXPECT_EQ(read_channel_audio(c, untouched.data(), -5), 0);
  EXPECT_TRUE(all_bytes(untouched, 0xEE));
}

TEST(DecoderChannelAudio, ARequestLargerThanTheWriterBuffersIsReadInParts) {
  OpenChannel open(fake_request("hang", false, true));
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  constexpr int32_t kWanted = 1000000;  // more than the writer ever holds
  std::atomic<bool> stop{false};
  std::thread decoder([&] {
    // The writer belongs to this thread and keeps its place in the ring across the chunks. It has
    // to be the only one, as a second writer would start again at position 0.
    PcmWriter writer{c};
    int32_t written = 0;
    while (!stop && written < kWanted) {
      // A chunk goes in only while the fill is below the high-water mark, so the ring holds less
      // than the mark plus 50000 bytes. The request is met by 20 such chunks, each made possible
      // by what the reader has taken out.
      if (shared_load(c.audio.header->filled) < AUDIO_RING_HIGH_WATER) {
        const int32_t n = std::min(50000, kWanted - written);
        writer.write(n);
        written += n;
      } else {
        // Waits for the reader to take something. The 100 ms limit lets the loop look at `stop`
        // again even if no signal comes.
        kplat::wait_one(c.audio.consumed, 100);
      }
    }
  });
  std::vector<uint8_t> pcm(kWanted);
  const int32_t got = bounded([&] { return read_channel_audio(c, pcm.data(), kWanted); });
  // Set before the join so that the thread leaves its loop even if the read came back short;
  // otherwise the join could hang.
  stop = true;
  decoder.join();
  EXPECT_EQ(got, kWanted);
  // A stride of 4099 is 16 * 256 + 3, so the expected value moves by 3 from one check to the next,
  // and a part that was lost, doubled or shifted is likely to show.
  for (int32_t i = 0; i < kWanted; i += 4099) ASSERT_EQ(pcm[i], static_cast<uint8_t>(i)) << i;
  // The full count came from waiting for more data, not from reaching an end mark.
  EXPECT_EQ(shared_load(c.audio.header->end_of_stream), 0);
}

TEST(DecoderChannelWaits, AnAbortEndsAPictureWaitWithABlackPicture) {
  OpenChannel open(fake_request("hang"));
  ASSERT_EQ(open.status, 0);
  std::vector<uint8_t> picture(open.picture_bytes(), 0x55);
  std::thread aborter([&] {
    // Gives the read time to enter its wait, so that the abort has to wake it.
    std::this_thread::sleep_for(100ms);
    abort_channel(open.channel);
  });
  EXPECT_EQ(bounded([&] { return read_channel_frame(open.channel, picture.data()); }), FrameRead::Aborted);
  aborter.join();
  EXPECT_TRUE(all_bytes(picture, 0));
  // The abort also keeps a PCM read and a seek from waiting.
  EXPECT_EQ(bounded([&] { return request_channel_seek(open.channel, 1000000); }), -1);
  std::vector<uint8_t> pcm(8820, 0x55);
  EXPECT_EQ(bounded([&] { return read_channel_audio(open.channel, pcm.data(), 8820); }), 0);
  EXPECT_TRUE(all_bytes(pcm, 0));
}

TEST(DecoderChannelWaits, ADecoderKilledMidReadEndsEveryWait) {
  OpenChannel open(fake_request("hang"));
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  PictureWriter writer{c};
  writer.store(0, 7);
  writer.queue(0);
  std::vector<uint8_t> picture(open.picture_bytes());
  ASSERT_EQ(read_channel_frame(c, picture.data()), FrameRead::Picture);
  release_channel_frame(c);
  // These 100 bytes are left in the ring with no end mark after them. The temporary writer can go
  // at once, since the bytes and the fill count live in the shared memory.
  PcmWriter(c).write(100);
  std::thread killer([&] {
    std::this_thread::sleep_for(100ms);
    kplat::process_terminate(c.process.process);
  });
  // The picture read waits for the next entry until the process dies, then
  // keeps the last picture; the PCM read gives what there was and silence.
  std::fill(picture.begin(), picture.end(), 0);
  EXPECT_EQ(bounded([&] { return read_channel_frame(c, picture.data()); }), FrameRead::Repeated);
  killer.join();
  EXPECT_TRUE(all_bytes(picture, 7));
  std::vector<uint8_t> pcm(8820, 0x55);
  // The ring outlives its writer: the 100 bytes stored before the kill are still delivered, and
  // only the missing 8720 become silence. The read must not wait for the rest.
  EXPECT_EQ(bounded([&] { return read_channel_audio(c, pcm.data(), 8820); }), 100);
  EXPECT_TRUE(all_bytes(pcm, 0, 100));
  EXPECT_EQ(bounded([&] { return request_channel_seek(c, 5000000); }), -1);
}

TEST(DecoderChannelWaits, ADecoderThatEndsWithoutMarkingItsRingsEndsTheWaits) {
  // The decoder leaves by itself and the test never calls end() on a ring, so both end marks stay
  // unset. The reads can learn of the end only from the process being gone.
  OpenChannel open(fake_request("exit"));
  ASSERT_EQ(open.status, 0);
  std::vector<uint8_t> picture(open.picture_bytes(), 0x55);
  EXPECT_EQ(bounded([&] { return read_channel_frame(open.channel, picture.data()); }), FrameRead::Repeated);
  std::vector<uint8_t> pcm(4, 0x55);
  EXPECT_EQ(bounded([&] { return read_channel_audio(open.channel, pcm.data(), 4); }), 0);
  EXPECT_TRUE(all_bytes(pcm, 0));
}

TEST(DecoderChannelWaits, ADecoderWithoutProgressIsKilledAfterTheWatchdog) {
  struct Case {
    const char* name;
    // Each case makes one blocking call and checks what that call returns. The checks common to
    // all of them, on the stall and the kill, follow in the loop.
    std::function<void(DecoderChannel&)> wait;
  };
  const Case cases[] = {
      {"picture read",
       [](DecoderChannel& c) {
         std::vector<uint8_t> picture(c.slot_size - SLOT_TAIL);
         EXPECT_EQ(read_channel_frame(c, picture.data()), FrameRead::Repeated);
       }},
      {"PCM read",
       [](DecoderChannel& c) {
         std::vector<uint8_t> pcm(8820, 0x55);
         EXPECT_EQ(read_channel_audio(c, pcm.data(), 8820), 0);
         EXPECT_TRUE(all_bytes(pcm, 0));
       }},
      {"seek", [](DecoderChannel& c) { EXPECT_EQ(request_channel_seek(c, 1000000), -1); }},
  };
  // Shortened to 300 ms for all three cases, and set back after the loop so that later tests do
  // not run under it.
  set_child_watchdog_for_testing(300);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new channel for each case, because the watchdog kills the decoder of the one before.
    // Nobody writes to the rings, so the wait sees no progress at all.
    OpenChannel open(fake_request("hang"));
    ASSERT_EQ(open.status, 0);
    DecoderChannel& c = open.channel;
    // The id is taken now because the kill clears the handle, and the check that the process is
    // gone still needs it afterwards.
    const int pid = kplat::process_id(c.process.process);
    bounded([&] {
      k.wait(c);
      return 0;
    });
    EXPECT_EQ(c.stalled, 1);
    // By now there is no process handle left to ask. The channel's own stalled flag has to keep a
    // stall apart from an ordinary exit.
    EXPECT_EQ(decoder_health(c, true), DecoderHealth::Stalled);
    EXPECT_EQ(c.process.process, kplat::kNoHandle);  // killed and reaped
    EXPECT_TRUE(process_gone(pid));
  }
  set_child_watchdog_for_testing(0);
}

TEST(DecoderChannelWaits, ADecoderThatKeepsDeliveringIsNeverStopped) {
  // Pictures 100 ms apart for longer than the whole watchdog period.
  set_child_watchdog_for_testing(2000);
  OpenChannel open(fake_request("hang", true, false));
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  std::thread writer([&] {
    PictureWriter w{c};
    // 25 pictures at 100 ms make about 2.5 s against a watchdog of 2 s. The run passes only if
    // each delivery starts the period over; a limit on the total time would kill the decoder near
    // the end.
    for (int n = 0; n < 25; ++n) {
      std::this_thread::sleep_for(100ms);
      // Slots are reused from the 17th picture on. That works because the reader waits for each
      // picture and releases it at once, so it is far ahead of the writer's return to the same
      // slot.
      w.store(n % 16, static_cast<uint8_t>(n));
      w.queue(static_cast<uint8_t>(n % 16));
    }
  });
  std::vector<uint8_t> picture(open.picture_bytes());
  for (int n = 0; n < 25; ++n) {
    ASSERT_EQ(bounded([&] { return read_channel_frame(c, picture.data()); }), FrameRead::Picture);
    // Each picture carries its own number, so one that was skipped, repeated or overwritten early
    // would show here.
    EXPECT_TRUE(all_bytes(picture, static_cast<uint8_t>(n)));
    release_channel_frame(c);
  }
  writer.join();
  set_child_watchdog_for_testing(0);
  EXPECT_EQ(c.stalled, 0);
  // Asked and delivered must agree: a picture given while the decoder was merely slow is not
  // counted as missing.
  EXPECT_EQ(c.pictures_asked, 25);
  EXPECT_EQ(c.pictures_delivered, 25);
  EXPECT_EQ(decoder_health(c, false), DecoderHealth::Running);
}

TEST(DecoderChannelSeek, HandshakeWritesTheTargetAndStartsTheReadStateOver) {
  // This action makes the fake decoder answer seek requests; under "hang" the seek below would
  // never be acknowledged.
  OpenChannel open(fake_request("ack-seeks"));
  ASSERT_EQ(open.status, 0);
  DecoderChannel& c = open.channel;
  PictureWriter writer{c};
  writer.store(0, 1);
  writer.store(1, 2);
  writer.queue(0);
  writer.queue(1);
  std::vector<uint8_t> picture(open.picture_bytes());
  // Two reads and releases move the read index, the current slot and the last released slot away
  // from 0. Otherwise the checks for 0 after the seek would pass without any reset.
  read_channel_frame(c, picture.data());
  release_channel_frame(c);
  read_channel_frame(c, picture.data());
  release_channel_frame(c);
  c.audio_read_pos = 777;
  // The target needs more than 32 bits, so losing its upper half on the way through the block
  // would show.
  EXPECT_EQ(bounded([&] { return request_channel_seek(c, 0x123456789AB); }), 0);
  EXPECT_EQ(read_seek_target(*c.block.block), 0x123456789AB);
  // The request flag has to be down again when the call returns, as reads give no pictures while
  // it is set.
  EXPECT_EQ(shared_load(c.block.block->seek_request), 0);
  EXPECT_EQ(c.read_index, 0);
  EXPECT_EQ(c.current_slot, 0);
  EXPECT_EQ(c.last_released, 0);
  EXPECT_EQ(c.audio_read_pos, 0);
}

TEST(DecoderChannelClose, KillsTheDecoderAndMarksTheRingsEnded) {
  // A bare channel instead of OpenChannel, because its fields are examined after the close.
  DecoderChannel c;
  clear_decoder_channel(c);
  ASSERT_EQ(start_decoder_channel(c, fake_request("hang")), 0);
  const int pid = kplat::process_id(c.process.process);
  close_decoder_channel(c);
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(c.started, 0);
  EXPECT_EQ(c.block.block, nullptr);
  EXPECT_EQ(c.video.mapping, kplat::kNoHandle);
  EXPECT_EQ(c.abort_event, kplat::kNoHandle);
  close_decoder_channel(c);  // a second close finds nothing to do
}

TEST(BoundedFormat, CutsToTheCapacity) {
  char16_t text[8];
  std::fill(std::begin(text), std::end(text), u'x');
  // The capacity counts the terminating zero, so 4 leaves room for "012". The cut is reported as
  // an error, yet the text is still terminated and usable. "123" below fits exactly and succeeds.
  EXPECT_EQ(format_bounded_wide(text, 4, "%s", "0123456789"), E_INSUFFICIENT_BUFFER_RESULT);
  EXPECT_EQ(std::u16string(text), u"012");
  EXPECT_EQ(format_bounded_wide(text, 4, "%d", 123), 0);
  EXPECT_EQ(std::u16string(text), u"123");
  text[0] = u'q';
  // With no capacity there is no room even for the terminator, so nothing may be written; the q
  // shows that the buffer was left alone.
  EXPECT_EQ(format_bounded_wide(text, 0, "%d", 1), E_INVALIDARG_RESULT);
  EXPECT_EQ(text[0], u'q');
}

// ---- converter -------------------------------------------------------------------

namespace {

// Builds an item whose path is the fake decoder's action. The start and end are in microseconds,
// and the crop covers the whole 64 x 48 picture.
SourceItem fake_item(const char16_t* action, int64_t start, int64_t end) {
  SourceItem item{};
  item.size = SOURCE_ITEM_SIZE;
  kplat::copy_utf16(item.path, 260, action);
  item.media_info.has_video = 1;
  item.media_info.width = 64;
  item.media_info.height = 48;
  item.media_info.audio_stream_count = 1;
  // Table entry 0 carries stream index 1. The two numbers differ, so a request that passed on the
  // entry number instead of the stream index would be noticed.
  item.media_info.audio_streams[0] = AudioStreamEntry{{}, 1, 1, 1, 48000, 2, 16};
  item.start_time = start;
  item.end_time = end;
  item.crop_w = 64;
  item.crop_h = 48;
  return item;
}

// Sets `c` up to convert `items` at the frame period num / den into
// 44.1 kHz 16-bit PCM of `channels` channels.
void convert_items(ConverterObj* c, SourceItem* items, int32_t count, int32_t period_num, int32_t period_den,
                   int32_t channels) {
  // Only the pointer is stored. The caller's array has to outlive the converter's use of it, and
  // changes the converter makes to an item show up in the array.
  c->items = items;
  c->item_count = count;
  c->run_mode = RUN_MODE_CONVERSION;
  c->params.frame_period_num = period_num;
  c->params.frame_period_den = period_den;
  c->params.sample_rate = 44100;
  c->params.channels = channels;
  c->params.sample_bits = 16;
}

}  // namespace

TEST(Converter, ANewConverterIsStoppedWithNothingSet) {
  ConverterObj* c = converter_create();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->stopped, 1);
  EXPECT_EQ(c->run_mode, RUN_MODE_NONE);
  EXPECT_EQ(c->end_callback, nullptr);
  EXPECT_EQ(c->end_callback_obj, nullptr);
  EXPECT_EQ(c->crop_callback, nullptr);
  EXPECT_EQ(c->current_time, 0);
  EXPECT_EQ(c->duration, 0);
  EXPECT_EQ(c->channel, nullptr);
  for (GlintorInstance* instance : c->effect_instances) EXPECT_NE(instance, nullptr);
  // The converter is already stopped, so even the first reset has no run to end. Both must leave
  // the effect instances in place, since they belong to the converter and not to a run.
  converter_reset(c);
  converter_reset(c);  // a second reset does nothing
  for (GlintorInstance* instance : c->effect_instances) EXPECT_NE(instance, nullptr);  // kept by the reset
  EXPECT_EQ(c->stopped, 1);
  converter_destroy(c);
  // Destroying a null converter has to be harmless.
  converter_destroy(nullptr);
}

TEST(Converter, OpenItemChannelBuildsTheRequestOfAConversion) {
  ConverterObj* c = converter_create();
  SourceItem items[2] = {fake_item(u"hang", 0, 2000000), fake_item(u"hang", 500000, 1500000)};
  // Chooses table entry 0, whose stream index is 1; the block is checked for the 1 further down.
  items[1].audio_stream = 0;
  convert_items(c, items, 2, 1001, 30000, 1);
  c->item_index = 1;
  // The output is half the crop in each direction, so a resize is needed and a work buffer for it
  // has to exist.
  c->params.width = 32;
  c->params.height = 24;
  EXPECT_EQ(open_item_channel(c), 0);
  ASSERT_NE(c->channel, nullptr);
  const ControlBlock& b = *c->channel->block.block;
  EXPECT_STREQ(b.input_path, "hang");
  EXPECT_EQ(b.start_time, 500000);
  EXPECT_EQ(b.frame_period_num, 1001);
  EXPECT_EQ(b.frame_period_den, 30000);
  EXPECT_EQ(b.sample_rate, 44100);
  EXPECT_EQ(b.channels, 1);
  EXPECT_EQ(b.audio_stream_index, 1);
  EXPECT_EQ(b.disable_audio, 0);
  // The end is counted over all items up to this one: 2000000 for the first, plus 1500000 - 500000
  // for the second.
  EXPECT_EQ(c->items_end_time, 3000000);
  ASSERT_NE(c->source_frame, nullptr);
  // The last byte of the 12288-byte source frame. Reading it as 0 checks the size of the buffer as
  // well as its clearing.
  EXPECT_EQ(c->source_frame[64 * 48 * 4 - 1], 0);
  EXPECT_NE(c->crop_work, nullptr);  // sized by the resize library for the crop into the output
  const int pid = kplat::process_id(c->channel->process.process);
  converter_destroy(c);
  EXPECT_TRUE(process_gone(pid));
}

TEST(Converter, NextItemsDecoderStartsAheadAndIsTakenOverAtTheItemChange) {
  ConverterObj* c = converter_create();
  SourceItem items[2] = {fake_item(u"hang", 0, 1000000), fake_item(u"hang", 250000, 1000000)};
  c->items = items;
  c->item_count = 2;
  c->run_mode = RUN_MODE_CONVERSION;
  c->params.sample_rate = 44100;
  c->params.channels = 2;
  c->params.sample_bits = 16;
  ASSERT_EQ(open_item_channel(c), 0);
  // Starts the decoder for item 1 while item 0 still has its own channel. The block must carry
  // item 1's start time, not the current item's.
  prefetch_item_channel(c, 1);
  DecoderChannel* ahead = c->next_channel;
  ASSERT_NE(ahead, nullptr);
  EXPECT_EQ(c->next_channel_item, 1);
  EXPECT_EQ(ahead->block.block->start_time, 250000);
  prefetch_item_channel(c, 1);  // one is enough
  EXPECT_EQ(c->next_channel, ahead);

  // Carries out an item change by hand: end and delete the old channel, clear the pointer, move
  // the index, then open again.
  close_decoder_channel(*c->channel);
  delete c->channel;
  c->channel = nullptr;
  c->item_index = 1;
  EXPECT_EQ(open_item_channel(c), 0);
  // The same object has to move over, and next_channel has to be emptied. Otherwise two pointers
  // would own one channel and it would be closed twice.
  EXPECT_EQ(c->channel, ahead);
  EXPECT_EQ(c->next_channel, nullptr);
  // 1000000 for the first item plus 1000000 - 250000 for the second.
  EXPECT_EQ(c->items_end_time, 1750000);
  prefetch_item_channel(c, 2);  // the last item has no next one
  EXPECT_EQ(c->next_channel, nullptr);

  // A decoder started ahead and never taken over ends with the converter.
  prefetch_item_channel(c, 0);
  ASSERT_NE(c->next_channel, nullptr);
  const int pid = kplat::process_id(c->next_channel->process.process);
  converter_destroy(c);
  EXPECT_TRUE(process_gone(pid));
}

// Whether the page holding `address` has its memory.
bool page_resident(const uint8_t* address) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char state = 0;
  // mincore needs an address on a page boundary, so this one is rounded down to the start of its
  // page. A length of 1 covers that whole page, and one state byte is enough for the answer. A
  // failing call counts as not resident.
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) / page * page);
  return mincore(start, 1, &state) == 0 && (state & 1) != 0;
}

// The slots a prefetched decoder will fill first get their memory ahead of
// it: what it has written already stays, and slots past what is left of its
// input, or a channel without pictures, are not touched.
TEST(Converter, PreparingThePrefetchedSlotsKeepsTheirPicturesAndOnlyThoseTheInputFills) {
  ConverterObj* c = converter_create();
  // 0.2 s of input at 1/25 s: five pictures at most, of a ring of 16 slots.
  SourceItem items[2] = {fake_item(u"hang", 0, 200000), fake_item(u"hang", 0, 200000)};
  // The duration matters beside the item's end, because the number of slots worth preparing
  // depends on what is left of the input: 200000 us / 40000 us = 5 pictures.
  items[0].media_info.duration = 200000;
  items[1].media_info.duration = 200000;
  items[1].disable_video = 1;
  convert_items(c, items, 2, 1, 25, 2);
  prepare_prefetched_slots(*c);  // nothing started ahead: nothing to do

  prefetch_item_channel(c, 0);
  ASSERT_NE(c->next_channel, nullptr);
  DecoderChannel& ahead = *c->next_channel;
  ASSERT_EQ(ahead.video.slot_count, 16);
  PictureWriter decoder{ahead};
  // The decoder runs alongside the preparation and may already have stored a picture. Here slot 0
  // is filled first, and preparing the slots must not wipe it.
  decoder.store(0, 0x5A);
  prepare_prefetched_slots(*c);
  const uint64_t bytes = ahead.slot_size - SLOT_TAIL;
  const std::vector<uint8_t> first(ahead.video.slots[0], ahead.video.slots[0] + bytes);
  EXPECT_TRUE(all_bytes(first, 0x5A));
  for (int32_t slot = 1; slot < 5; ++slot) {
    // The last picture byte is checked for memory and the first for still being 0, so the slot was
    // backed without its contents changing.
    EXPECT_TRUE(page_resident(ahead.video.slots[slot] + bytes - 1)) << slot;
    EXPECT_EQ(ahead.video.slots[slot][0], 0) << slot;
  }
  // Looks 4096 bytes into each slot because the start of slot 5 may share a page with the end of
  // slot 4, which was prepared.
  for (int32_t slot = 5; slot < 16; ++slot) EXPECT_FALSE(page_resident(ahead.video.slots[slot] + 4096)) << slot;
  // Needed before the next prefetch, since only one decoder at a time is kept ahead.
  close_prefetched_channel(*c);

  prefetch_item_channel(c, 1);
  ASSERT_NE(c->next_channel, nullptr);
  // With its video disabled the item has a channel without picture slots, and preparing that one
  // must do nothing.
  EXPECT_EQ(c->next_channel->video.slot_count, 0);
  prepare_prefetched_slots(*c);
  converter_destroy(c);
}

TEST(Converter, OpenItemChannelOfAPreviewWritesTheDisableFlagsBack) {
  ConverterObj* c = converter_create();
  SourceItem item = fake_item(u"hang", 0, 1000000);
  item.media_info.has_video = 0;
  item.audio_stream = 0;
  c->items = &item;
  c->item_count = 1;
  c->run_mode = RUN_MODE_PREVIEW;
  EXPECT_EQ(open_item_channel(c), 0);
  // The caller's own item is changed: a file without pictures gets its video disabled, while the
  // valid audio choice stays enabled. That alone is enough for the open to succeed.
  EXPECT_EQ(item.disable_video, 1);
  EXPECT_EQ(item.disable_audio, 0);
  const ControlBlock& b = *c->channel->block.block;
  EXPECT_EQ(b.frame_period_num, 1);
  // The test sets no output parameters, so a preview has to bring its own: one frame per render
  // tick and the render sample rate, in 16-bit stereo.
  EXPECT_EQ(b.frame_period_den, RENDER_TICKS_PER_SECOND);
  EXPECT_EQ(b.sample_rate, RENDER_SAMPLE_RATE);
  EXPECT_EQ(b.channels, 2);
  EXPECT_EQ(b.sample_bits, 16);
  EXPECT_EQ(b.video_ring_handle, 0);
  EXPECT_EQ(c->source_frame, nullptr);  // no pictures to show
  // Ends the first preview before the converter is pointed at another item.
  converter_reset(c);

  // An audio stream choice outside the table counts as no audio.
  SourceItem both_gone = fake_item(u"hang", 0, 1000000);
  both_gone.media_info.has_video = 0;
  both_gone.audio_stream = 99;
  c->items = &both_gone;
  c->item_count = 1;
  c->run_mode = RUN_MODE_PREVIEW;
  // With neither pictures nor usable audio the request has nothing to decode, and the start is
  // refused. The channel object is there all the same, marked as not started, and the converter
  // still has to release it.
  EXPECT_EQ(open_item_channel(c), -1);
  EXPECT_EQ(both_gone.disable_audio, 1);
  EXPECT_EQ(c->channel->started, 0);
  converter_destroy(c);
}

TEST(Converter, ResetEndsTheEncoderTheChannelAndTheThread) {
  ConverterObj* c = converter_create();
  SourceItem item = fake_item(u"hang", 0, 1000000);
  c->items = &item;
  c->item_count = 1;
  c->run_mode = RUN_MODE_CONVERSION;
  c->params.sample_rate = 44100;
  c->params.channels = 2;
  ASSERT_EQ(open_item_channel(c), 0);
  const int decoder_pid = kplat::process_id(c->channel->process.process);

  // A stand-in encoder that is still running, with its rings.
  MappedControlBlock encoder_block;
  ASSERT_TRUE(create_control_block(encoder_block, MODE_FEED));
  // The process is launched directly from the block here, so the action has to be written into it
  // by hand.
  std::snprintf(encoder_block.block->input_path, sizeof encoder_block.block->input_path, "hang");
  DecoderProcess encoder;
  ASSERT_EQ(launch_decoder_process(encoder_block.mapping, MODE_FEED, {}, encoder), 0);
  const int encoder_pid = kplat::process_id(encoder.process);
  // The converter takes over the process, and the reset is responsible for ending it. The mirror
  // has to come after this move, as it is made from the converter's own copy.
  c->encoder_process = std::move(encoder);
  mirror_encoder_process(c->encoder_command, c->encoder_process);
  ASSERT_TRUE(create_video_ring(c->encoder_video, 4, 32 * 24 * 4));
  ASSERT_TRUE(create_audio_ring(c->encoder_audio));
  c->audio_chunk = static_cast<uint8_t*>(std::malloc(100));
  c->current_time = 5;
  c->duration = 77;
  // Puts the converter into a running state; a new one counts as stopped, and the reset must bring
  // it back to 1.
  c->stopped = 0;
  std::atomic<bool> thread_ran{false};
  c->worker_thread = std::thread([&] {
    // The delay makes it likely that the reset starts while the thread is still at work.
    // thread_ran can then be relied on only if the reset joined the thread.
    std::this_thread::sleep_for(50ms);
    thread_ran = true;
  });

  bounded([&] { converter_reset(c); });
  EXPECT_TRUE(thread_ran);
  EXPECT_FALSE(c->worker_thread.joinable());
  EXPECT_EQ(c->channel, nullptr);
  EXPECT_TRUE(process_gone(decoder_pid));
  EXPECT_TRUE(process_gone(encoder_pid));
  // Both copies of the process handles have to be cleared, the mirrored one in encoder_command as
  // well as encoder_process, or one would go on naming a process that has ended.
  EXPECT_EQ(c->encoder_command.process, 0);
  EXPECT_EQ(c->encoder_command.job, 0);
  EXPECT_EQ(c->encoder_process.process, kplat::kNoHandle);
  EXPECT_EQ(c->encoder_video.mapping, kplat::kNoHandle);
  EXPECT_EQ(c->encoder_video.slots[0], nullptr);
  EXPECT_EQ(c->encoder_audio.header, nullptr);
  EXPECT_EQ(c->audio_chunk, nullptr);
  EXPECT_EQ(c->source_frame, nullptr);
  EXPECT_EQ(c->items, nullptr);
  EXPECT_EQ(c->current_time, 0);
  EXPECT_EQ(c->duration, 77);  // kept for the time getters
  EXPECT_EQ(c->stopped, 1);
  // The block was created by the test and never given to the converter, so the reset leaves it to
  // be released here.
  release_control_block(encoder_block);
  converter_destroy(c);
}

TEST(Converter, ResetEndsARenderThreadThatPollsItsCommand) {
  ConverterObj* c = converter_create();
  // The thread below takes render_lock, and this flag tells the reset that the locks exist. It
  // must be 0 again afterwards.
  c->locks_ready = 1;
  c->run_mode = RUN_MODE_PREVIEW;
  c->stopped = 0;
  c->worker_thread = std::thread([c] {
    // The loop ends only when the reset sets the command to -1. Each pass also takes render_lock
    // for a moment, so a reset that held the lock while joining would deadlock, and the lock has
    // to stay usable until the thread is over.
    while (c->render_command != -1) {
      { std::lock_guard pass(c->render_lock); }
      std::this_thread::sleep_for(10ms);
    }
  });
  bounded([&] { converter_reset(c); });
  EXPECT_EQ(c->locks_ready, 0);
  EXPECT_FALSE(c->worker_thread.joinable());
  EXPECT_EQ(c->stopped, 1);
  converter_destroy(c);
}

TEST(Converter, DestroyWaitsForTheThreadBeforeItReleasesTheEffects) {
  ConverterObj* c = converter_create();
  std::atomic<bool> done{false};
  // The converter still counts as stopped here, so the destroy has to join the thread even without
  // a run to reset. A std::thread that is still joinable when destroyed ends the program.
  c->worker_thread = std::thread([&] {
    std::this_thread::sleep_for(50ms);
    done = true;
  });
  bounded([&] { converter_destroy(c); });
  EXPECT_TRUE(done);
}

// A decoder killed before its item's end lost the pictures it never gave,
// however few: the item fails. Only a decoder that ended its pictures itself
// at the file's end may give a little less than the probed length, as a
// stream may be shorter than the file.
TEST(ItemCheck, ADecoderKilledShortOfTheItemsEndFailsTheItem) {
  struct Case {
    const char* name;
    int64_t file_duration;  // us; the item is the file's first 4 s
    int missing;            // of the item's 100 pictures
    bool ended_first;       // the decoder marked its pictures ended before it was killed
    bool fails;
  };
  const Case cases[] = {
      {"every picture given, the file goes on", 10000000, 0, false, false},
      {"one picture missing, the file goes on", 10000000, 1, false, true},
      {"four pictures missing, the file goes on", 10000000, 4, false, true},
      {"four pictures missing, ended before the file's end", 10000000, 4, true, true},
      {"four pictures missing at the file's end, cut off", 4000000, 4, false, true},
      {"four pictures missing at the file's end, ended", 4000000, 4, true, false},
      {"a second missing at the file's end, ended", 4000000, 25, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ConverterObj* c = converter_create();
    SourceItem item = fake_item(u"hang", 0, 4000000);
    // Leaves the pictures as the only thing that can make the item fail or pass.
    item.disable_audio = 1;
    item.media_info.duration = k.file_duration;
    c->items = &item;
    c->item_count = 1;
    c->run_mode = RUN_MODE_CONVERSION;
    // At 1/25 s per frame the 4 s item has 4000000 / 40000 = 100 pictures.
    c->params.frame_period_num = 1;
    c->params.frame_period_den = 25;
    c->params.width = 64;
    c->params.height = 48;
    ASSERT_EQ(open_item_channel(c), 0);
    DecoderChannel& ch = *c->channel;
    PictureWriter writer{ch};
    std::vector<uint8_t> picture(ch.slot_size - SLOT_TAIL);
    for (int i = 0; i < 100 - k.missing; ++i) {
      // Every picture is read and released right after it is queued, so going round the slots
      // never overtakes the reader. The contents do not matter here, only how many pictures
      // arrive.
      writer.store(i % ch.slot_count, 1);
      writer.queue(static_cast<uint8_t>(i % ch.slot_count));
      ASSERT_EQ(read_channel_frame(ch, picture.data()), FrameRead::Picture);
      release_channel_frame(ch);
    }
    // The mark has to be set before the kill: it is the one thing that tells a decoder which
    // finished from one that was cut off.
    if (k.ended_first) writer.end();
    kplat::process_terminate(ch.process.process);
    // Asks for the rest of the 100 pictures as a run would. With four missing, 96 were real and
    // the last four reads repeat picture 96.
    for (int i = 0; i < k.missing; ++i)
      EXPECT_EQ(bounded([&] { return read_channel_frame(ch, picture.data()); }), FrameRead::Repeated);
    // Four missing pictures are 160 ms, which passes at the file's end after an end mark. 25 are a
    // full second, which fails even then.
    EXPECT_EQ(bounded([&] { return item_finished_ok(*c); }), !k.fails);
    // A failed item must also leave the decoder error as the reason for the run's failure, and a
    // passed one must leave none.
    EXPECT_EQ(c->run_failure, k.fails ? KESTROVA_ERR_DECODER : 0);
    converter_destroy(c);
  }
}

// ---- probes ------------------------------------------------------------------------

TEST(MediaProbe, ResultsFollowEachExportsFailureTest) {
  struct Case {
    const char16_t* action;
    int32_t info_result;
    int32_t info2_result;
  } cases[] = {
      {u"probe-ok", 0, 0},
      {u"probe-partial", 0, -1},  // two audio streams counted before the failure
      {u"probe-fail", -1, -1},
      {u"exit", -1, -1},  // never reported anything
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(kplat::utf16_to_utf8(k.action, 64));
    // An address that no probe hands out and that is never followed. If it is still there after a
    // call, the export did not touch the caller's pointer.
    MediaInfo* sentinel = reinterpret_cast<MediaInfo*>(0x10);
    MediaInfo* result = sentinel;
    // The two exports judge the same probe differently: this one accepts a partial result, while
    // Kestrova_GetMediaInfo2 below refuses it.
    EXPECT_EQ(bounded([&] { return Kestrova_GetMediaInfo(k.action, nullptr, &result, 0); }), k.info_result);
    EXPECT_EQ(result, k.info_result == 0 ? &probe_result : sentinel);
    // Put back because a successful first call has replaced it, which would hide a failing second
    // call that writes the pointer.
    result = sentinel;
    EXPECT_EQ(bounded([&] { return Kestrova_GetMediaInfo2(k.action, nullptr, &result, 0); }), k.info2_result);
    EXPECT_EQ(result, k.info2_result == 0 ? &probe_result : sentinel);
  }
}

TEST(MediaProbe, EachExportPassesItsOwnPositionFlagsAndThumbnail) {
  MediaInfo* result = nullptr;
  // Without a thumbnail path the export uses its own file in the cache folder. The other export
  // has a different default name, checked at the end, so neither overwrites the other's picture.
  ASSERT_EQ(Kestrova_GetMediaInfo(u"probe-ok", nullptr, &result, 0), 0);
  EXPECT_EQ(result->duration, THUMBNAIL_TIME_US);  // the stand-in echoes the position
  EXPECT_EQ(result->width, 320);
  EXPECT_EQ(std::string(result->thumbnail_path), kplat::cache_folder() + "/tempthumbdata-d.bmp");

  // The last argument is a flag here, and 1 turns the pictures off. The path holds U+00E9, which
  // has to arrive as the two UTF-8 bytes C3 A9.
  ASSERT_EQ(Kestrova_GetMediaInfo(u"probe-ok", u"/tmp/t\u00e9.bmp", &result, 1), 0);
  EXPECT_EQ(result->has_video, 0);
  EXPECT_EQ(std::string(result->thumbnail_path), "/tmp/t\xc3\xa9.bmp");

  MediaInfo* second = nullptr;
  // For this export the last argument is the position, 1.5 s, which comes back as the duration.
  ASSERT_EQ(Kestrova_GetMediaInfo2(u"probe-ok", nullptr, &second, 1500000), 0);
  EXPECT_EQ(second, result);  // one buffer: the first pointer shows the second probe
  EXPECT_EQ(result->duration, 1500000);
  EXPECT_EQ(result->has_video, 1);
  EXPECT_EQ(std::string(result->thumbnail_path), kplat::cache_folder() + "/tempthumbdata-c.bmp");
}

TEST(MediaProbe, PathsThatDoNotFitTheBlockAreRefused) {
  MediaInfo* result = nullptr;
  const std::u16string long_path(300, u'a');
  // The input path is too long in this call and the thumbnail path in the next. Both have to be
  // refused, and `result` must still be null after the two.
  EXPECT_EQ(Kestrova_GetMediaInfo(long_path.c_str(), nullptr, &result, 0), -1);
  EXPECT_EQ(Kestrova_GetMediaInfo2(u"probe-ok", long_path.c_str(), &result, 0), -1);
  EXPECT_EQ(result, nullptr);
}

TEST(MediaProbe, AStuckDecoderIsKilledAtTheDeadline) {
  // Far below the 10 s of the bounded call, so it is the probe's own deadline that ends the wait.
  set_probe_deadline_ms(300);
  MediaInfo* result = nullptr;
  EXPECT_EQ(bounded([&] { return Kestrova_GetMediaInfo2(u"hang", nullptr, &result, 0); }), -1);
  // Restored before the last check, so that later probes get their full time again.
  set_probe_deadline_ms(PROBE_DEADLINE_MS);
  EXPECT_EQ(result, nullptr);
}
