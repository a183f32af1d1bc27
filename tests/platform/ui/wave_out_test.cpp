// Audio output against the scriptable test device.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>

#include "test_pcm.h"
#include "test_support.h"
#include "ui/test_hooks.h"
#include "ui/wave_out.h"
#include "ui_test_util.h"

using namespace kplat;
using ui_test::drain;
using ui_test::make_window;

namespace {

// Drives audio output from open to close and checks the return codes, header flags and window
// messages along the way. A buffer is prepared, written and queued; when the device finishes it, a
// done message carrying the header's address reaches the window, and the tests compare those
// addresses for order. WaveOutTest uses a scripted device that completes buffers only when told
// to, so its results do not depend on timing. The ALSA tests run the real backend with its player
// thread, so they wait with a deadline. Queued buffers must stay alive until they come back, which
// is why devices are reset or closed before buffers are freed.
WaveFormat stereo16() {
  WaveFormat f;
  f.channels = 2;
  f.samples_per_second = 22050;
  f.bits_per_sample = 16;
  f.block_align = 4;
  f.average_bytes_per_second = 22050 * 4;
  return f;
}

// A header together with the samples it points to. Completions are recognised by the header's
// address, so a Buffer must stay in place, neither copied nor moved, while it is queued.
struct Buffer {
  WaveHeader header;
  std::vector<char> data;
  explicit Buffer(char fill, size_t size = 16) : data(size, fill) {
    header.data = data.data();
    header.buffer_length = static_cast<uint32_t>(size);
  }
};

class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_audio_install(1);
    window_ = make_window("Audio Test", kMessageOnlyParent);
    ASSERT_EQ(wave_out_open(&device_, 0, stereo16(), window_, 0, kWaveCallbackWindow), kWaveOk);
    auto opened = drain(window_);
    // Takes the open message out of the queue, so that done_headers later meets completions only.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].message, kMsgWaveOutOpen);
  }
  void TearDown() override {
    // Reset comes first because close refuses while buffers are queued. A test that has already
    // closed the device just gets errors here, which are ignored. The test's local buffers are
    // gone by now, so a test must not end with any still queued.
    wave_out_reset(device_);
    wave_out_close(device_);
    test_audio_remove();
  }
  void write(Buffer& b) {
    ASSERT_EQ(wave_out_prepare(device_, &b.header), kWaveOk);
    ASSERT_EQ(wave_out_write(device_, &b.header), kWaveOk);
  }
  // Empties the window's queue and returns the finished headers in arrival order. A message of
  // another kind or from another device fails the test.
  std::vector<WaveHeader*> done_headers() {
    std::vector<WaveHeader*> out;
    for (auto& m : drain(window_)) {
      EXPECT_EQ(m.message, kMsgWaveOutDone);
      EXPECT_EQ(m.wparam, device_);
      out.push_back(reinterpret_cast<WaveHeader*>(m.lparam));
    }
    return out;
  }
  Window window_ = kNoWindow;
  WaveOut device_ = 0;
};

}  // namespace

TEST_F(WaveOutTest, BuffersCompleteInWriteOrderWithMessages) {
  Buffer a('a'), b('b'), c('c');
  write(a);
  write(b);
  write(c);
  EXPECT_EQ(test_audio_state().queued, 3);
  EXPECT_TRUE(done_headers().empty()) << "nothing completes until the device says so";

  // The return value is the number really completed, which may be less than asked: the later
  // request for 5 finds one buffer left and returns 1.
  EXPECT_EQ(test_audio_complete(2), 2);
  EXPECT_EQ(done_headers(), (std::vector<WaveHeader*>{&a.header, &b.header}));
  EXPECT_TRUE(a.header.flags & kWaveHeaderDone);
  EXPECT_FALSE(a.header.flags & kWaveHeaderInQueue);
  EXPECT_TRUE(c.header.flags & kWaveHeaderInQueue);

  // A queued buffer keeps the device open and cannot be unprepared.
  EXPECT_EQ(wave_out_close(device_), kWaveErrStillPlaying);
  EXPECT_EQ(wave_out_unprepare(device_, &c.header), kWaveErrStillPlaying);
  EXPECT_EQ(test_audio_complete(5), 1);
  EXPECT_EQ(done_headers(), std::vector<WaveHeader*>{&c.header});
  EXPECT_EQ(wave_out_unprepare(device_, &c.header), kWaveOk);

  auto state = test_audio_state();
  EXPECT_EQ(state.writes, 3);
  // The device received 48 bytes in write order, 16 from each buffer.
  EXPECT_EQ(std::string(state.played.begin(), state.played.end()),
            std::string(16, 'a') + std::string(16, 'b') + std::string(16, 'c'));
  EXPECT_EQ(state.format.samples_per_second, 22050u);

  EXPECT_EQ(wave_out_close(device_), kWaveOk);
  auto closed = drain(window_);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].message, kMsgWaveOutClose);
  // The header is still prepared, so the closed handle is the only reason for the refusal.
  EXPECT_EQ(wave_out_write(device_, &a.header), kWaveErrInvalidHandle);
}

TEST_F(WaveOutTest, PausedDeviceHoldsBuffersAndResetReturnsThemAll) {
  Buffer a('a'), b('b'), c('c');
  ASSERT_EQ(wave_out_pause(device_), kWaveOk);
  write(a);
  write(b);
  write(c);
  EXPECT_TRUE(test_audio_state().paused);
  EXPECT_EQ(test_audio_complete(3), 0) << "a paused device completes nothing";

  // Every queued buffer is done and its message waiting when reset returns.
  ASSERT_EQ(wave_out_reset(device_), kWaveOk);
  EXPECT_TRUE(a.header.flags & kWaveHeaderDone);
  EXPECT_TRUE(c.header.flags & kWaveHeaderDone);
  EXPECT_EQ(done_headers(), (std::vector<WaveHeader*>{&a.header, &b.header, &c.header}));
  auto state = test_audio_state();
  EXPECT_FALSE(state.paused) << "reset clears a pause";
  EXPECT_EQ(state.queued, 0);

  // After a pause and restart buffers complete again.
  write(a);
  wave_out_pause(device_);
  EXPECT_EQ(test_audio_complete(1), 0);
  wave_out_restart(device_);
  EXPECT_EQ(test_audio_complete(1), 1);
}

TEST_F(WaveOutTest, BufferRules) {
  Buffer a('a');
  // A header must be prepared before it is written.
  EXPECT_EQ(wave_out_write(device_, &a.header), kWaveErrUnprepared);
  write(a);
  EXPECT_EQ(wave_out_write(device_, &a.header), kWaveErrStillPlaying) << "already queued";
  EXPECT_EQ(wave_out_write(device_, nullptr), kWaveErrInvalidParam);

  test_audio_fail_writes(1, kWaveErrNoMemory);
  Buffer b('b');
  EXPECT_EQ(wave_out_prepare(device_, &b.header), kWaveOk);
  EXPECT_EQ(wave_out_write(device_, &b.header), kWaveErrNoMemory);
  EXPECT_FALSE(b.header.flags & kWaveHeaderInQueue);
  // The failed write left the header prepared and out of the queue, so it can be written again
  // without another prepare.
  EXPECT_EQ(wave_out_write(device_, &b.header), kWaveOk);
  EXPECT_EQ(test_audio_state().queued, 2);
  // The device hands the queued buffers back while they still exist.
  EXPECT_EQ(wave_out_reset(device_), kWaveOk);
}

TEST_F(WaveOutTest, Volume) {
  uint32_t volume = 0;
  ASSERT_EQ(wave_out_volume(device_, &volume), kWaveOk);
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  ASSERT_EQ(wave_out_set_volume(device_, 0x7FFF7FFF), kWaveOk);
  ASSERT_EQ(wave_out_volume(device_, &volume), kWaveOk);
  EXPECT_EQ(volume, 0x7FFF7FFFu);
  // Checked at the test device too, so a setter that merely remembered the value would not pass.
  EXPECT_EQ(test_audio_state().volume, 0x7FFF7FFFu);
}

TEST(WaveOut, OpenRules) {
  test_audio_install(2);
  Window w = make_window("Audio Rules", kMessageOnlyParent);
  EXPECT_EQ(wave_out_device_count(), 2u);
  WaveOut device = 0;
  // Ids count from 0, so with two devices 2 is the first one out of range.
  EXPECT_EQ(wave_out_open(&device, 2, stereo16(), w, 0, kWaveCallbackWindow), kWaveErrBadDeviceId);
  WaveFormat bad = stereo16();
  // Two 16-bit channels need 4 bytes per frame, so 3 contradicts the other fields.
  bad.block_align = 3;
  EXPECT_EQ(wave_out_open(&device, 0, bad, w, 0, kWaveCallbackWindow), kWaveErrBadFormat);
  bad = stereo16();
  bad.bits_per_sample = 24;
  // Here 6 bytes do match two 24-bit channels, so it is the sample size itself that is refused.
  bad.block_align = 6;
  EXPECT_EQ(wave_out_open(&device, 0, bad, w, 0, kWaveCallbackWindow), kWaveErrBadFormat);
  EXPECT_EQ(wave_out_open(&device, 0, stereo16(), 0x7FFFFFF0, 0, kWaveCallbackWindow),
            kWaveErrInvalidParam);

  // One failure for each of the next two opens. The handle stays 0 through both, and the mapper
  // open after them succeeds because the failures are used up.
  test_audio_fail_opens(2, kWaveErrAllocated);
  EXPECT_EQ(wave_out_open(&device, 0, stereo16(), w, 0, kWaveCallbackWindow), kWaveErrAllocated);
  EXPECT_EQ(wave_out_open(&device, 1, stereo16(), w, 0, kWaveCallbackWindow), kWaveErrAllocated);
  EXPECT_EQ(device, 0u);
  EXPECT_EQ(wave_out_open(&device, kWaveMapper, stereo16(), w, 0, kWaveCallbackWindow), kWaveOk);
  EXPECT_NE(device, 0u);
  EXPECT_EQ(test_audio_state().open_devices, 1);
  EXPECT_EQ(wave_out_close(device), kWaveOk);
  EXPECT_EQ(wave_out_close(device), kWaveErrInvalidHandle);

  // No device at all: the caller's no-device path.
  test_audio_install(0);
  EXPECT_EQ(wave_out_device_count(), 0u);
  EXPECT_NE(wave_out_open(&device, kWaveMapper, stereo16(), w, 0, kWaveCallbackWindow), kWaveOk);
  EXPECT_EQ(wave_out_open(&device, 0, stereo16(), w, 0, kWaveCallbackWindow), kWaveErrBadDeviceId);
  test_audio_remove();
}

TEST(WaveOut, ErrorText) {
  char text[100];
  ASSERT_EQ(wave_out_error_text(kWaveErrBadDeviceId, text, sizeof text), kWaveOk);
  EXPECT_GT(std::strlen(text), 5u);
  char small[6];
  ASSERT_EQ(wave_out_error_text(kWaveErrAllocated, small, sizeof small), kWaveOk);
  // Six bytes hold five characters and the terminator, and shortening the text still counts as
  // success.
  EXPECT_EQ(std::strlen(small), 5u) << "cut to fit with its terminator";
  EXPECT_EQ(wave_out_error_text(9999, text, sizeof text), kWaveErrInvalidParam);
}

// The real ALSA backend on ALSA's "null" PCM, which plays instantly: buffers
// come back in order with their messages, and reset and close work while
// the player thread runs.
TEST(AlsaBackend, NullPcmReturnsBuffersInOrder) {
  test_audio_alsa_pcm("null");
  if (wave_out_device_count() != 1) GTEST_SKIP() << "ALSA null PCM unavailable";
  Window w = make_window("Alsa Null", kMessageOnlyParent);
  WaveOut device = 0;
  ASSERT_EQ(wave_out_open(&device, kWaveMapper, stereo16(), w, 0, kWaveCallbackWindow), kWaveOk);
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (int i = 0; i < 4; ++i) {
    // 8820 bytes are 2205 frames, or 100 ms. Holding each Buffer by pointer keeps its header at
    // one address while the vector grows.
    buffers.push_back(std::make_unique<Buffer>(static_cast<char>(i), 8820));
    ASSERT_EQ(wave_out_prepare(device, &buffers.back()->header), kWaveOk);
    ASSERT_EQ(wave_out_write(device, &buffers.back()->header), kWaveOk);
  }
  std::vector<WaveHeader*> done;
  Message m;
  const auto deadline = std::chrono::steady_clock::now() + kestrova_test::scaled(std::chrono::seconds(30));
  while (done.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    // The filter passes over the open message, which is still waiting in the queue.
    if (peek_message(&m, w, kMsgWaveOutDone, kMsgWaveOutDone, kPeekRemove))
      done.push_back(reinterpret_cast<WaveHeader*>(m.lparam));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(done.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(done[i], &buffers[i]->header);

  // Paused: whatever is written stays queued until reset returns it.
  ASSERT_EQ(wave_out_pause(device), kWaveOk);
  // Both headers were prepared earlier and have come back, so they can be written again as they
  // are.
  ASSERT_EQ(wave_out_write(device, &buffers[0]->header), kWaveOk);
  ASSERT_EQ(wave_out_write(device, &buffers[1]->header), kWaveOk);
  ASSERT_EQ(wave_out_reset(device), kWaveOk);
  EXPECT_FALSE(buffers[1]->header.flags & kWaveHeaderInQueue);
  EXPECT_EQ(drain(w, kMsgWaveOutDone, kMsgWaveOutDone).size(), 2u);
  EXPECT_EQ(wave_out_close(device), kWaveOk);
  test_audio_alsa_pcm("");
}

namespace {

// The real ALSA backend on the test device, which plays in real time.
class AlsaTestDevice : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = kestrova_test::make_temp_dir("alsa"); }
  void TearDown() override { finish(); }
  // Closes the device and removes the test device (before the next case).
  void finish() {
    // Runs at the end of each loop pass in the tests and again from TearDown, so it clears the
    // handles to make a second call harmless. The device is closed before the buffers and the test
    // PCM go away, because the player may still be using them.
    if (device_) {
      EXPECT_EQ(wave_out_close(device_), kWaveOk);
    }
    if (window_ != kNoWindow) destroy_window(window_);
    device_ = 0;
    window_ = kNoWindow;
    buffers_.clear();
    pcm_.reset();
  }
  void open(const test_pcm::Script& script) {
    // The test PCM has to exist before the open, which then reaches it through the mapper.
    pcm_ = std::make_unique<test_pcm::TestPcm>(folder_, script);
    window_ = make_window("Alsa Test Device", kMessageOnlyParent);
    ASSERT_EQ(wave_out_open(&device_, kWaveMapper, stereo16(), window_, 0, kWaveCallbackWindow), kWaveOk);
  }
  // Writes `count` buffers of 100 ms whose left samples count the frames.
  void write_counted(int count) {
    for (int b = 0; b < count; ++b) {
      buffers_.push_back(std::make_unique<Buffer>(0, kFrames * 4));
      auto* samples = reinterpret_cast<int16_t*>(buffers_.back()->data.data());
      for (int i = 0; i < kFrames; ++i) {
        // The numbering runs on across buffers, so a lost or repeated frame can be recognised:
        // buffer 1 starts at 2205. Five buffers end at 11024; at most 14 fit before the value
        // passes 32767.
        samples[2 * i] = static_cast<int16_t>(b * kFrames + i);
        samples[2 * i + 1] = 1;
      }
      ASSERT_EQ(wave_out_prepare(device_, &buffers_.back()->header), kWaveOk);
      ASSERT_EQ(wave_out_write(device_, &buffers_.back()->header), kWaveOk);
    }
  }
  // Waits (bounded) for `count` completions.
  size_t collect_done(size_t count) {
    // Returns the number seen when the wait ends. That is less than count after a timeout and can
    // be more, since each poll takes every waiting completion, so callers compare the result
    // themselves.
    size_t done = 0;
    Message m;
    kestrova_test::wait_until(
        [&] {
          while (peek_message(&m, window_, kMsgWaveOutDone, kMsgWaveOutDone, kPeekRemove)) ++done;
          return done >= count;
        },
        std::chrono::seconds(10));
    return done;
  }

  // A tenth of a second at 22050 frames per second.
  static constexpr int kFrames = 2205;
  std::string folder_;
  std::unique_ptr<test_pcm::TestPcm> pcm_;
  Window window_ = kNoWindow;
  WaveOut device_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace

// A device that fails while playing returns every queued buffer at once and
// refuses later writes, instead of retrying for ever.
TEST_F(AlsaTestDevice, AFailingDeviceReturnsItsBuffersAndRefusesWrites) {
  for (const int error : {EIO, ENODEV}) {
    SCOPED_TRACE(error);
    test_pcm::Script script;
    // The device fails after exactly one buffer, so the other three must come back without having
    // been played.
    script.fail_after_frames = kFrames;
    script.error = error;
    open(script);
    write_counted(4);
    EXPECT_EQ(collect_done(4), 4u);
    EXPECT_TRUE(test_pcm::record().failed);
    EXPECT_EQ(test_pcm::record().frames(), kFrames);
    // The refused write never queues this local buffer, so it may go out of scope at the end of
    // the pass.
    Buffer more(0, kFrames * 4);
    ASSERT_EQ(wave_out_prepare(device_, &more.header), kWaveOk);
    EXPECT_EQ(wave_out_write(device_, &more.header), kWaveErrNoDriver);
    // Each pass opens its own device and window, so the previous ones must be gone first.
    finish();
  }
}

// Pause and restart, with and without the device's own pause: every frame
// is heard once, in order (a device without a pause may play the frame or
// two between the last position asked and its stop again).
TEST_F(AlsaTestDevice, PauseAndRestartPlayEveryFrameOnce) {
  for (const bool can_pause : {true, false}) {
    SCOPED_TRACE(can_pause);
    test_pcm::Script script;
    script.can_pause = can_pause;
    open(script);
    write_counted(5);
    // The first pause falls in the second buffer (frames 2205 to 4409) and the next in the fourth
    // (6615 to 8819), so playback has to resume partway through a buffer.
    for (const int64_t at : {3000, 7000}) {
      ASSERT_TRUE(kestrova_test::wait_until([at] { return test_pcm::record().frames() >= at; },
                                            std::chrono::seconds(10)));
      ASSERT_EQ(wave_out_pause(device_), kWaveOk);
      // Read after the pause returns, as frames may still be played up to then. A device that kept
      // running would add about 1100 frames in the next 50 ms.
      const int64_t heard = test_pcm::record().frames();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(test_pcm::record().frames(), heard) << "paused";
      ASSERT_EQ(wave_out_restart(device_), kWaveOk);
    }
    EXPECT_EQ(collect_done(5), 5u);
    const test_pcm::Record record = test_pcm::record();
    // expected is the next frame not yet heard. A lower number is a replay and is only counted; a
    // higher one means a gap and fails. Hearing 0, 1, 2, 2, 3 gives one repeat and ends with
    // expected at 4.
    int64_t expected = 0, repeated = 0;
    for (int64_t i = 0; i < record.frames(); ++i) {
      // Samples are interleaved, so the left one, which carries the number, is at 2 * i.
      const int64_t n = record.heard[2 * i];
      if (n < expected) {
        ++repeated;
        continue;
      }
      ASSERT_EQ(n, expected) << "frame " << i << ": nothing is left out";
      ++expected;
    }
    EXPECT_EQ(expected, 5 * kFrames);
    // A millisecond is about 22 frames at this rate, and there are two restarts, so up to 44
    // repeats are accepted.
    EXPECT_LE(repeated, 2 * 22) << "at most a millisecond again at each restart";
    finish();
  }
}
