/*
 * Runs the zarnu program as a child process and plays the reading side of its shared memory rings,
 * so that tests can check its pictures, sound and exit. The constructor fills a control block. The
 * input, mode and rings must be set before a start call, because the child is given the handles
 * that exist at that moment. The read calls then poll the rings while also watching the process,
 * and a seek is exchanged through the same block. Destruction ends the rings and expects the child
 * to exit by itself. A probe uses the block alone, without rings.
 */
#include "zarnu_harness.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "media_fixtures.h"
#include "shm_rings.h"
#include "test_support.h"

namespace zarnu_test {

using kestrova::shared_load;
using kestrova::shared_store;
using Clock = std::chrono::steady_clock;

namespace {

// How often the end is asked again meanwhile: a seek that zarnu serves
// starts its rings over, their end marks included.
constexpr int kAskAgainMs = 20;

}  // namespace

std::string zarnu_program() { return kestrova_test::program_folder() + "/zarnu"; }

ZarnuRun::ZarnuRun()
    : block_handle_(kplat::make_shared_memory(kestrova::CONTROL_BLOCK_SIZE)),
      block_view_(block_handle_, 0, kestrova::CONTROL_BLOCK_SIZE),
      block_(block_view_.as<ControlBlock>()) {
  std::memset(block_, 0, sizeof *block_);
  block_->block_size = kestrova::CONTROL_BLOCK_SIZE;
  // Set before the start, so a reader of the block can tell a status that was never written from a
  // 0.
  block_->exit_status = -1;
  block_->mode = kestrova::MODE_FEED;
}

// zarnu is ended as the library's close ends it: it exits by itself, so what
// runs at its exit (LeakSanitizer's check among them) runs too.
ZarnuRun::~ZarnuRun() {
  if (!process_) return;
  const auto deadline = Clock::now() + kestrova_test::scaled(std::chrono::milliseconds(own_end_ms_));
  int code = 0;
  while (!kplat::process_exit_code(process_, &code) && Clock::now() < deadline) {
    close_rings();
    kplat::wait_one(process_, kAskAgainMs);
  }
  // Asked once more because the process may have exited during the last wait, after the loop's own
  // check.
  if (kplat::process_exit_code(process_, &code)) {
    EXPECT_TRUE(kestrova::decoder_own_exit(code)) << "zarnu " << kestrova::child_end_text(code);
    return;
  }
  kplat::process_terminate(process_);
  kplat::wait_one(process_, kestrova_test::scaled_ms(5000));
  ADD_FAILURE() << "zarnu did not end within " << kestrova_test::scaled_ms(own_end_ms_)
                << " ms of the end of its rings and was killed";
}

void ZarnuRun::set_input(const std::string& path) {
  // Clearing the whole field first leaves no rest of a longer earlier path and keeps the last byte
  // zero; a path that doesn't fit is cut.
  std::memset(block_->input_path, 0, sizeof block_->input_path);
  std::strncpy(block_->input_path, path.c_str(), sizeof block_->input_path - 1);
}

void ZarnuRun::add_video_ring(int width, int height) {
  width_ = width;
  height_ = height;
  slots_ = kestrova::slot_count_for_picture(width, height);
  // A ring for a size that zarnu must refuse still gets its header.
  slot_size_ = kestrova::slot_size_for_picture(std::max(width, 0), std::max(height, 0));
  kestrova::create_video_ring(video_, slots_, slot_size_);
  pictures_ = kestrova::PictureRingReader(kestrova::picture_view(video_));
  block_->video_ring_handle = video_.mapping;
  // The block gets the size as asked for, even a negative one, while the ring was sized with 0 in
  // its place.
  block_->frame_width = width;
  block_->frame_height = height;
}

void ZarnuRun::add_audio_ring() {
  kestrova::create_audio_ring(audio_);
  pcm_ = kestrova::PcmRingReader(kestrova::pcm_view(audio_));
  block_->audio_ring_handle = audio_.mapping;
}

bool ZarnuRun::start() { return start_with({std::to_string(block_handle_)}); }

bool ZarnuRun::start_with(const std::vector<std::string>& arguments) {
  return start_program(zarnu_program(), arguments);
}

bool ZarnuRun::start_program(const std::string& program, const std::vector<std::string>& arguments) {
  kplat::SpawnRequest request;
  request.program = program;
  request.argv.push_back(request.program);
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  // The child finds the block by the handle number in its arguments, so that handle and those of
  // the rings must stay open in it.
  request.keep = kestrova::ring_handles(video_, audio_);
  request.keep.insert(request.keep.begin(), block_handle_);
  request.cwd = kestrova_test::program_folder();
  process_ = kplat::spawn_process(request);
  return process_;
}

bool ZarnuRun::wait_exit(int timeout_ms, int* exit_code) {
  if (!process_) return false;
  // A result other than 0 means the process didn't end in time; exit_code is then left untouched.
  if (kplat::wait_one(process_, kestrova_test::scaled_ms(timeout_ms)) != 0) return false;
  int code = 0;
  if (!kplat::process_exit_code(process_, &code)) return false;
  if (exit_code) *exit_code = code;
  return true;
}

bool ZarnuRun::running() {
  int code = 0;
  return process_ && !kplat::process_exit_code(process_, &code);
}

bool ZarnuRun::wait_event(kplat::Handle event, int timeout_ms) {
  kplat::Handle handles[2] = {event, process_};
  const int count = process_ ? 2 : 1;
  const int result = kplat::wait_any(handles, count, timeout_ms);
  // Index 1 is the process, whose handle stays signalled once it has ended. Without this short
  // sleep the callers' polling loops would spin until their deadline.
  if (result == 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
  return result >= 0;
}

ZarnuRun::ReadResult ZarnuRun::read_picture(std::vector<uint8_t>& picture, int timeout_ms) {
  const auto deadline = Clock::now() + kestrova_test::scaled(std::chrono::milliseconds(timeout_ms));
  while (!pictures_.has_entry()) {
    if (pictures_.ended()) {
      // The writer may add a last picture and then end the ring between the two checks, so the
      // ring is looked at again before the end is reported.
      if (!pictures_.has_entry()) return ReadResult::Ended;
      break;
    }
    if (Clock::now() >= deadline) return ReadResult::Timeout;
    wait_event(video_.produced, 20);
  }
  // The mask maps a growing entry number to its slot, which needs a power of two: with 8 slots,
  // entry 10 lies in slot 2.
  const uint8_t* data = video_.slots[pictures_.entry() & (slots_ - 1)];
  picture.assign(data, data + slot_size_ - kestrova::SLOT_TAIL);
  return ReadResult::Picture;
}

void ZarnuRun::release_picture() {
  if (!pictures_.has_entry()) return;
  const int slot = pictures_.entry();
  // An entry equal to the last one released is the same picture queued again, so its slot is not
  // counted as freed twice.
  const bool frees_slot = slot != last_released_;
  if (frees_slot) last_released_ = slot;
  pictures_.release(frees_slot);
}

int ZarnuRun::next_frame_index(int timeout_ms) {
  std::vector<uint8_t> picture;
  switch (read_picture(picture, timeout_ms)) {
    case ReadResult::Ended:
      return -2;
    case ReadResult::Timeout:
      return -3;
    case ReadResult::Picture:
      break;
  }
  // The pixels were copied out by read_picture, so the slot can go back before they are examined.
  release_picture();
  return kestrova_test::media::frame_index_from_bgra(picture.data(), width_, height_, width_ * 4);
}

size_t ZarnuRun::read_audio(uint8_t* destination, size_t n, int timeout_ms) {
  const auto deadline = Clock::now() + kestrova_test::scaled(std::chrono::milliseconds(timeout_ms));
  while (static_cast<size_t>(pcm_.filled()) < n && !pcm_.ended()) {
    if (Clock::now() >= deadline) break;
    wait_event(audio_.produced, 20);
  }
  // Gives fewer than n bytes after the end or a timeout; a negative fill counts as 0 rather than
  // turning into a huge size.
  const size_t m = std::min(n, static_cast<size_t>(std::max(pcm_.filled(), 0)));
  pcm_.take(destination, m);
  return m;
}

std::vector<int16_t> ZarnuRun::read_samples(size_t sample_count, int timeout_ms) {
  std::vector<int16_t> samples(sample_count);
  const size_t got = read_audio(reinterpret_cast<uint8_t*>(samples.data()), sample_count * 2, timeout_ms);
  // Only whole samples are kept: 7 bytes give 3 samples.
  samples.resize(got / 2);
  return samples;
}

bool ZarnuRun::seek(int64_t target, int timeout_ms) {
  kestrova::write_seek_target(*block_, target);
  // Stored after the target, so whoever sees the request finds the new target in place. The answer
  // is the request going back to 0.
  shared_store(block_->seek_request, 1);
  const bool answered = kestrova_test::wait_until([&] { return shared_load(block_->seek_request) == 0; },
                                                  std::chrono::milliseconds(timeout_ms),
                                                  std::chrono::milliseconds(1));
  // The readers start over only after the wait, also when no answer came, so positions from before
  // the seek aren't used on the restarted rings.
  pictures_.restart();
  pcm_.restart();
  last_released_ = 0;
  return answered;
}

void ZarnuRun::close_rings() {
  if (pictures_.open()) pictures_.end();
  if (pcm_.open()) pcm_.end();
  // Both rings are marked as ended before either writer is woken, so a woken writer doesn't find
  // the other ring still open.
  if (pcm_.open()) pcm_.wake_writer();
  if (pictures_.open()) pictures_.wake_writer();
}

ProbeOutcome probe_file(const std::string& path, int64_t start_time, const std::string& thumbnail,
                        bool disable_video) {
  ZarnuRun run;
  run.set_input(path);
  ControlBlock& b = run.block();
  b.mode = kestrova::MODE_PROBE;
  b.start_time = start_time;
  b.disable_video = disable_video ? 1 : 0;
  std::strncpy(b.media_info.thumbnail_path, thumbnail.c_str(), sizeof b.media_info.thumbnail_path - 1);
  ProbeOutcome outcome{};
  if (!run.start()) return outcome;
  outcome.ended = run.wait_exit(30000, &outcome.exit_code);
  // Results are copied out here because the block's memory belongs to run and goes with it on
  // return. They are copied after a timeout too, so callers should look at ended first.
  std::memcpy(&outcome.info, &b.media_info, sizeof outcome.info);
  outcome.exit_status = b.exit_status;
  outcome.length_estimated = b.length_estimated;
  return outcome;
}

}  // namespace zarnu_test
