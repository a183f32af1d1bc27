// The pictures of a long running sequence against the library's writers, in
// this and another process: none that the sequence is still to read is
// replaced, however far into it; a sequence whose process has gone keeps
// nothing; and a sequence of thousands of pictures holds few descriptors, a
// window of its next pictures.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "piped_process.h"
#include "sequence_hold.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace conversion_test;
using kestrova_test::media::media_path;
namespace fs = std::filesystem;

constexpr int kSequencePictures = 400;

std::string picture_in(const std::string& folder, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame%04d.bmp", number);
  return folder + name;
}

// `count` small red pictures numbered from 0: copies, or (`one_file`) links
// to one file, which the sequence then holds under every name at once.
void make_pictures(const kestrova_test::TempDir& dir, int count, bool one_file) {
  const std::string red = dir.file("red.bmp");
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", red}));
  for (int k = 0; k < count; ++k) {
    if (one_file)
      fs::create_hard_link(red, picture_in(dir.path(), k));
    else
      fs::copy_file(red, picture_in(dir.path(), k));
  }
}

int32_t snapshot_onto(const std::string& path) {
  const std::u16string name = kplat::utf8_to_utf16(path);
  return Kestrova_GetCurrentBitmap2(reinterpret_cast<const kestrova_char16*>(name.c_str()));
}

int32_t thumbnail_onto(const std::string& path) {
  return kestrova_test::probe_thumbnail(media_path("v25.mkv"), path);
}

int32_t output_onto(const std::string& path) {
  SourceItem item = make_item(media_path("v25.mkv"), 0, 1000000);
  CodecParameter params = make_params(path, 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const int32_t status = kestrova_test::bounded_call(
      [&] { return Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0); }, 60s, "a conversion");
  Kestrova_DestoryObj(converter);
  return status;
}

// The library's writers, each with its answer to a refusal.
struct PictureWriter {
  const char* name;
  std::function<int32_t(const std::string&)> write;
  int32_t refused;
};
const PictureWriter kPictureWriters[] = {
    {"a snapshot", snapshot_onto, -1},
    {"a probe's thumbnail", thumbnail_onto, -1},
    {"a conversion's output", output_onto, KESTROVA_FAILED},
};

// Pictures early and late in a running sequence of kSequencePictures, in the
// pictures' folder `dir`: the same by another name of the folder, and one
// still to be made.
void expect_no_writer_replaces_a_picture(const kestrova_test::TempDir& dir) {
  const std::string linked = dir.file("linked");
  fs::create_directory_symlink(dir.path(), linked);
  const std::string missing = picture_in(dir.path(), 395);
  fs::remove(missing);
  const std::string picture_bytes = kestrova_test::read_file(picture_in(dir.path(), 0));
  struct Target {
    const char* name;
    std::string path;
    bool exists;
  };
  const Target targets[] = {
      {"picture 3", picture_in(dir.path(), 3), true},
      {"picture 290", picture_in(dir.path(), 290), true},
      {"picture 390", picture_in(dir.path(), 390), true},
      {"picture 390 through a linked folder", picture_in(linked, 390), true},
      {"picture 395, still to be made", missing, false},
  };
  for (const PictureWriter& w : kPictureWriters)
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(w.name) + " onto " + t.name);
      const size_t log_start = kestrova_test::log_size();
      EXPECT_EQ(w.write(t.path), w.refused);
      if (t.exists)
        EXPECT_TRUE(kestrova_test::read_file(t.path) == picture_bytes) << "the picture was replaced";
      else
        EXPECT_FALSE(fs::exists(t.path)) << "the picture was made";
      const std::string log = kestrova_test::log_since(log_start);
      EXPECT_NE(log.find(t.path + ": a running job reads it"), std::string::npos) << log;
    }
  fs::remove(linked);
}

// The pictures locked are the next ones from the picture shown, in the
// order the sequence reads them; all of them are named to the writers until
// the hold is released.
TEST(SequenceHold, TheLockedPicturesMoveWithTheSequenceAndWrapWhenItLoops) {
  kestrova_test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(make_pictures(dir, kSequencePictures, false));
  struct Case {
    const char* name;
    int32_t loop;
    std::vector<int64_t> shown;
    std::vector<int> locked, free;
  };
  const Case cases[] = {
      {"at the start", 0, {}, {0, 63}, {64, 399}},
      {"less than half a window on", 0, {0, 31}, {0, 63}, {64}},
      {"half a window on", 0, {0, 32}, {32, 95}, {31, 96}},
      {"near the end", 0, {380}, {380, 399}, {0, 379}},
      {"near the end, looping", 1, {380}, {380, 399, 0, 43}, {44, 379}},
      {"back at the first, looping", 1, {380, 0}, {0, 63}, {64, 380, 399}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSequence sequence = make_sequence(dir.file("frame%04d.bmp"), 0, kSequencePictures, c.loop);
    kestrova::SequenceHold hold;
    hold.start(sequence);
    for (const int64_t number : c.shown) hold.show(number);
    for (const int number : c.locked) EXPECT_TRUE(kplat::file_in_use(picture_in(dir.path(), number))) << number;
    for (const int number : c.free) {
      EXPECT_FALSE(kplat::file_in_use(picture_in(dir.path(), number))) << number;
      EXPECT_TRUE(kestrova::running_sequence_reads(picture_in(dir.path(), number))) << number;
    }
    EXPECT_FALSE(kestrova::running_sequence_reads(picture_in(dir.path(), kSequencePictures)));
    hold.release();
    for (const int number : c.locked) {
      EXPECT_FALSE(kplat::file_in_use(picture_in(dir.path(), number))) << number;
      EXPECT_FALSE(kestrova::running_sequence_reads(picture_in(dir.path(), number))) << number;
    }
  }
}

TEST(LongPictureSequence, NoWriterOfThisProcessReplacesAPictureStillToBeRead) {
  kestrova_test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(make_pictures(dir, kSequencePictures, false));
  // The sequence is still running when each writer comes.
  const int encoder = start_sequence_held(make_sequence(dir.file("frame%04d.bmp"), 0, kSequencePictures, 0),
                                          dir.file("pictures.nut"));
  ASSERT_NE(encoder, 0);
  expect_no_writer_replaces_a_picture(dir);
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_PENDING) << "the writers came after the sequence's end";
  kill(encoder, SIGCONT);
  Kestrova_Destory();
  // Once it has ended, its pictures are files like any other.
  EXPECT_EQ(thumbnail_onto(picture_in(dir.path(), 390)), 0);
  EXPECT_EQ(kestrova_test::read_file(picture_in(dir.path(), 390)).substr(0, 2), "BM");
}

TEST(LongPictureSequence, NoWriterReplacesAPictureThatAnotherProcessIsStillToRead) {
  kestrova_test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(make_pictures(dir, kSequencePictures, false));
  // Ten seconds a picture: the sequence runs far longer than the test.
  kestrova_test::Process other(dir.path(), {kestrova_test::program_folder() + "/kestrova", "sequence", "-o",
                                            "pictures.nut", "-s", "64x48", "--pattern", "frame%04d.bmp", "--first",
                                            "0", "--count", std::to_string(kSequencePictures), "--picture-period",
                                            "10/1"});
  // Its first picture is held once its set-up is done.
  const std::string first = picture_in(dir.path(), 0);
  ASSERT_TRUE(other.wait_for([&] { return kplat::file_in_use(first) || other.exited(); }, 120s)) << other.err();
  ASSERT_FALSE(other.exited()) << other.err();
  std::optional<int> encoder;
  for (const int pid : kestrova_test::child_processes_of(other.pid()))
    if (kestrova_test::process_name(pid) == "velto") encoder = pid;
  ASSERT_TRUE(encoder);
  ASSERT_EQ(kill(*encoder, SIGSTOP), 0);

  // A conversion of this process to take the snapshots of.
  SourceItem item = make_item(media_path("v25.mkv"), 0, 1000000);
  CodecParameter params = make_params(dir.file("own.nut"), 64, 48);
  ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, 0), 0);
  ASSERT_TRUE(kestrova_test::wait_until(
      [] { return Kestrova_GetCurrentTime() > 0 || Kestrova_GetConvertResult() != KESTROVA_PENDING; }, 60s));
  expect_no_writer_replaces_a_picture(dir);
  ASSERT_FALSE(other.exited()) << "the writers came after the sequence's end\n" << other.err();

  // A sequence whose process has gone keeps no picture from the writers.
  other.signal(SIGKILL);
  EXPECT_EQ(other.finish(60s), 128 + SIGKILL);
  kill(*encoder, SIGCONT);
  EXPECT_TRUE(kestrova_test::wait_until([&] { return kestrova_test::process_gone(*encoder); }, 60s));
  const std::string late = picture_in(dir.path(), 290);
  EXPECT_EQ(thumbnail_onto(late), 0);
  EXPECT_EQ(kestrova_test::read_file(late).substr(0, 2), "BM");
  Kestrova_Destory();
}

// Thousands of pictures run under the usual limit of 1024 descriptors, each
// shown: the sequence holds only a few of them at a time.
TEST(LongPictureSequence, TenThousandPicturesRunUnderTheUsualDescriptorLimit) {
  kestrova_test::TempDir dir;
  constexpr int kPictures = 10000;
  ASSERT_NO_FATAL_FAILURE(make_pictures(dir, kPictures, true));
  rlimit given{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &given), 0);
  rlimit lowered = given;
  if (lowered.rlim_cur > 1024) lowered.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // Ten pictures an output frame: every tenth picture is shown.
  ImageSequence sequence = make_sequence(dir.file("frame%04d.bmp"), 0, kPictures, 0);
  sequence.picture_period_den = 250;
  CodecParameter params = make_params(dir.file("pictures.nut"), 64, 48);
  params.disable_audio = 1;
  const size_t log_start = kestrova_test::log_size();
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const int32_t status = kestrova_test::bounded_call(
      [&] { return Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params); }, 300s, "the sequence");
  EXPECT_EQ(status, KESTROVA_OK);
  EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
  Kestrova_DestoryObj(converter);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &given), 0);
  const std::string log = kestrova_test::log_since(log_start);
  EXPECT_EQ(log.find("Faild to load"), std::string::npos) << log;

  const OutputMedia media = read_output(dir.file("pictures.nut"));
  ASSERT_EQ(media.pictures.size(), 1000u);
  // The last frame shows the last pictures, red (BGRA), not black.
  const std::vector<uint8_t>& last = media.pictures.back();
  ASSERT_GE(last.size(), 4u);
  EXPECT_GT(last[2], 200);
  EXPECT_LT(last[0], 50);
}

}  // namespace
