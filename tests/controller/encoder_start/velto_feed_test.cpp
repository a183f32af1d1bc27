// Fifty output frames of pictures and a tone written through the converter's
// encoder start and ring writers into the real velto, then the output file
// read back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "converter.h"
#include "encoder_rings.h"
#include "encoder_start.h"
#include "output_probe.h"
#include "test_support.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// Copies at most capacity - 1 units into a zeroed field, so a terminator always remains, and
// longer text is cut.
void put(char16_t* field, size_t capacity, const std::string& text) {
  std::u16string wide = kplat::utf8_to_utf16(text);
  memset(field, 0, capacity * 2);
  memcpy(field, wide.data(), std::min(wide.size(), capacity - 1) * 2);
}

// Left half red, right half blue.
std::vector<uint8_t> picture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Four bytes per pixel in the order blue, green, red, alpha; green stays at the vector's
      // zero.
      uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
      px[0] = x < w / 2 ? 0 : 255;
      px[2] = x < w / 2 ? 255 : 0;
      px[3] = 255;
    }
  return p;
}

// A 440 Hz stereo tone from sample frame `first` on.
void tone(uint8_t* out, int64_t first, int64_t bytes) {
  // One stereo sample frame is 4 bytes, two channels of 16 bits. The phase comes from the absolute
  // position first + i, so chunks written one after another join without a jump.
  for (int64_t i = 0; i < bytes / 4; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(first + i) / 44100));
    memcpy(out + i * 4, &v, 2);
    memcpy(out + i * 4 + 2, &v, 2);
  }
}

}  // namespace

TEST(VeltoFeed, FiftyFramesAndTheirAudioReachTheOutputFile) {
  kestrova_test::TempDir dir;
  // The space in the name checks that the path reaches the encoder as a single argument.
  const std::string output = dir.file("out put.mkv");
  constexpr int kWidth = 64, kHeight = 48, kFrames = 50;

  ConverterObj* converter = converter_create();
  ASSERT_NE(converter, nullptr);
  ConverterObj& c = *converter;
  CodecParameter& p = c.params;
  memset(&p, 0, sizeof p);
  put(p.output_path, 256, output);
  put(p.format, 64, "matroska");
  put(p.video_codec, 66, "mpeg4");
  put(p.audio_codec, 66, "pcm_s16le");
  p.width = kWidth;
  p.height = kHeight;
  p.frame_period_num = 1;
  p.frame_period_den = 25;
  p.sample_rate = 44100;
  p.channels = 2;
  p.sample_bits = 16;
  c.params_ptr = &p;
  c.frame_bytes = kWidth * kHeight * 4;
  // 44100 sample frames of 4 bytes give 176400 bytes a second, or 7056 for each 1/25 s picture.
  // The chunk of 14112 holds two pictures' worth.
  c.audio_bytes_per_second = 176400;
  c.audio_chunk_bytes = 14112;
  c.audio_chunk = static_cast<uint8_t*>(malloc(c.audio_chunk_bytes));
  SourceItem item;
  memset(&item, 0, sizeof item);
  item.volume = GAIN_UNITY;
  // Times are in microseconds: 50 pictures at 25 a second last 2000000.
  item.end_time = 2000000;
  c.items = &item;
  c.item_count = 1;
  c.items_end_time = item.end_time;
  c.stopped = 0;

  ASSERT_EQ(start_encoder(c), 0);
  EXPECT_EQ(c.encoder_video.slot_count, ring_slot_count.load());

  // Bounds the run: a stuck encoder is stopped and killed.
  std::atomic<bool> done{false};
  // From here to the join no ASSERT may be used: returning early would destroy a running thread
  // object, which terminates the whole test program.
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + kestrova_test::scaled(60s);
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (!done) {
      c.stopped = 1;
      kplat::process_terminate(c.encoder_command.process);
    }
  });

  const std::vector<uint8_t> frame = picture(kWidth, kHeight);
  const int64_t mask = encoder_audio_mask(16, 2);
  EncoderWriteState state;
  bool all_written = true;
  // Stops at the first write that is not Ready, so a stopped or dead encoder ends the loop instead
  // of being fed further.
  for (int k = 0; k < kFrames && all_written; ++k) {
    // Without a decoder channel the scratch keeps what is put there.
    tone(c.audio_chunk, state.previous_target / 4, c.audio_chunk_bytes);
    all_written = feed_encoder_audio(c, state, mask) == EncoderWait::Ready &&
                  write_encoder_frame(c, frame.data(), state) == EncoderWait::Ready;
    c.frame_counter = k + 1;
    // The clock follows the pictures already written: 40000 after the first, 2000000 after the
    // fiftieth.
    c.current_time = static_cast<int64_t>(c.frame_counter) * 1000000 / 25;
  }
  // Finishing comes before `done` is set so that the watchdog also covers the wait for the encoder
  // to exit. Setting `done` before the join lets the thread leave within about 10 ms.
  finish_encoder(c);
  done = true;
  watchdog.join();
  EXPECT_TRUE(all_written);
  // 50 pictures of 7056 bytes are 352800 bytes, exactly two seconds of sound.
  EXPECT_EQ(state.previous_target, kFrames * 7056);
  EXPECT_EQ(c.encoder_command.process, kplat::kNoHandle);
  EXPECT_EQ(c.encoder_command.job, kplat::kNoHandle);
  // velto handed back every picture and byte.
  EXPECT_EQ(c.encoder_video.header->queued, 0);
  EXPECT_EQ(c.encoder_video.header->slots_in_use, 0);
  EXPECT_EQ(c.encoder_audio.header->filled, 0);

  ASSERT_TRUE(std::filesystem::exists(output));
  // The sound is stored as uncompressed PCM, so the file must be larger than the audio bytes
  // alone.
  EXPECT_GT(std::filesystem::file_size(output), static_cast<uintmax_t>(kFrames * 7056));
  const kestrova_test::media::MediaProbe probe = kestrova_test::media::probe_media(output);
  ASSERT_TRUE(probe.opened);
  EXPECT_EQ(probe.video_streams, 1);
  EXPECT_EQ(probe.audio_streams, 1);
  EXPECT_EQ(probe.width, kWidth);
  EXPECT_EQ(probe.height, kHeight);
  EXPECT_EQ(probe.video_frames, kFrames);
  EXPECT_EQ(probe.sample_rate, 44100);
  EXPECT_EQ(probe.channels, 2);
  // 7056 / 4 = 1764 sample frames per picture, 88200 in all, so no sound was lost or padded.
  EXPECT_EQ(probe.audio_samples, kFrames * 1764);
  EXPECT_NEAR(probe.duration, 2.0, 0.05);
  ASSERT_EQ(probe.first_picture.size(), frame.size());
  // Row 24 is mid-height, and columns 8 and 56 lie 24 pixels either side of the colour edge at 32.
  // The limits are loose because mpeg4 is lossy and blurs near that edge.
  const uint8_t* left = &probe.first_picture[(24 * kWidth + 8) * 4];
  const uint8_t* right = &probe.first_picture[(24 * kWidth + 56) * 4];
  EXPECT_GT(left[2], 200);   // red on the left
  EXPECT_LT(left[0], 60);
  EXPECT_GT(right[0], 200);  // blue on the right
  EXPECT_LT(right[2], 60);

  converter_destroy(converter);
}
