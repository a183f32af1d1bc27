// The writer and reader sides of the rings against each other in one
// process: counters, slot addressing, wrap-around and events.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ring_mapping.h"

using namespace kestrova;

namespace {

bool signalled(kplat::Handle event) { return kplat::wait_one(event, 0) == 0; }

std::vector<uint8_t> bytes_from(size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

}  // namespace

// One entry per slot (the encoder rings): every picture arrives in order,
// through more entries than the queue holds, and every slot comes back.
TEST(PictureRing, OnePictureASlotArrivesInOrderPastTheQueueWrap) {
  MappedVideoRing video;
  const uint64_t bytes = 64;
  ASSERT_TRUE(create_video_ring(video, 4, bytes));
  PictureRingWriter writer(picture_view(video));
  PictureRingReader reader(picture_view(video));
  reader.attach();
  EXPECT_TRUE(writer.reader_attached());
  const int total = RING_QUEUE_SIZE + 10;
  int written = 0;
  for (int read = 0; read < total; ++read) {
    const int before = written;
    while (written < total && writer.slot_free()) {
      writer.put(bytes_from(bytes, static_cast<uint8_t>(written)).data(), bytes);
      ++written;
    }
    EXPECT_EQ(signalled(video.produced), written > before) << "a put wakes the reader";
    ASSERT_TRUE(reader.has_entry()) << read;
    const int32_t slot = reader.entry();
    ASSERT_EQ(slot, read % 4);
    ASSERT_EQ(video.slots[slot][0], static_cast<uint8_t>(read));
    ASSERT_EQ(video.slots[slot][bytes - 1], static_cast<uint8_t>(read + bytes - 1));
    reader.release(true);
    EXPECT_TRUE(signalled(video.consumed));
  }
  EXPECT_EQ(reader.read_index(), 10);
  EXPECT_EQ(writer.next_entry(), 10);
  EXPECT_EQ(shared_load(video.header->queued), 0);
  EXPECT_EQ(shared_load(video.header->slots_in_use), 0);
  EXPECT_FALSE(reader.ended());
  writer.end();
  EXPECT_TRUE(reader.ended());
  EXPECT_TRUE(signalled(video.produced));
}

// The decoder queues a slot once per output frame it stands for; the
// reader frees the slot when the next entry names another one.
TEST(PictureRing, ASlotQueuedSeveralTimesIsFreedOnce) {
  MappedVideoRing video;
  ASSERT_TRUE(create_video_ring(video, 4, 16));
  PictureRingWriter writer(picture_view(video));
  PictureRingReader reader(picture_view(video));
  struct Step {
    int32_t slot;
    int repeats;
  };
  const Step steps[] = {{0, 3}, {1, 1}, {2, 2}, {3, 1}};
  for (const Step& step : steps) {
    writer.fill_slot();
    for (int i = 0; i < step.repeats; ++i) writer.queue(step.slot);
  }
  EXPECT_EQ(shared_load(video.header->slots_in_use), 4);
  EXPECT_FALSE(writer.slot_free());
  EXPECT_EQ(shared_load(video.header->queued), 7);
  int32_t last_released = 0;
  // Slot 0 counts as the one released last, so its entries free nothing.
  const int in_use_after[] = {4, 4, 4, 3, 2, 2, 1};
  for (int i = 0; i < 7; ++i) {
    const int32_t slot = reader.entry();
    const bool frees = slot != last_released;
    if (frees) last_released = slot;
    reader.release(frees);
    EXPECT_EQ(shared_load(video.header->slots_in_use), in_use_after[i]) << "entry " << i;
  }
  EXPECT_FALSE(reader.has_entry());
  // A seek: both sides start over on an empty ring.
  writer.end();
  writer.restart();
  reader.restart();
  EXPECT_EQ(shared_load(video.header->slots_in_use), 0);
  EXPECT_EQ(shared_load(video.header->queued), 0);
  EXPECT_FALSE(reader.ended());
  writer.fill_slot();
  writer.queue(0);
  EXPECT_EQ(reader.read_index(), 0);
  EXPECT_EQ(reader.entry(), 0);
}

// The reader ends a ring from its side; the writer sees it after a wake-up.
TEST(PictureRing, TheReaderEndsTheRingForTheWriter) {
  MappedVideoRing video;
  ASSERT_TRUE(create_video_ring(video, 2, 16));
  PictureRingWriter writer(picture_view(video));
  PictureRingReader reader(picture_view(video));
  reader.end();
  reader.wake_writer();
  EXPECT_TRUE(writer.ended());
  EXPECT_TRUE(signalled(video.consumed));
}

TEST(PcmRing, BytesArriveInOrderAcrossTheWrap) {
  struct Case {
    size_t start;                // both sides begin here
    std::vector<size_t> writes;  // each write is read back whole
  };
  const Case cases[] = {
      {0, {1000, 0, 4096}},
      {AUDIO_RING_DATA - 576, {1000}},        // 576 bytes before the wrap, 424 after
      {AUDIO_RING_DATA - 1000, {1000, 10}},   // ends exactly at the wrap
      {12345, {AUDIO_RING_DATA}},             // the whole ring at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    MappedAudioRing audio;
    ASSERT_TRUE(create_audio_ring(audio));
    PcmRingWriter writer(pcm_view(audio), c.start);
    PcmRingReader reader(pcm_view(audio), c.start);
    reader.attach();
    EXPECT_TRUE(writer.reader_attached());
    uint8_t next = 1;
    for (size_t n : c.writes) {
      ASSERT_GE(writer.room(), n);
      const std::vector<uint8_t> sent = bytes_from(n, next);
      next = static_cast<uint8_t>(next + n);
      writer.write(sent.data(), n);
      EXPECT_TRUE(signalled(audio.produced)) << "a write of " << n << " wakes the reader";
      EXPECT_EQ(reader.filled(), static_cast<int32_t>(n));
      EXPECT_EQ(writer.room(), AUDIO_RING_DATA - n);
      std::vector<uint8_t> got(n);
      reader.take(got.data(), n);
      EXPECT_EQ(got, sent);
      EXPECT_TRUE(signalled(audio.consumed));
      EXPECT_EQ(reader.position(), writer.position());
    }
    EXPECT_EQ(reader.filled(), 0);
  }
}

TEST(PcmRing, PeekStopsAtTheWrapAndReleaseFreesRoom) {
  MappedAudioRing audio;
  ASSERT_TRUE(create_audio_ring(audio));
  PcmRingWriter writer(pcm_view(audio), AUDIO_RING_DATA - 100);
  PcmRingReader reader(pcm_view(audio), AUDIO_RING_DATA - 100);
  const std::vector<uint8_t> sent = bytes_from(300, 0);
  writer.write(sent.data(), sent.size());
  size_t length = 0;
  const uint8_t* first = reader.peek(static_cast<size_t>(reader.filled()), &length);
  ASSERT_EQ(length, 100u);  // up to the end of the data
  EXPECT_EQ(first[99], 99);
  reader.release(length);
  const uint8_t* second = reader.peek(static_cast<size_t>(reader.filled()), &length);
  ASSERT_EQ(length, 200u);
  EXPECT_EQ(second, audio.data);
  EXPECT_EQ(second[0], 100);
  reader.release(length);
  EXPECT_EQ(writer.room(), static_cast<size_t>(AUDIO_RING_DATA));

  // A ring filled to the brim has no room; a seek empties it.
  writer.write(bytes_from(AUDIO_RING_DATA, 0).data(), AUDIO_RING_DATA);
  EXPECT_EQ(writer.room(), 0u);
  writer.end();
  EXPECT_TRUE(reader.ended());
  writer.restart();
  reader.restart();
  EXPECT_EQ(writer.room(), static_cast<size_t>(AUDIO_RING_DATA));
  EXPECT_FALSE(reader.ended());
  EXPECT_EQ(writer.position(), 0u);
  EXPECT_EQ(reader.position(), 0u);
}
