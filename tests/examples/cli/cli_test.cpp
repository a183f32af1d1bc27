// The example host as a user meets it: a table of invocations with their
// exit codes and a fragment of what they print, Ctrl-C or SIGTERM during a
// conversion (the partial output must play), and the preview's keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_pcm.h"
#include "media_fixtures.h"
#include "piped_process.h"
#include "test_support.h"

// Xlib last: its macros clash with names used above.
#include "x11_find.h"

namespace {

namespace fs = std::filesystem;
using kestrova_test::Process;
using std::chrono::seconds;

std::string kestrova() { return kestrova_test::program_folder() + "/kestrova"; }

// ffmpeg for fixtures and for checking outputs; true when it exits with 0
// and reports no error.
bool ffmpeg(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"});
  std::string err;
  return kestrova_test::run_program(folder, args, nullptr, &err) == 0 && err.empty();
}

double duration_of(const std::string& folder, const std::string& file) {
  std::string out;
  kestrova_test::run_program(
      folder, {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}, &out,
      nullptr);
  return out.empty() ? -1 : std::stod(out);
}

// Seconds of output done by the last "progress" line on stderr, -1 before one.
int progress_seconds(const std::string& err) {
  const size_t at = err.rfind("progress ");
  int minutes = 0, secs = 0;
  if (at == std::string::npos || sscanf(err.c_str() + at, "progress %*d%% %d:%d", &minutes, &secs) != 2) return -1;
  return minutes * 60 + secs;
}

// A minute of pictures (and sound unless `silent`) as long.mp4: longer than
// any test lets it run.
bool make_long_clip(const std::string& folder, bool silent) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25"};
  if (!silent) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:r=44100", "-c:a", "aac", "-shortest"});
  args.insert(args.end(), {"-t", "60", "-c:v", "libx264", "-preset", "ultrafast", "long.mp4"});
  return ffmpeg(folder, args);
}

// The first child of `parent` named `name` (0 when none).
int child_named(int parent, const std::string& name) {
  for (int child : kestrova_test::child_processes_of(parent))
    if (kestrova_test::process_name(child) == name) return child;
  return 0;
}

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(kestrova_test::media::media_path("h264_aac.mp4"), dir_.file("clip.mp4"));
    fs::copy_file(kestrova_test::media::media_path("audio_only.wav"), dir_.file("sound.wav"));
    fs::copy_file(kestrova_test::media::media_path("garbage.bin"), dir_.file("garbage.bin"));
    fs::copy_file(kestrova_test::media::media_path("estimated.aac"), dir_.file("estimated.aac"));
    fs::copy_file(kestrova_test::media::media_path("estimated_long.aac"), dir_.file("estimated_long.aac"));
    fs::copy_file(dir_.file("clip.mp4"), dir_.file("existing.mp4"));
    fs::create_directory(dir_.file("folder"));
  }
  kestrova_test::TempDir dir_;
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int exit_code;
  const char* out_fragment;  // nullptr: not looked at
  const char* err_fragment;
  std::function<void(const kestrova_test::TempDir&)> check;
};

// Runs each case in `dir` and checks its exit code, what it printed and
// what it left.
void expect_cases(const kestrova_test::TempDir& dir, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {kestrova()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(kestrova_test::run_program(dir.path(), argv, &out, &err, c.env), c.exit_code) << err;
    if (c.out_fragment) {
      EXPECT_NE(out.find(c.out_fragment), std::string::npos) << out;
    }
    EXPECT_NE(err.find(c.err_fragment), std::string::npos) << err;
    if (c.exit_code != 0) {
      // One line in words: nothing from the decoder, no bare status numbers.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(err.find("status"), std::string::npos) << err;
      EXPECT_EQ(err.find(" @ 0x"), std::string::npos) << err;
    }
    if (c.check) c.check(dir);
  }
}

TEST_F(CliTest, InvocationsGiveTheirExitCodeAndSayWhatHappened) {
  // Raw streams: no index, so their length cannot be known. A motion JPEG
  // stream can be sought, a bare H.264 stream cannot.
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-i", "clip.mp4", "-an", "-c:v", "copy", "-bsf:v", "h264_mp4toannexb", "-f",
                                   "h264", "raw.h264"}));
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-i", "clip.mp4", "-an", "-c:v", "mjpeg", "-f", "mjpeg", "raw.mjpeg"}));
  // Pictures: pic1..pic2 read, bad2 is no picture.
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-f", "lavfi", "-i", "color=c=red:size=32x24", "-frames:v", "1", "pic1.png"}));
  fs::copy_file(dir_.file("pic1.png"), dir_.file("pic2.png"));
  fs::copy_file(dir_.file("pic1.png"), dir_.file("bad1.png"));
  fs::copy_file(dir_.file("garbage.bin"), dir_.file("bad2.png"));
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-f", "lavfi", "-i", "sine=duration=1.4", "short.wav"}));
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-i", "clip.mp4", "-an", "-frames:v", "1", "one.mp4"}));
  fs::copy_file(dir_.file("clip.mp4"), dir_.file("me@home.mp4"));
  const std::string clip_bytes = kestrova_test::read_file(dir_.file("clip.mp4"));
  fs::copy_file(dir_.file("clip.mp4"), dir_.file("seg_1.mp4"));
  // Its index is in front, so the first half still probes as the whole
  // length: the decoder ends early (after 1.4 s), and the conversion ends
  // a second after that.
  ASSERT_TRUE(kestrova_test::write_file(dir_.file("cut-short.mp4"), clip_bytes.substr(0, clip_bytes.size() / 2)));
  // Links at output names: one to a file of the user's, one that leads nowhere yet.
  ASSERT_TRUE(kestrova_test::write_file(dir_.file("victim.mp4"), "the user's own bytes"));
  fs::create_symlink("victim.mp4", dir_.file("link.mp4"));
  fs::create_symlink("created.mp4", dir_.file("dangling.mp4"));
  const std::vector<Case> cases = {
      {"overview help", {"--help"}, {}, 0, "usage: kestrova COMMAND", "", nullptr},
      {"command help", {"convert", "--help"}, {}, 0, "-y, --overwrite", "", nullptr},
      {"preview help lists keys", {"preview", "-h"}, {}, 0, "snapshot", "", nullptr},
      {"sequence help names what it needs", {"sequence", "--help"}, {}, 0,
       "usage: kestrova sequence [options] -o OUT -p PATTERN -c N\n", "", nullptr},
      {"version", {"--version"}, {}, 0, "kestrova ", "", nullptr},
      {"no command", {}, {}, 2, "", "COMMAND is missing", nullptr},
      {"unknown command", {"frobnicate"}, {}, 2, "", "unknown command 'frobnicate'", nullptr},
      {"unknown option", {"convert", "--bogus", "-o", "x.mp4", "clip.mp4"}, {}, 2, "", "unknown option '--bogus'", nullptr},
      {"missing value", {"convert", "clip.mp4", "-o"}, {}, 2, "", "option '-o' needs a value", nullptr},
      {"bad size", {"preview", "--size", "0x3", "clip.mp4"}, {}, 2, "", "'--size'", nullptr},
      {"odd size", {"convert", "--size", "321x241", "-o", "odd.mp4", "clip.mp4@0-1"}, {}, 2, "",
       "'--size' wants an even width and height, not '321x241'",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("odd.mp4"))); }},
      {"odd size of a sequence", {"sequence", "-o", "odd.mp4", "--size", "3x3", "--pattern", "pic%d.png", "--count", "2"},
       {}, 2, "", "not '3x3'", nullptr},
      {"bad trim", {"convert", "-o", "x.mp4", "clip.mp4@5-2"}, {}, 2, "", "'clip.mp4@5-2'", nullptr},
      {"-y with -n", {"convert", "-y", "-n", "-o", "x.mp4", "clip.mp4"}, {}, 2, "", "contradict", nullptr},
      {"bad pattern", {"sequence", "-o", "s.mp4", "--pattern", "p%s.png", "--count", "2"}, {}, 2, "", "'--pattern'", nullptr},
      {"display that does not open", {"preview", "clip.mp4"}, {"DISPLAY=:7777"}, 1, "",
       "cannot open the display ':7777'", nullptr},
      {"missing input", {"probe", "missing.mp4"}, {}, 1, "", "'missing.mp4': no such file", nullptr},
      {"missing picture", {"sequence", "-o", "s.mp4", "--pattern", "p%02d.png", "--count", "2"}, {}, 1, "",
       "p01.png': no such file", nullptr},
      {"folder as input", {"convert", "-o", "x.mp4", "folder"}, {}, 1, "", "it is a folder", nullptr},
      {"not media", {"probe", "garbage.bin"}, {}, 1, "", "check that it is a media file", nullptr},
      {"probe by meaning, relative thumbnail", {"probe", "clip.mp4", "--thumbnail", "thumb.bmp"}, {}, 0,
       "yuv420p", "",
       [](const kestrova_test::TempDir& d) { EXPECT_TRUE(fs::is_regular_file(d.file("thumb.bmp"))); }},
      {"existing output refused", {"convert", "-o", "existing.mp4", "clip.mp4"}, {}, 1, "", "give -y (--overwrite)", nullptr},
      {"output is an input even with -y", {"convert", "-y", "-o", "./folder/../clip.mp4", "clip.mp4@0-1"}, {}, 1, "",
       "is also an input",
       [&](const kestrova_test::TempDir& d) { EXPECT_EQ(kestrova_test::read_file(d.file("clip.mp4")), clip_bytes); }},
      {"a later numbered file exists", {"convert", "--segment", "1", "-o", "seg.mp4", "clip.mp4@0-2"}, {}, 1, "",
       "seg_1.mp4", [&](const kestrova_test::TempDir& d) {
         EXPECT_EQ(kestrova_test::read_file(d.file("seg_1.mp4")), clip_bytes);
         EXPECT_FALSE(fs::exists(d.file("seg_0.mp4")));
       }},
      {"segments shorter than a second", {"convert", "--segment", "0.5", "-o", "half.mp4", "clip.mp4@0-2"}, {}, 2, "",
       "'--segment' wants at least 1 second",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("half.mp4"))); }},
      {"-y never writes through a link", {"convert", "-y", "-o", "link.mp4", "clip.mp4@0-1"}, {}, 1, "",
       "'link.mp4': it is a symbolic link", [](const kestrova_test::TempDir& d) {
         EXPECT_TRUE(kestrova_test::read_file(d.file("victim.mp4")) == "the user's own bytes");
         EXPECT_TRUE(fs::is_symlink(d.file("link.mp4")));
       }},
      {"a dangling link is an existing name", {"convert", "-o", "dangling.mp4", "clip.mp4@0-1"}, {}, 1, "",
       "'dangling.mp4': it is a symbolic link",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("created.mp4"))); }},
      {"output folder missing", {"convert", "-o", "nowhere/x.mp4", "clip.mp4"}, {}, 1, "", "does not exist", nullptr},
      {"unknown container", {"convert", "-o", "bad.xyz", "clip.mp4@0-1"}, {}, 1, "", "velto: Unable to find a suitable",
       nullptr},
      {"unknown codec", {"convert", "-o", "bad.mp4", "--vcodec", "nosuchcodec", "clip.mp4@0-1"}, {}, 1, "",
       "nosuchcodec", nullptr},
      {"-y with a run that fails before writing leaves the old file, and says so",
       {"convert", "-y", "-o", "existing.mp4", "--vcodec", "nosuchcodec", "clip.mp4@0-1"}, {}, 1, "",
       "nothing was written: the old 'existing.mp4' is unchanged",
       [&](const kestrova_test::TempDir& d) { EXPECT_EQ(kestrova_test::read_file(d.file("existing.mp4")), clip_bytes); }},
      {"a sound format for items with pictures", {"convert", "-o", "pictures.wav", "clip.mp4@0-1"}, {}, 1, "",
       "give --no-video", nullptr},
      // A round of sound must fit the decoder's ring: the line says which
      // options to lower, and to what.
      {"sound too large for a round without pictures",
       {"convert", "-o", "loud.wav", "--no-video", "--rate", "96000", "--channels", "6", "sound.wav@0-1"}, {}, 1, "",
       "(at most 65535 with 6 channels) or channels; give a lower --rate or fewer --channels",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("loud.wav"))); }},
      {"sound too large for a long frame",
       {"convert", "-o", "long.mp4", "--period", "2/1", "--rate", "96000", "--channels", "6", "clip.mp4@0-2"}, {}, 1,
       "", "give a lower --rate, fewer --channels or a shorter --period", nullptr},
      {"a decoder that ends early: the kept output is described",
       {"convert", "-o", "half-out.mp4", "cut-short.mp4"}, {}, 1, "",
       "ended at 1.37 s of 3.00 s; the output keeps 1.37 s; 'half-out.mp4' is kept: it plays for 0:01 but holds only "
       "what was done",
       [](const kestrova_test::TempDir& d) { EXPECT_TRUE(ffmpeg(d.path(), {"-i", "half-out.mp4", "-f", "null", "-"})); }},
      {"unknown length", {"convert", "-o", "mjpeg.mp4", "raw.mjpeg"}, {}, 1, "", "raw.mjpeg@START-END", nullptr},
      {"the trim advised for an unknown length converts", {"convert", "-o", "mjpeg.mp4", "raw.mjpeg@0-1"}, {}, 0,
       "wrote mjpeg.mp4", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "mjpeg.mp4"), 1.0, 0.15); }},
      // A trim would not help a bare stream: no advice to give one.
      {"bare stream refused without a trim", {"convert", "-o", "raw.mp4", "raw.h264"}, {}, 1, "", "a bare stream",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("raw.mp4"))); }},
      {"probe of a bare stream", {"probe", "raw.h264"}, {}, 0, "unknown (a bare stream", "", nullptr},
      {"forced trim of a bare stream never gives a black file", {"convert", "-o", "raw.mp4", "raw.h264@0-1"}, {}, 1, "",
       "'raw.h264@0-1'", [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("raw.mp4"))); }},
      {"the help says so too", {"convert", "--help"}, {}, 0, "a bare stream without a container", "", nullptr},
      // The decoder is another program: the host's standard input is not its own.
      {"standard input as an item", {"convert", "-o", "stdin.mp4", "/dev/stdin@0-1"}, {}, 1, "",
       "'/dev/stdin@0-1': standard input cannot be read",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("stdin.mp4"))); }},
      // A valid file of one picture is no broken media file.
      {"probe of a single picture", {"probe", "one.mp4"}, {}, 0, "none usable (its 320x240 video stream", "", nullptr},
      {"convert a single picture", {"convert", "-o", "one-out.mp4", "one.mp4"}, {}, 1, "",
       "video stream is too short", nullptr},
      {"a name with '@' is a file", {"convert", "-o", "at.mp4", "me@home.mp4", "me@home.mp4@0-1"}, {}, 0,
       "wrote at.mp4", "", nullptr},
      {"relative items, replace with -y", {"convert", "-y", "-o", "existing.mp4", "clip.mp4@0-1", "sound.wav@0-1"}, {}, 0,
       "wrote existing.mp4", "",
       [](const kestrova_test::TempDir& d) {
         EXPECT_NEAR(duration_of(d.path(), "existing.mp4"), 2.0, 0.15);
         // Its probes write no thumbnail: none is shown, and a probe's
         // default one is left alone.
         EXPECT_FALSE(fs::exists(std::string(getenv("HOME")) + "/.cache/kestrova/tempthumbdata-c.bmp"));
       }},
      // The frames past the last picture are black by design.
      {"picture sequence", {"sequence", "-o", "pics.mp4", "--size", "32x24", "--pattern", "pic%d.png", "--count", "2"},
       {}, 0, "wrote pics.mp4", "", nullptr},
      {"a picture that cannot be read fails the sequence, the output stays",
       {"sequence", "-o", "bad.mp4", "--size", "32x24", "--pattern", "bad%d.png", "--count", "2"}, {}, 1, "",
       "bad2.png' could not be read", [](const kestrova_test::TempDir& d) {
         EXPECT_NEAR(duration_of(d.path(), "bad.mp4"), 30.0, 0.15);
       }},
      // Sound alone lasts as long as its items, not whole seconds.
      {"the length written is the output's", {"convert", "-o", "short.m4a", "-f", "mp4", "short.wav"}, {}, 0,
       "wrote short.m4a: 0:01", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "short.m4a"), 1.4, 0.05); }},
      // The second item ends between two whole seconds of the first one's
      // grid: a complete output, judged by the library's status.
      {"sound-only items that end mid-second", {"convert", "-o", "joined.m4a", "-f", "mp4", "sound.wav@0-1.5",
                                                "sound.wav@1-1.5"},
       {}, 0, "wrote joined.m4a: 0:02", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "joined.m4a"), 2.0, 0.05); }},
      {"sound only needs no flag", {"convert", "-o", "sound.m4a", "-f", "mp4", "sound.wav"}, {}, 0, "wrote sound.m4a", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "sound.m4a"), 3.0, 0.15); }},
  };
  expect_cases(dir_, cases);
}

// A decoder program that is found but cannot run (the loader misses a
// shared library: exit 127) or crashes is reported as such, not as a file
// that holds no media.
TEST_F(CliTest, ADecoderThatCannotRunIsSaidToBe) {
  const struct {
    const char* name;
    const char* script;
    const char* said;
  } cases[] = {
      {"cannot run", "#!/bin/sh\nexit 127\n",
       "cannot read 'clip.mp4': its decoder program zarnu exited with code 127: it could not be run (a shared library "
       "missing?); check that kestrova is installed completely"},
      {"crashes", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n",
       "cannot read 'clip.mp4': its decoder program zarnu was killed by signal 11 (SIGSEGV); try again"},
  };
  // A host of its own, with that zarnu beside it, in a folder only its
  // owner may write (whatever the umask).
  constexpr fs::perms kProgram = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
  fs::create_directory(dir_.file("host"));
  fs::permissions(dir_.file("host"), kProgram);
  fs::copy_file(kestrova(), dir_.file("host/kestrova"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kestrova_test::write_file(dir_.file("host/zarnu"), c.script));
    fs::permissions(dir_.file("host/zarnu"), kProgram);
    for (const char* command : {"probe", "convert"}) {
      std::vector<std::string> argv = {dir_.file("host/kestrova"), command, "clip.mp4"};
      if (std::string(command) == "convert") argv.insert(argv.begin() + 2, {"-o", "out.mp4"});
      std::string err;
      EXPECT_EQ(kestrova_test::run_program(dir_.path(), argv, nullptr, &err), 1) << err;
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
      EXPECT_EQ(err.find("media file"), std::string::npos) << err;
    }
  }
}

// What a user meets when the job ends otherwise than asked: files kept or
// replaced, an item cut, a preview with nothing to quit it.
TEST_F(CliTest, OutputsAndEndsSayWhatHappened) {
  const std::string clip_bytes = kestrova_test::read_file(dir_.file("clip.mp4"));
  // A thumbnail name that is a link to another file, and numbered files of
  // an earlier run of four seconds.
  ASSERT_TRUE(kestrova_test::write_file(dir_.file("target.bmp"), "not a thumbnail"));
  fs::create_symlink("target.bmp", dir_.file("link.bmp"));
  ASSERT_TRUE(kestrova_test::write_file(dir_.file("old.bmp"), "an earlier thumbnail"));
  for (int n = 0; n < 4; ++n)
    ASSERT_TRUE(kestrova_test::write_file(dir_.file("run_" + std::to_string(n) + ".mp4"), "an earlier segment"));
  // ALSA's default device plays in real time and fails after 1.5 s.
  test_pcm::Script failing;
  failing.fail_after_frames = 22050 * 3 / 2;
  const std::string failing_sound = test_pcm::write_config(dir_.path(), failing, true);
  const std::vector<Case> cases = {
      {"existing thumbnail refused", {"probe", "-t", "existing.mp4", "clip.mp4"}, {}, 1, "", "give -y (--overwrite)",
       [&](const kestrova_test::TempDir& d) { EXPECT_EQ(kestrova_test::read_file(d.file("existing.mp4")), clip_bytes); }},
      {"existing thumbnail replaced with -y", {"probe", "-y", "-t", "old.bmp", "clip.mp4"}, {}, 0, "old.bmp", "",
       [](const kestrova_test::TempDir& d) { EXPECT_EQ(kestrova_test::read_file(d.file("old.bmp")).substr(0, 2), "BM"); }},
      {"thumbnail through a link is refused", {"probe", "-y", "-t", "link.bmp", "clip.mp4"}, {}, 1, "",
       "cannot write the thumbnail 'link.bmp': it is a symbolic link", [](const kestrova_test::TempDir& d) {
         EXPECT_EQ(kestrova_test::read_file(d.file("target.bmp")), "not a thumbnail");
       }},
      {"output to a pipe", {"convert", "-o", "-", "clip.mp4@0-1"}, {}, 2, "", "output to a pipe ('-') is not offered",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("-"))); }},
      {"numbered files of an earlier, longer run are named, not removed",
       {"convert", "-y", "--segment", "1", "-o", "run.mp4", "clip.mp4@0-2"}, {}, 0,
       "wrote 2 numbered file(s) run_0.mp4 to run_1.mp4 (run_2.mp4 and on are from an earlier run)", "",
       [](const kestrova_test::TempDir& d) {
         EXPECT_EQ(kestrova_test::read_file(d.file("run_3.mp4")), "an earlier segment");
         EXPECT_NE(kestrova_test::read_file(d.file("run_1.mp4")), "an earlier segment");
       }},
      {"an end past the file's end is said to be cut there", {"convert", "-o", "past.mp4", "clip.mp4@2-60"}, {}, 0,
       "wrote past.mp4", "'clip.mp4@2-60': the file ends at ", nullptr},
      // FFmpeg estimates the lengths from the bit rate (under 8 s and over
      // 40 s of 12 s): the file's real end counts, and a whole file is
      // converted whole.
      {"a whole file whose length is estimated short", {"convert", "--no-video", "-o", "short.wav", "estimated.aac"},
       {}, 0, "wrote short.wav", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "short.wav"), 12.05, 0.1); }},
      {"a whole file whose length is estimated long",
       {"convert", "--no-video", "-o", "long.wav", "estimated_long.aac"}, {}, 0, "wrote long.wav", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "long.wav"), 12.05, 0.1); }},
      // Past the bound of the probe's read (set small here) the estimate of
      // over 40 s is kept; the item ends where the file really does.
      {"a whole file past the read bound ends where the file does",
       {"convert", "--no-video", "-o", "bound.wav", "estimated_long.aac"}, {"KESTROVA_LENGTH_READ_BYTES=1000"}, 0,
       "wrote bound.wav: 0:12", "",
       [](const kestrova_test::TempDir& d) {
         EXPECT_NEAR(duration_of(d.path(), "bound.wav"), 12.05, 0.1);
         const std::string log = kestrova_test::read_file(std::string(std::getenv("HOME")) +
                                                          "/Documents/Log Files/kestrova.log");
         EXPECT_NE(log.find("estimated_long.aac: its length "), std::string::npos) << log;
         EXPECT_NE(log.find("Item 1 ends at 12.0"), std::string::npos) << log;
       }},
      {"an item after one past the read bound follows its real end",
       {"convert", "-o", "bound.mp4", "estimated_long.aac", "clip.mp4@0-1"}, {"KESTROVA_LENGTH_READ_BYTES=1000"}, 0,
       "wrote bound.mp4: 0:13", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "bound.mp4"), 13.05, 0.1); }},
      {"an estimated length cuts no item", {"convert", "-o", "whole.m4a", "-f", "mp4", "estimated.aac@0-11.9"}, {}, 0,
       "wrote whole.m4a", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "whole.m4a"), 11.9, 0.1); }},
      {"an estimated length refuses no start past it",
       {"convert", "-o", "late.m4a", "-f", "mp4", "estimated.aac@8.4-10.6"}, {}, 0, "wrote late.m4a", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "late.m4a"), 2.2, 0.1); }},
      {"an item past the real end of a file of estimated length is cut there",
       {"convert", "-o", "beyond.m4a", "-f", "mp4", "estimated.aac@10.5-14"}, {}, 0, "wrote beyond.m4a",
       "'estimated.aac@10.5-14': the file ends at ",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "beyond.m4a"), 1.55, 0.1); }},
      {"preview without a window and without keys ends at the end of the list", {"preview", "clip.mp4@0-1"}, {}, 0,
       "end of the list: quitting", "", nullptr},
      {"a sound device that fails while playing", {"preview", "clip.mp4@0-3"}, {"ALSA_CONFIG_PATH=" + failing_sound},
       0, "end of the list: quitting", "kestrova: the sound device failed: playing without sound", nullptr},
  };
  expect_cases(dir_, cases);
}

// How many frames in a row show the same picture, for each run of them in
// `file` (a losslessly coded output).
std::vector<int> picture_runs(const std::string& folder, const std::string& file) {
  std::string out;
  kestrova_test::run_program(folder, {"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", file,
                                      "-map", "0:v", "-f", "framemd5", "-"},
                             &out, nullptr);
  std::vector<int> runs;
  std::string last;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string hash = line.substr(line.rfind(',') + 1);
    if (runs.empty() || hash != last) runs.push_back(0);
    runs.back() += 1;
    last = hash;
  }
  return runs;
}

// A picture file as an item lasts the span asked of it, whichever reader
// FFmpeg gives it to (a large JPEG another than a small one): its picture
// on every frame, an animated GIF's last one held after its pictures.
TEST_F(CliTest, StillPicturesLastTheSpanAskedOfThem) {
  const std::vector<std::string> one = {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"};
  for (const char* file : {"small.jpg", "one.png", "one.bmp", "one.gif"}) {
    std::vector<std::string> args = one;
    args.push_back(file);
    ASSERT_TRUE(ffmpeg(dir_.path(), args));
  }
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", "large.jpg"}));
  // Three pictures at 5 a second: 0.6 s.
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-frames:v", "3", "three.gif"}));
  auto shows = [](const char* output, std::vector<int> runs) {
    return [output, runs](const kestrova_test::TempDir& d) { EXPECT_EQ(picture_runs(d.path(), output), runs); };
  };
  const std::vector<Case> cases = {
      {"small JPEG", {"convert", "--vcodec", "ffv1", "-o", "small.mkv", "small.jpg@0-2"}, {}, 0, "wrote small.mkv", "",
       shows("small.mkv", {50})},
      {"large JPEG", {"convert", "--vcodec", "ffv1", "-o", "large.mkv", "large.jpg@0-2"}, {}, 0, "wrote large.mkv", "",
       shows("large.mkv", {50})},
      {"PNG from a later start", {"convert", "--vcodec", "ffv1", "-o", "png.mkv", "one.png@1-3"}, {}, 0,
       "wrote png.mkv", "", shows("png.mkv", {50})},
      {"BMP", {"convert", "--vcodec", "ffv1", "-o", "bmp.mkv", "one.bmp@0-2"}, {}, 0, "wrote bmp.mkv", "",
       shows("bmp.mkv", {50})},
      {"GIF of one picture", {"convert", "--vcodec", "ffv1", "-o", "gif.mkv", "one.gif@0-2"}, {}, 0, "wrote gif.mkv",
       "", shows("gif.mkv", {50})},
      {"animated GIF, its last picture held", {"convert", "--vcodec", "ffv1", "-o", "three.mkv", "three.gif@0-2"}, {},
       0, "wrote three.mkv", "", shows("three.mkv", {5, 5, 40})},
      {"animated GIF from its middle", {"convert", "--vcodec", "ffv1", "-o", "middle.mkv", "three.gif@0.2-2"}, {}, 0,
       "wrote middle.mkv", "", shows("middle.mkv", {5, 40})},
      {"a picture after a clip", {"convert", "-o", "after.mp4", "clip.mp4@0-1", "large.jpg@0-1.5"}, {}, 0,
       "wrote after.mp4", "",
       [](const kestrova_test::TempDir& d) { EXPECT_NEAR(duration_of(d.path(), "after.mp4"), 2.5, 0.05); }},
      {"a picture without a span", {"convert", "-o", "none.mp4", "large.jpg"}, {}, 1, "",
       "'large.jpg': a still picture (or a stream of them) has no length of its own; give the time to show it as "
       "large.jpg@START-END",
       [](const kestrova_test::TempDir& d) { EXPECT_FALSE(fs::exists(d.file("none.mp4"))); }},
      {"an animated GIF from after its end", {"convert", "-o", "late.mp4", "three.gif@1-2"}, {}, 1, "",
       "'three.gif@1-2': the file lasts only 0.60 s; choose a start before its end", nullptr},
      {"probe of a picture", {"probe", "large.jpg"}, {}, 0, "length         unknown (give FILE@START-END", "", nullptr},
      {"probe of a file whose length FFmpeg estimates", {"probe", "estimated.aac"}, {}, 0,
       "length         12.0", "", nullptr},
      {"probe of a music file's cover", {"probe", kestrova_test::media::media_path("cover.mp3")}, {}, 0,
       "frame rate     none (a still picture)\n", "", nullptr},
      {"probe of an animated GIF", {"probe", "three.gif"}, {}, 0, "length         0.600 s", "", nullptr},
  };
  expect_cases(dir_, cases);
}

// The overview gives each command the first line of its summary: a whole
// sentence, not one cut off in the middle.
TEST_F(CliTest, OverviewSaysEachCommandInAWholeSentence) {
  std::string out;
  ASSERT_EQ(kestrova_test::run_program(dir_.path(), {kestrova(), "--help"}, &out, nullptr), 0);
  const size_t from = out.find("commands:\n");
  ASSERT_NE(from, std::string::npos) << out;
  const std::string commands = out.substr(from + 10, out.find("\n\n", from) - from - 10);
  std::istringstream lines(commands);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(line.back(), '.') << line;
  EXPECT_EQ(count, 4) << commands;
}

// The cause of a failure is read from the library's log, which every run
// makes anew; the new log usually takes the inode the old one freed, and
// a run that fails the same way writes a log of the same size.
// A path too long for the library is called that, not "no media file".
TEST_F(CliTest, APathThatIsTooLongIsSaidToBe) {
  const std::string input = kestrova_test::make_deep_folder(dir_.path(), 325 - 9) + "/clip.mp4";
  fs::copy_file(dir_.file("clip.mp4"), input);
  const std::string cache = kestrova_test::make_deep_folder(dir_.file("cache"), 253);  // 262 with "/kestrova"
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> env;
    const char* said;
  } cases[] = {
      {"input of 325 characters", input, {}, "': its path is too long (325 bytes, at most 259); use a shorter one"},
      {"cache folder of 262 characters", "clip.mp4", {"XDG_CACHE_HOME=" + cache},
       "'clip.mp4': the thumbnail's path is too long (282 bytes, at most 259); use a shorter one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(kestrova_test::run_program(dir_.path(), {kestrova(), "probe", c.input}, &out, &err, c.env), 1) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("media file"), std::string::npos) << err;
  }
}

TEST_F(CliTest, AFailureRepeatedInANewLogStillNamesItsCause) {
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    std::string err;
    EXPECT_EQ(kestrova_test::run_program(
                  dir_.path(), {kestrova(), "convert", "-y", "-o", "bad.mp4", "--vcodec", "nosuchcodec", "clip.mp4@0-1"},
                  nullptr, &err),
              1);
    EXPECT_NE(err.find("unknown video codec \"nosuchcodec\""), std::string::npos) << err;
  }
}

// Another process of the same user logs failures the whole time a job
// fails: the example host names its own cause, never the other one's.
TEST_F(CliTest, AFailureNamesItsOwnCauseWhileAnotherProcessLogs) {
  const std::string log = std::string(std::getenv("HOME")) + "/Documents/Log Files/kestrova.log";
  fs::create_directories(fs::path(log).parent_path());
  std::atomic<bool> done{false};
  // A line as another process's library writes it, appended by path each
  // time, as a process that opens the log meanwhile would find it.
  std::thread other([&] {
    const std::string line = "[1] *** Cause of another job\n";
    while (!done) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string err;
  const int code = kestrova_test::run_program(
      dir_.path(), {kestrova(), "convert", "-y", "-o", "bad.mp4", "--vcodec", "nosuchcodec", "clip.mp4@0-1"}, nullptr,
      &err);
  done = true;
  other.join();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("unknown video codec \"nosuchcodec\""), std::string::npos) << err;
  EXPECT_EQ(err.find("another job"), std::string::npos) << err;
}

// The value after `label` on its line of `text`, "" when there is none.
std::string line_value(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return {};
  const size_t from = text.find_first_not_of(' ', at + label.size());
  return from == std::string::npos ? std::string() : text.substr(from, text.find('\n', from) - from);
}

// "WxH" of a BMP file, "" when it is none.
std::string bmp_size(const std::string& path) {
  const std::string bytes = kestrova_test::read_file(path);
  if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0) return {};
  int32_t width = 0, height = 0;
  std::memcpy(&width, bytes.data() + 18, 4);
  std::memcpy(&height, bytes.data() + 22, 4);
  return std::to_string(width) + "x" + std::to_string(std::abs(height));
}

// The decoder run by a probe of the example host that this test started,
// 0 while there is none.
int probe_decoder() {
  for (int host : kestrova_test::child_processes())
    for (int child : kestrova_test::child_processes_of(host))
      if (kestrova_test::process_name(child) == "zarnu") return child;
  return 0;
}

// Starts `kestrova probe clip.mp4` in `folder` and stops its decoder: the
// decoder's pid, 0 when none could be caught. A probe whose decoder ends
// before it is seen is started again.
int probe_with_stopped_decoder(const std::string& folder, std::unique_ptr<Process>* probe) {
  int decoder = 0;
  for (int attempt = 0; attempt < 20 && decoder == 0; ++attempt) {
    *probe = std::make_unique<Process>(folder, std::vector<std::string>{kestrova(), "probe", "clip.mp4"});
    kestrova_test::wait_until([&] { return (decoder = probe_decoder()) != 0 || (*probe)->exited(); },
                              std::chrono::seconds(60));
    if (decoder != 0 && kill(decoder, SIGSTOP) != 0) decoder = 0;
  }
  return decoder;
}

// Two probes of one user at once, without a thumbnail name: the second, run
// while the first one's decoder is held stopped, writes a thumbnail of its
// own and names it; neither overwrites the other's picture.
TEST_F(CliTest, ProbesAtOnceEachWriteTheThumbnailTheyName) {
  fs::copy_file(kestrova_test::media::media_path("v25.mkv"), dir_.file("small.mkv"));
  std::unique_ptr<Process> first;
  const int decoder = probe_with_stopped_decoder(dir_.path(), &first);
  ASSERT_NE(decoder, 0);
  std::string out, err;
  const int second_code = kestrova_test::run_program(dir_.path(), {kestrova(), "probe", "small.mkv"}, &out, &err);
  kill(decoder, SIGCONT);
  ASSERT_EQ(second_code, 0) << err;
  ASSERT_EQ(first->finish(seconds(120)), 0) << first->err();
  const std::string first_thumbnail = line_value(first->out(), "thumbnail");
  const std::string second_thumbnail = line_value(out, "thumbnail");
  EXPECT_NE(first_thumbnail, second_thumbnail);
  EXPECT_EQ(bmp_size(first_thumbnail), "320x240") << first_thumbnail;
  EXPECT_EQ(bmp_size(second_thumbnail), "192x96") << second_thumbnail;
}

// A probe whose decoder stops answering is ended by the library's deadline
// (a minute): the line says so rather than doubting the file.
TEST_F(CliTest, AProbeWhoseDecoderStopsSaysSo) {
  std::unique_ptr<Process> probe;
  const int decoder = probe_with_stopped_decoder(dir_.path(), &probe);
  ASSERT_NE(decoder, 0);
  EXPECT_EQ(probe->finish(seconds(240)), 1) << probe->err();
  kill(decoder, SIGKILL);  // left stopped only when the library failed to end it
  EXPECT_NE(probe->err().find("cannot read 'clip.mp4': its decoder stopped answering and was ended"),
            std::string::npos)
      << probe->err();
  EXPECT_EQ(probe->err().find("media file"), std::string::npos) << probe->err();
}

// Ctrl-C (and SIGTERM) stop a conversion through the library's abort: the
// output is finished and plays, with what was done.
TEST_F(CliTest, InterruptedConversionLeavesAPlayableFile) {
  ASSERT_TRUE(make_long_clip(dir_.path(), false));
  struct Stop {
    int signal;
    int exit_code;
    const char* output;
  };
  for (const Stop& stop : {Stop{SIGINT, 130, "part.mp4"}, Stop{SIGTERM, 143, "part.mkv"}}) {
    SCOPED_TRACE(stop.output);
    Process process(dir_.path(), {kestrova(), "convert", "--progress", "--size", "640x480", "-o", stop.output,
                                  "long.mp4"});
    // Signalled once a progress line shows a second of output done.
    ASSERT_TRUE(process.wait_for([&] { return progress_seconds(process.err()) >= 1; }, seconds(120)))
        << process.err();
    process.signal(stop.signal);
    EXPECT_EQ(process.finish(seconds(60)), stop.exit_code) << process.err();
    EXPECT_NE(process.err().find("interrupted"), std::string::npos) << process.err();
    const double written = duration_of(dir_.path(), stop.output);
    EXPECT_GT(written, 0.5);
    EXPECT_LT(written, 59.0) << "the conversion ran to the end before the signal";
    EXPECT_TRUE(ffmpeg(dir_.path(), {"-i", stop.output, "-f", "null", "-"})) << "the partial output plays";
  }
}

// A child killed mid-way: an encoder leaves an output without its index,
// which is kept (nothing written is lost) and the line says what it is; a
// decoder is said to have died, not to have ended.
TEST_F(CliTest, AConversionCutOffSaysItsOutputMayNotPlay) {
  ASSERT_TRUE(make_long_clip(dir_.path(), true));
  struct Killed {
    const char* child;
    const char* told;
  };
  for (const Killed& killed : {Killed{"velto", "'cut.mp4' is kept but incomplete and may not play"},
                               Killed{"zarnu", "Decoder of item 1 died at "}}) {
    SCOPED_TRACE(killed.child);
    Process process(dir_.path(),
                    {kestrova(), "convert", "-y", "--progress", "--size", "640x480", "-o", "cut.mp4", "long.mp4"});
    ASSERT_TRUE(process.wait_for([&] { return progress_seconds(process.err()) >= 1; }, seconds(120)))
        << process.err();
    const int child = child_named(process.pid(), killed.child);
    ASSERT_NE(child, 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    EXPECT_EQ(process.finish(seconds(60)), 1) << process.err();
    EXPECT_NE(process.err().find(killed.told), std::string::npos) << process.err();
    EXPECT_GT(fs::file_size(dir_.file("cut.mp4")), 0u);
  }
}

// A second Ctrl-C ends the program at once, while the first still waits for
// the output to be finished (here held by a stopped encoder): the line says
// what is left.
TEST_F(CliTest, ASecondInterruptSaysTheOutputIsIncomplete) {
  ASSERT_TRUE(make_long_clip(dir_.path(), true));
  Process process(dir_.path(), {kestrova(), "convert", "--progress", "--size", "640x480", "-o", "cut.mp4", "long.mp4"});
  ASSERT_TRUE(process.wait_for([&] { return progress_seconds(process.err()) >= 1; }, seconds(120))) << process.err();
  const int encoder = child_named(process.pid(), "velto");
  ASSERT_NE(encoder, 0);
  ASSERT_EQ(kill(encoder, SIGSTOP), 0);
  // Signals sent at once may arrive as one: repeated until the program ends.
  bool ended = false;
  for (int sent = 0; sent < 20 && !ended; ++sent) {
    process.signal(SIGINT);
    ended = process.wait_for([&] { return process.exited(); }, seconds(1));
  }
  kill(encoder, SIGKILL);
  ASSERT_TRUE(ended) << process.err();
  EXPECT_EQ(process.finish(seconds(30)), 130) << process.err();
  EXPECT_NE(process.err().find("stopped at once by a second interrupt; 'cut.mp4' is incomplete and may not play"),
            std::string::npos)
      << process.err();
}

// A second host converting to the file that a first one writes is refused;
// the first one's output is whole.
TEST_F(CliTest, ASecondConversionToTheSameOutputIsRefused) {
  ASSERT_TRUE(make_long_clip(dir_.path(), true));
  Process first(dir_.path(), {kestrova(), "convert", "--progress", "--size", "640x480", "-o", "same.mp4", "long.mp4"});
  ASSERT_TRUE(first.wait_for([&] { return progress_seconds(first.err()) >= 1; }, seconds(120))) << first.err();
  std::string err;
  EXPECT_EQ(kestrova_test::run_program(dir_.path(), {kestrova(), "convert", "-y", "-o", "same.mp4", "clip.mp4@0-1"},
                                       nullptr, &err),
            1)
      << err;
  EXPECT_NE(err.find("another conversion writes it; another conversion is writing the output, which is left to it; "
                     "choose another output name, or wait until that conversion has ended"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("incomplete"), std::string::npos) << err;
  first.signal(SIGINT);
  EXPECT_EQ(first.finish(seconds(60)), 130) << first.err();
  EXPECT_GT(duration_of(dir_.path(), "same.mp4"), 0.5);
  EXPECT_TRUE(ffmpeg(dir_.path(), {"-i", "same.mp4", "-f", "null", "-"})) << "the first output plays";
}

// A probe's thumbnail (-y) onto the output that a conversion of another host
// writes, or onto that conversion's input: refused with the reason, both
// files unharmed, the conversion runs on.
TEST_F(CliTest, AThumbnailOntoTheFilesOfARunningConversionIsRefused) {
  ASSERT_TRUE(make_long_clip(dir_.path(), true));
  const std::string input = kestrova_test::read_file(dir_.file("long.mp4"));
  Process first(dir_.path(), {kestrova(), "convert", "--progress", "--size", "640x480", "-o", "busy.mp4", "long.mp4"});
  ASSERT_TRUE(first.wait_for([&] { return progress_seconds(first.err()) >= 1; }, seconds(120))) << first.err();
  const std::pair<const char*, const char*> cases[] = {{"busy.mp4", "another job writes it"},
                                                       {"long.mp4", "a running job reads it"}};
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    std::string err;
    EXPECT_EQ(
        kestrova_test::run_program(dir_.path(), {kestrova(), "probe", "-y", "-t", file, "clip.mp4"}, nullptr, &err), 1)
        << err;
    EXPECT_NE(err.find(std::string("the thumbnail '") + file + "' was not written: " + reason), std::string::npos)
        << err;
    EXPECT_NE(kestrova_test::read_file(dir_.file(file)).substr(0, 2), "BM");
  }
  EXPECT_TRUE(kestrova_test::read_file(dir_.file("long.mp4")) == input) << "the conversion's input was replaced";
  first.signal(SIGINT);
  EXPECT_EQ(first.finish(seconds(60)), 130) << first.err();
  EXPECT_GT(duration_of(dir_.path(), "busy.mp4"), 0.5);
  EXPECT_TRUE(ffmpeg(dir_.path(), {"-i", "busy.mp4", "-f", "null", "-"})) << "the output plays";
}

// Picture names are made from the pattern, never from the folder the host
// runs in: a '%' in its name is a plain character (a "%n" there once made a
// printf write through the number).
TEST_F(CliTest, APictureSequenceFromAFolderWithPercentSignsFindsItsPictures) {
  struct Case {
    const char* folder;
    const char* pattern;
    int exit_code;
    std::string says;
  } cases[] = {
      {"pc%n%s", "shot%03d.png", 0, "wrote out.mp4: 0:30 from 3 picture(s)"},
      {"sale 50% off", "shot%03d.png", 0, "wrote out.mp4: 0:30 from 3 picture(s)"},
      {"100%%", "sub/../shot%d%%.png", 0, "wrote out.mp4: 0:30 from 3 picture(s)"},
      // The damaged picture is named as it is on disk.
      {"50% off", "bad%d.png", 1, "/50% off/bad2.png' could not be read"},
  };
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-f", "lavfi", "-i", "color=c=red:size=32x24", "-frames:v", "1", "red.png"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir_.file(c.folder);
    fs::create_directories(folder + "/sub");
    for (int n = 1; n <= 3; ++n)
      for (const std::string& name : {"shot00" + std::to_string(n) + ".png", "shot" + std::to_string(n) + "%.png",
                                      "bad" + std::to_string(n) + ".png"})
        fs::copy_file(dir_.file("red.png"), folder + "/" + name);
    fs::copy_file(dir_.file("garbage.bin"), folder + "/bad2.png", fs::copy_options::overwrite_existing);
    std::string out, err;
    EXPECT_EQ(kestrova_test::run_program(folder,
                                         {kestrova(), "sequence", "-o", "out.mp4", "--size", "32x24", "--period", "1/5",
                                          "-p", c.pattern, "-c", "3"},
                                         &out, &err),
              c.exit_code)
        << err;
    EXPECT_NE((c.exit_code == 0 ? out : err).find(c.says), std::string::npos) << out << err;
    // The pictures show: red, not the black of pictures not found.
    if (c.exit_code == 0) {
      std::string colour;
      kestrova_test::run_program(folder, {"/usr/bin/ffmpeg", "-v", "error", "-i", "out.mp4", "-frames:v", "1", "-vf",
                                          "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                 &colour, nullptr);
      ASSERT_EQ(colour.size(), 3u);
      EXPECT_GT(static_cast<unsigned char>(colour[0]), 200);
    }
  }
}

// A program in a folder that others may write is not started: the host
// says which program, which folder and the command that mends it, for the
// decoder beside the host and for the encoder named by the variable.
TEST_F(CliTest, AProgramOthersMayChangeIsRefusedWithItsFix) {
  const std::string base = fs::canonical(dir_.path()).string();
  const std::string host = base + "/host", programs = base + "/shared programs";
  fs::create_directory(host);
  fs::create_directory(programs);
  fs::copy_file(kestrova(), host + "/kestrova");
  for (const char* name : {"zarnu", "velto"}) {
    fs::create_symlink(kestrova_test::program_folder() + "/" + name, host + "/" + name);
    fs::create_symlink(kestrova_test::program_folder() + "/" + name, programs + "/" + name);
  }
  struct Refusal {
    const char* name;
    mode_t host_mode;
    const char* refused;  // which program: the host's "zarnu" or the variable's "velto"
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"the decoder beside the host", 0757, "zarnu", {"probe", "clip.mp4"},
       "cannot read 'clip.mp4': the decoder program zarnu could not be started (Found " + host +
           "/zarnu but refused to start it: the folder " + host +
           " may be written by others than its owner); let only its owner write there: chmod g-w,o-w " + host + "\n"},
      {"the encoder where the variable says", 0755, "velto", {"convert", "-o", "out.mp4", "clip.mp4@0-1"},
       "the conversion to 'out.mp4' failed: Found " + programs + "/velto but refused to start it: the folder " +
           programs + " may be written by others than its owner; let only its owner write there: chmod g-w,o-w '" +
           programs + "'\n"},
  };
  fs::permissions(programs, static_cast<fs::perms>(0777));
  for (Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(host + "/velto");  // the encoder comes from the variable's folder alone
    if (std::string(c.refused) == "zarnu") fs::create_symlink(kestrova_test::program_folder() + "/velto", host + "/velto");
    fs::permissions(host, static_cast<fs::perms>(c.host_mode));
    std::vector<std::string> argv = {host + "/kestrova"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string err;
    EXPECT_EQ(kestrova_test::run_program(dir_.path(), argv, nullptr, &err, {"KESTROVA_PROGRAM_DIR=" + programs}), 1)
        << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_.file("out.mp4")));
  }
  fs::permissions(host, static_cast<fs::perms>(0755));
}

// Under a file-size limit (set for the host alone) a conversion whose rings
// do not fit fails with its cause instead of the host being killed, and a
// probe does not name a thumbnail that could not be written whole.
TEST_F(CliTest, AFileSizeLimitFailsWithItsCause) {
  const std::string prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit to run the host under a file-size limit";
  std::string out, err;
  EXPECT_EQ(kestrova_test::run_program(dir_.path(), {prlimit, "--fsize=524288", kestrova(), "convert", "-o",
                                                     "limited.mp4", "clip.mp4@0-1"},
                                       &out, &err),
            1)
      << err;
  EXPECT_NE(err.find("file size limit of 524288 bytes is too small"), std::string::npos) << err;

  // Room for the rings, not for the output: the encoder is ended by the
  // signal the limit sends.
  ASSERT_TRUE(ffmpeg(dir_.path(), {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i", "sine",
                                   "-t", "120", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "small.mp4"}));
  EXPECT_EQ(kestrova_test::run_program(dir_.path(), {prlimit, "--fsize=1200000", kestrova(), "convert", "--vcodec",
                                                     "ffv1", "-o", "big.mkv", "small.mp4"},
                                       &out, &err),
            1)
      << err;
  EXPECT_NE(err.find("Encoder was ended by signal 25 (SIGXFSZ): it reached the file size limit of 1200000 bytes"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("; raise the file size limit (ulimit -f) or make the output smaller"), std::string::npos) << err;

  // The thumbnail of clip.mp4 takes 307254 bytes.
  EXPECT_EQ(kestrova_test::run_program(
                dir_.path(), {prlimit, "--fsize=102400", kestrova(), "probe", "-t", "thumb.bmp", "clip.mp4"}, &out,
                &err),
            1)
      << err;
  EXPECT_EQ(line_value(out, "thumbnail"), "not written") << out;
  EXPECT_NE(err.find("the thumbnail 'thumb.bmp' was not written; the disk may be full"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_.file("thumb.bmp")));
}

// Keys piped in reach the preview; a snapshot never replaces a file; at
// the end of the list the preview waits for q; SIGTERM ends it with 143.
TEST_F(CliTest, PreviewTakesKeysAndKeepsSnapshots) {
  const std::string earlier = "an earlier snapshot";
  {
    std::FILE* f = std::fopen(dir_.file("kestrova-snapshot-1.bmp").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(earlier.c_str(), f);
    std::fclose(f);
  }
  {
    Process process(dir_.path(), {kestrova(), "preview", "clip.mp4@0-1"});
    ASSERT_TRUE(process.wait_for([&] { return process.out().find("playing") != std::string::npos; }, seconds(60)))
        << process.err();
    process.write("s");
    ASSERT_TRUE(process.wait_for([&] { return process.out().find("snapshot-2.bmp") != std::string::npos; },
                                 seconds(30)))
        << process.out() << process.err();
    // Well past the end of the 1 s list: still running until q.
    EXPECT_FALSE(process.wait_for([&] { return process.exited(); }, seconds(2))) << process.err();
    process.write("q");
    EXPECT_EQ(process.finish(seconds(30)), 0) << process.err();
    EXPECT_EQ(process.out().find("OnTick"), std::string::npos);
  }
  EXPECT_EQ(kestrova_test::read_file(dir_.file("kestrova-snapshot-1.bmp")), earlier);
  EXPECT_GT(fs::file_size(dir_.file("kestrova-snapshot-2.bmp")), 54u);

  Process process(dir_.path(), {kestrova(), "preview", "clip.mp4"});
  ASSERT_TRUE(process.wait_for([&] { return process.out().find("playing") != std::string::npos; }, seconds(60)));
  process.signal(SIGTERM);
  EXPECT_EQ(process.finish(seconds(30)), 143);
}

// A preview decoder that dies or stops: the picture freezes, and the user
// is told which item's decoder failed, by a line and the exit code. A quit
// held by a stopped decoder ends it instead of waiting for the library to
// give up on it.
TEST_F(CliTest, PreviewSaysWhenItsDecoderFails) {
  ASSERT_TRUE(make_long_clip(dir_.path(), false));
  struct Failing {
    int signal;
    bool told_before_quit;
    const char* cause;
  };
  for (const Failing& failing : {Failing{SIGKILL, true, "it died before the end of the item"},
                                 Failing{SIGSTOP, false, "it stopped answering and was ended at the quit"}}) {
    SCOPED_TRACE(failing.cause);
    Process process(dir_.path(), {kestrova(), "preview", "long.mp4"});
    ASSERT_TRUE(process.wait_for([&] { return process.out().find("playing") != std::string::npos; }, seconds(60)))
        << process.err();
    int decoder = 0;
    ASSERT_TRUE(process.wait_for([&] { return (decoder = child_named(process.pid(), "zarnu")) != 0; }, seconds(30)));
    ASSERT_EQ(kill(decoder, failing.signal), 0);
    const std::string told = "the decoder of item 1 failed: " + std::string(failing.cause);
    if (failing.told_before_quit) {
      EXPECT_TRUE(process.wait_for([&] { return process.err().find(told) != std::string::npos; }, seconds(30)))
          << process.err();
    } else {
      // The preview plays on from the pictures queued before the stop; once
      // they are used up its thread waits for the decoder and no longer
      // answers a snapshot key.
      bool stuck = false;
      for (int asked = 1; asked <= 100 && !stuck; ++asked) {
        usleep(250000);
        process.write("s");
        stuck = !process.wait_for(
            [&] { return kestrova_test::count_of(process.out(), "wrote snapshot") >= asked; }, seconds(3));
      }
      ASSERT_TRUE(stuck) << process.out();
    }
    process.write("q");
    EXPECT_EQ(process.finish(seconds(60)), 1) << process.err();
    EXPECT_EQ(kestrova_test::count_of(process.err(), told), 1) << process.err();
    kill(decoder, SIGKILL);  // left stopped only when the host failed to end it
  }
}

// The names of the top-level windows, for a failure message.
std::string top_level_names(Display* display) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  std::string names;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return " (none listed)";
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      names += std::string(" [") + name + "]";
      XFree(name);
    }
  }
  if (children) XFree(children);
  return names;
}

// Closing the preview's window (as a window manager does) ends the program.
TEST_F(CliTest, ClosingThePreviewWindowQuits) {
  const char* display_name = std::getenv("KESTROVA_TEST_DISPLAY");
  if (!display_name || !*display_name) GTEST_SKIP() << "KESTROVA_TEST_DISPLAY is not set";
  const std::string clip = "close-" + std::to_string(getpid()) + ".mp4";
  fs::copy_file(dir_.file("clip.mp4"), dir_.file(clip));
  Process process(dir_.path(), {kestrova(), "preview", "--crop", clip}, {std::string("DISPLAY=") + display_name});
  ASSERT_TRUE(process.wait_for([&] { return process.out().find("playing") != std::string::npos; }, seconds(60)))
      << process.err();

  Display* display = XOpenDisplay(display_name);
  ASSERT_NE(display, nullptr);
  // Windows of other tests on the same server may go away while listed.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::string title = "Kestrova preview: " + clip;
  ::Window window = 0;
  ASSERT_TRUE(kestrova_test::wait_until(
      [&] { return (window = kestrova_test::find_titled(display, title)) != 0; }, std::chrono::milliseconds(30000),
      std::chrono::milliseconds(50)))
      << "top-level windows:" << top_level_names(display) << "\nexited: " << process.exited()
      << "\nstdout: " << process.out() << "\nstderr: " << process.err();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ASSERT_TRUE(XSendEvent(display, window, False, NoEventMask, &event));
  XFlush(display);
  EXPECT_EQ(process.finish(seconds(30)), 0) << process.err();
  XCloseDisplay(display);
}

}  // namespace
