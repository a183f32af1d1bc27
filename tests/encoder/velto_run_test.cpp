// Runs the velto program against rings filled the way the controller fills
// them, then reads the output file back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "media_fixtures.h"
#include "output_probe.h"
#include "ring_writer.h"
#include "test_support.h"

namespace {

using kestrova_test::TempDir;
using kestrova_test::media::MediaProbe;
using velto_test::RingWriter;

std::vector<uint8_t> test_picture(int w, int h, int frame);

struct Job {
  std::string file = "out.mkv";  // inside the test folder, or as given when relative_to_cwd
  std::string format = "matroska";
  std::vector<std::string> extra;  // further options
  std::vector<std::string> tail;   // options after all others (a later option wins)
  int width = 64, height = 48, slots = 16, frames = 50;
  int period_num = 1, period_den = 25;
  int sample_rate = 44100, channels = 2;
  bool video = true, audio = true;
  bool pictures_first = false;  // every picture before any audio
  bool output_in_cwd = false;   // -o is relative; velto runs in the test folder
  std::function<std::vector<uint8_t>(int w, int h, int frame)> picture = test_picture;
};

struct Outcome {
  bool attached = false;
  bool attach_flags_exact = false;  // reader_attached 1, reader_count 1
  bool all_written = false;
  bool exited = false;
  bool rings_empty = false;  // every entry, slot and byte handed back
  int exit_code = -1;
  std::string log;
  std::string output;
};

// Left half red, right half blue; the green channel counts the frames.
std::vector<uint8_t> test_picture(int w, int h, int frame) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
      const bool left = x < w / 2;
      px[0] = left ? 0 : 255;
      px[1] = static_cast<uint8_t>(frame * 2);
      px[2] = left ? 255 : 0;
      px[3] = 255;
    }
  return p;
}

// A 440 Hz tone, continuing from the sample frame `first`.
std::vector<uint8_t> tone(int64_t first, size_t bytes, int rate, int channels) {
  std::vector<uint8_t> pcm(bytes);
  const size_t frames = bytes / (channels * 2);
  for (size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(first + i) / rate));
    for (int c = 0; c < channels; ++c) {
      pcm[(i * channels + c) * 2] = static_cast<uint8_t>(v & 0xff);
      pcm[(i * channels + c) * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
    }
  }
  return pcm;
}

class VeltoRun : public ::testing::Test {
 protected:
  Outcome run(const Job& job) {
    Outcome outcome;
    outcome.output = dir_.file(job.file);
    RingWriter rings(job.width, job.height, job.slots, job.video, job.audio);
    const kplat::Descriptor log(kplat::file_open_log(dir_.file("velto.log")));

    kplat::SpawnRequest request;
    request.program = kestrova_test::program_folder() + "/velto";
    auto& a = request.argv;
    a = {request.program, "-logfile", std::to_string(log)};
    if (job.video) a.insert(a.end(), {"-vshare", std::to_string(rings.video_mapping())});
    if (job.audio) a.insert(a.end(), {"-ashare", std::to_string(rings.audio_mapping())});
    a.insert(a.end(), {"-o", job.output_in_cwd ? job.file : outcome.output, "-f", job.format});
    a.insert(a.end(), job.extra.begin(), job.extra.end());
    a.insert(a.end(), {"-r", std::to_string(job.period_num), std::to_string(job.period_den), "-s",
                       std::to_string(job.width), std::to_string(job.height)});
    if (!job.video) a.push_back("-vn");
    a.insert(a.end(), {"-ar", std::to_string(job.sample_rate), "-ac", std::to_string(job.channels)});
    if (!job.audio) a.push_back("-an");
    a.insert(a.end(), job.tail.begin(), job.tail.end());
    request.keep = rings.handles();
    request.keep.push_back(log);
    if (job.output_in_cwd) request.cwd = dir_.path();

    const kplat::Process process = kplat::spawn_process(request);
    EXPECT_TRUE(process);
    if (!process) return outcome;
    rings.watch(process);
    outcome.attached = kestrova_test::wait_until([&] { return rings.attached(); }, std::chrono::seconds(10));
    if (outcome.attached) {
      // Each ring gets its own mark before any data is written.
      outcome.attach_flags_exact = kestrova_test::wait_until(
          [&] {
            return (!job.video || kestrova::shared_load(rings.video_header()->reader_attached) == 1) &&
                   (!job.audio || kestrova::shared_load64(rings.audio_header()->reader_count) == 1);
          },
          std::chrono::seconds(10));
      outcome.all_written = write_all(job, rings);
    }
    rings.end();
    // velto ends by itself once the rings have ended, so that what runs at
    // its exit (LeakSanitizer's check among them) runs; a kill is only for
    // one that is stuck.
    outcome.exited = kplat::wait_one(process, kestrova_test::scaled_ms(30000)) == 0;
    if (!outcome.exited) {
      kplat::process_terminate(process);
      kplat::wait_one(process, kestrova_test::scaled_ms(5000));
      ADD_FAILURE() << "velto did not end within " << kestrova_test::scaled_ms(30000)
                    << " ms of the end of its rings and was killed";
    }
    kplat::process_exit_code(process, &outcome.exit_code);
    using kestrova::shared_load;
    outcome.rings_empty =
        (!job.video || (shared_load(rings.video_header()->queued) == 0 &&
                        shared_load(rings.video_header()->slots_in_use) == 0)) &&
        (!job.audio || shared_load(rings.audio_header()->filled) == 0);
    outcome.log = kestrova_test::read_file(dir_.file("velto.log"));
    return outcome;
  }

  // The controller's per-frame amounts: a cumulative target per frame,
  // rounded down to whole sample frames, so nothing drifts.
  static bool write_all(const Job& job, RingWriter& rings) {
    const int64_t bytes_per_second = static_cast<int64_t>(job.sample_rate) * job.channels * 2;
    const int64_t mask = ~static_cast<int64_t>(job.channels * 2 - 1);
    int64_t previous = 0;
    auto write_audio = [&](int k) {
      const int64_t target = (static_cast<int64_t>(k + 1) * job.period_num) * bytes_per_second / job.period_den & mask;
      const auto pcm = tone(previous / (job.channels * 2), static_cast<size_t>(target - previous), job.sample_rate,
                            job.channels);
      previous = target;
      return rings.write_pcm(pcm.data(), pcm.size());
    };
    auto write_video = [&](int k) { return rings.write_picture(job.picture(job.width, job.height, k).data()); };
    if (job.pictures_first) {
      for (int k = 0; job.video && k < job.frames; ++k)
        if (!write_video(k)) return false;
      for (int k = 0; job.audio && k < job.frames; ++k)
        if (!write_audio(k)) return false;
      return true;
    }
    for (int k = 0; k < job.frames; ++k) {
      if (job.audio && !write_audio(k)) return false;
      if (job.video && !write_video(k)) return false;
    }
    return true;
  }

  TempDir dir_;
};

struct GoodCase {
  const char* name;
  Job job;
  const char* video_codec;  // "" = no video stream expected
  int width, height;
  const char* audio_codec;  // "" = no audio stream expected
  int sample_rate;
  int64_t sample_slack;  // decoded samples may differ by this much (encoder framing)
  double seconds;
};

Job with(std::function<void(Job&)> change) {
  Job job;
  change(job);
  return job;
}

void PrintTo(const GoodCase& k, std::ostream* os) { *os << k.name; }

class VeltoOutputs : public VeltoRun, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(VeltoOutputs, HoldEveryFrameAndSample) {
  const GoodCase& k = GetParam();
  const Outcome outcome = run(k.job);
  ASSERT_TRUE(outcome.attached);
  EXPECT_TRUE(outcome.attach_flags_exact);
  ASSERT_TRUE(outcome.all_written);
  ASSERT_TRUE(outcome.exited);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_TRUE(outcome.rings_empty);
  EXPECT_EQ(outcome.log, "");

  const MediaProbe probe = kestrova_test::media::probe_media(outcome.output);
  ASSERT_TRUE(probe.opened);
  EXPECT_NEAR(probe.duration, k.seconds, 0.1);
  if (*k.video_codec) {
    ASSERT_EQ(probe.video_streams, 1);
    EXPECT_EQ(probe.video_codec, k.video_codec);
    EXPECT_EQ(probe.width, k.width);
    EXPECT_EQ(probe.height, k.height);
    EXPECT_EQ(probe.video_frames, k.job.frames);
    // Colours survive the conversion: red stays left, blue right.
    ASSERT_EQ(probe.first_picture.size(), static_cast<size_t>(k.width) * k.height * 4);
    const uint8_t* left = &probe.first_picture[(k.height / 2 * k.width + k.width / 8) * 4];
    const uint8_t* right = &probe.first_picture[(k.height / 2 * k.width + k.width * 7 / 8) * 4];
    EXPECT_GT(left[2], 180);
    EXPECT_LT(left[0], 80);
    EXPECT_GT(right[0], 180);
    EXPECT_LT(right[2], 80);
  } else {
    EXPECT_EQ(probe.video_streams, 0);
  }
  if (*k.audio_codec) {
    ASSERT_EQ(probe.audio_streams, 1);
    EXPECT_EQ(probe.audio_codec, k.audio_codec);
    EXPECT_EQ(probe.sample_rate, k.sample_rate);
    EXPECT_EQ(probe.channels, k.job.channels);
    const int64_t expected = static_cast<int64_t>(std::llround(k.seconds * k.sample_rate));
    EXPECT_NEAR(static_cast<double>(probe.audio_samples), static_cast<double>(expected),
                static_cast<double>(k.sample_slack));
  } else {
    EXPECT_EQ(probe.audio_streams, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Velto, VeltoOutputs,
    ::testing::Values(
        GoodCase{"MatroskaMpeg4Pcm", with([](Job& j) { j.extra = {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"}; }),
                 "mpeg4", 64, 48, "pcm_s16le", 44100, 0, 2.0},
        GoodCase{"Mp4DefaultsFromTheName", with([](Job& j) { j.file = "out.mp4", j.format = ""; }), "h264", 64, 48,
                 "aac", 44100, 2048, 2.0},
        GoodCase{"PicturesBeforeAnyAudio",
                 with([](Job& j) {
                   j.extra = {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"};
                   j.slots = 4;
                   j.pictures_first = true;
                 }),
                 "mpeg4", 64, 48, "pcm_s16le", 44100, 0, 2.0},
        GoodCase{"NoAudioOddSizeScaled",
                 with([](Job& j) {
                   j.file = "out.avi", j.format = "avi", j.extra = {"-vcodec", "xvid", "-b", "300000"};
                   j.width = 63, j.height = 47, j.audio = false, j.sample_rate = 0, j.channels = 0;
                 }),
                 "mpeg4", 62, 46, "", 0, 0, 2.0},
        GoodCase{"NoVideoOneSecondRounds",
                 with([](Job& j) {
                   j.file = "out.wav", j.format = "wav", j.video = false, j.frames = 2;
                   j.period_num = 1, j.period_den = 1, j.width = 0, j.height = 0, j.channels = 1;
                 }),
                 "", 0, 0, "pcm_s16le", 44100, 0, 2.0},
        GoodCase{"PalVcdTarget",
                 with([](Job& j) { j.file = "out.mpg", j.format = "", j.extra = {"-target", "pal-vcd"}; }),
                 "mpeg1video", 352, 288, "mp2", 44100, 1152 * 2, 2.0},
        GoodCase{"RelativeNameIsAFileNotAProtocol",
                 with([](Job& j) {
                   j.file = "pipe:1", j.output_in_cwd = true, j.extra = {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"};
                 }),
                 "mpeg4", 64, 48, "pcm_s16le", 44100, 0, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeltoRun, DisplayAspectBecomesTheSampleAspect) {
  Job job;
  job.frames = 5;
  job.audio = false;
  job.extra = {"-vcodec", "mpeg4", "-aspect", "16", "9"};
  const Outcome outcome = run(job);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  const MediaProbe probe = kestrova_test::media::probe_media(outcome.output);
  EXPECT_EQ(probe.aspect_num, 4);  // 16:9 shown on 64 x 48 pixels
  EXPECT_EQ(probe.aspect_den, 3);
}

TEST_F(VeltoRun, EndsAtOnceWhenTheRingsEndEmpty) {
  Job job;
  job.frames = 0;
  job.extra = {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"};
  const Outcome outcome = run(job);
  ASSERT_TRUE(outcome.attached);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_TRUE(std::filesystem::exists(outcome.output));
}

struct ColourCase {
  const char* name;
  Job job;
  int space, primaries, transfer, range;  // the tags expected; space -1: the container keeps none
};

void PrintTo(const ColourCase& k, std::ostream* os) { *os << k.name; }

class VeltoColours : public VeltoRun, public ::testing::WithParamInterface<ColourCase> {};

// Every output says which matrix and range its pictures use, and a reader
// that follows those tags gets the colour bars back: within 3 levels over
// the middle of each bar (a high bit rate; the rest is the rounding of two
// conversions through 8-bit YUV). Read with the other matrix, the bars
// would be off by up to 28 levels.
TEST_P(VeltoColours, TagTheStreamAndKeepTheColours) {
  constexpr int kTolerance = 3;
  const ColourCase& k = GetParam();
  Job job = k.job;
  job.frames = 3;
  job.audio = false;
  job.slots = 4;
  job.picture = [](int w, int h, int) { return kestrova_test::media::colour_bars_bgra(w, h); };
  const Outcome outcome = run(job);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  const MediaProbe probe = kestrova_test::media::probe_media(outcome.output);
  ASSERT_EQ(probe.video_streams, 1);
  if (k.space >= 0) {
    EXPECT_EQ(probe.color_space, k.space);
    EXPECT_EQ(probe.color_primaries, k.primaries);
    EXPECT_EQ(probe.color_transfer, k.transfer);
    EXPECT_EQ(probe.color_range, k.range);
  }
  EXPECT_FALSE(probe.display_matrix);
  ASSERT_EQ(probe.first_picture.size(), static_cast<size_t>(probe.width) * probe.height * 4);
  EXPECT_LE(kestrova_test::media::colour_bars_difference(probe.first_picture.data(), probe.width, probe.height,
                                                         probe.width * 4),
            kTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Velto, VeltoColours,
    ::testing::Values(
        // HD at its own size: the fast conversion with BT.709.
        ColourCase{"HdDirect", with([](Job& j) {
                     j.width = 1280, j.height = 720, j.extra = {"-vcodec", "libx264", "-b", "20000000"};
                   }),
                   AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_RANGE_MPEG},
        // HD through the scaler (an odd width is cut to even).
        ColourCase{"HdScaled", with([](Job& j) {
                     j.width = 1281, j.height = 720, j.extra = {"-vcodec", "libx264", "-b", "20000000"};
                   }),
                   AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_RANGE_MPEG},
        ColourCase{"SdDirect", with([](Job& j) {
                     j.width = 640, j.height = 480, j.extra = {"-vcodec", "ffv1"};
                   }),
                   AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_RANGE_MPEG},
        // An HD picture scaled to an SD target: SD values and tags.
        ColourCase{"HdToSdTarget", with([](Job& j) {
                     j.width = 1280, j.height = 720, j.file = "out.mpg", j.format = "", j.extra = {"-target", "pal-dvd", "-b", "9000000"};
                   }),
                   AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_RANGE_MPEG},
        // A JPEG codec takes full-range YUV, BT.601 even in HD (its decoder
        // reports JFIF's BT.601 as BT470BG).
        ColourCase{"JpegFullRangeBt601", with([](Job& j) {
                     j.width = 1280, j.height = 720, j.extra = {"-vcodec", "mjpeg", "-b", "50000000"};
                   }),
                   AVCOL_SPC_BT470BG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_RANGE_JPEG},
        // RGB pictures stay RGB (AVI keeps no colour tags).
        ColourCase{"RgbCodec", with([](Job& j) {
                     j.width = 640, j.height = 480, j.file = "out.avi", j.format = "avi", j.extra = {"-vcodec", "rawvideo"};
                   }),
                   -1, -1, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  Job job;
  const char* log_text;
};

void PrintTo(const BadCase& k, std::ostream* os) { *os << k.name; }

class VeltoFailures : public VeltoRun, public ::testing::WithParamInterface<BadCase> {};

// A failing encoder still reads both rings to their end, so the writer never
// blocks, and then reports the failure in its exit code and the log.
TEST_P(VeltoFailures, DrainTheRingsThenExitNonZero) {
  const BadCase& k = GetParam();
  const Outcome outcome = run(k.job);
  ASSERT_TRUE(outcome.attached);
  EXPECT_TRUE(outcome.all_written);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 1) << "velto's own failure code";
  EXPECT_TRUE(outcome.rings_empty);
  EXPECT_NE(outcome.log.find(k.log_text), std::string::npos) << outcome.log;
  // With the level prefix the library drops when it copies the line.
  EXPECT_EQ(outcome.log.rfind(" *** velto: ", 0), 0u) << outcome.log;
}

INSTANTIATE_TEST_SUITE_P(
    Velto, VeltoFailures,
    ::testing::Values(BadCase{"UnknownVideoCodec", with([](Job& j) { j.extra = {"-vcodec", "nosuchcodec"}; }),
                              "unknown video codec \"nosuchcodec\""},
                      BadCase{"UnknownAudioCodec", with([](Job& j) { j.extra = {"-acodec", "nosuchcodec"}; }),
                              "unknown audio codec \"nosuchcodec\""},
                      BadCase{"MissingFolder", with([](Job& j) { j.file = "no/such/folder/out.mkv"; }),
                              "cannot create"},
                      BadCase{"FormatWritingManyFiles", with([](Job& j) { j.format = "image2", j.file = "p%03d.png"; }),
                              "does not write one file"},
                      BadCase{"UnknownTarget", with([](Job& j) { j.extra = {"-target", "laserdisc"}; }),
                              "unknown target \"laserdisc\""},
                      BadCase{"RingTooSmallForThePictureSize", with([](Job& j) { j.tail = {"-s", "640", "480"}; }),
                              "does not hold 640x480 pictures"},
                      BadCase{"UnknownOption", with([](Job& j) { j.extra = {"-vcodec", "mpeg4", "-q", "3"}; }),
                              "unknown option \"-q\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
