// Probe runs of zarnu over the generated media: the MediaInfo it fills and
// the BMP thumbnail it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "decoder_state.h"
#include "media_fixtures.h"
#include "piped_process.h"
#include "test_support.h"
#include "zarnu_harness.h"

namespace {

using kestrova_test::media::media_path;
using zarnu_test::probe_file;

struct Bmp {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Reads a thumbnail and checks every header field against its size.
Bmp read_bmp(const std::string& path) {
  Bmp bmp;
  const std::string s = kestrova_test::read_file(path);
  if (s.size() < 54) return bmp;
  bmp.width = static_cast<int>(le32(s, 18));
  bmp.height = -static_cast<int32_t>(le32(s, 22));
  const uint32_t image = static_cast<uint32_t>(bmp.width * bmp.height * 4);
  EXPECT_EQ(s.substr(0, 2), "BM");
  EXPECT_EQ(le32(s, 2), image + 54);
  EXPECT_EQ(le32(s, 6), 0u);
  EXPECT_EQ(le32(s, 10), 54u);
  EXPECT_EQ(le32(s, 14), 40u);
  EXPECT_EQ(le32(s, 26), 1u | (32u << 16));
  EXPECT_EQ(le32(s, 30), 0u);
  EXPECT_EQ(le32(s, 34), image);
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(s, at), 0u);
  EXPECT_EQ(s.size(), image + 54);
  if (s.size() != image + 54) return bmp;
  bmp.pixels.assign(s.begin() + 54, s.end());
  bmp.ok = true;
  return bmp;
}

struct ProbeCase {
  const char* file;
  int64_t start_time;
  int64_t duration;  // expected within 60 ms
  int has_video;
  int pixel_format;
  int width, height, coded_width, coded_height;
  int rate_num, rate_den;
  int audio_count;
  const char* label0;
  int stream0, format0, rate0, channels0, bits0;
  int thumbnail_frame;  // -1: no thumbnail file
  int seekable = 1;
};

TEST(ZarnuProbe, DescribesEveryFixture) {
  const ProbeCase cases[] = {
      // A position in the last second is kept; the thumbnail is the picture
      // shown at the position: the latest one at or before it.
      {"v25.mkv", 3000000, 4000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "pcm [x1]", 1,
       AV_SAMPLE_FMT_S16, 44100, 2, 16, 75},
      {"v25.mkv", 1030000, 4000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "pcm [x1]", 1,
       AV_SAMPLE_FMT_S16, 44100, 2, 16, 25},
      {"h264_bframes.mp4", 2030000, 4000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 0, "", 0, 0, 0, 0,
       0, 50},
      // Beyond it, the position falls back to 0.
      {"v25.mkv", 3500000, 4000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "pcm [x1]", 1,
       AV_SAMPLE_FMT_S16, 44100, 2, 16, 0},
      {"v50.mkv", 1000000, 3000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 50, 1, 1, "pcm [x1]", 1,
       AV_SAMPLE_FMT_S16, 44100, 2, 16, 50},
      {"h264_aac.mp4", 1000000, 3000000, 1, AV_PIX_FMT_YUV420P, 320, 240, 320, 240, 25, 1, 1, "aac [x1]", 1,
       AV_SAMPLE_FMT_FLTP, 48000, 2, 32, 25},
      {"audio_only.wav", 1000000, 3000000, 0, 0, 0, 0, 0, 0, 0, 0, 1, "pcm [x1]", 0, AV_SAMPLE_FMT_S16, 44100,
       2, 16, -1},
      {"video_only.mkv", 1000000, 3000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 0, "", 0, 0, 0, 0,
       0, 25},
      {"sar.mp4", 0, 2000000, 1, AV_PIX_FMT_YUV420P, 192, 108, 192, 96, 25, 1, 0, "", 0, 0, 0, 0, 0, 0},
      {"interlaced.mkv", 1000000, 2000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 0, "", 0, 0, 0, 0,
       0, 25},
      // Pictures before the position that are no references are not decoded;
      // the ones the position needs are.
      {"h264_bframes.mp4", 2000000, 4000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 0, "", 0, 0, 0, 0,
       0, 50},
      // A picture was decoded, so reaching the end later does not take the
      // video away: a stream without times (whose catch-up reads it all)
      // keeps its first picture (and, without times, cannot be sought), a
      // one-picture file its only one.
      {"bare.h264", 3000000, 0, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 0, "", 0, 0, 0, 0, 0, 0, 0},
      {"one_picture.mkv", 0, 40000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 0, "", 0, 0, 0, 0, 0, 0},
      // The pictures begin 10 ms after the sound: at 1 s the latest one is
      // picture 24 (0.97 s).
      {"stream.ts", 1000000, 3000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "mp2 [x1]", 1,
       AV_SAMPLE_FMT_S16P, 48000, 2, 16, 24},
      // Positions count from the input's own start.
      {"late_start.mkv", 1000000, 4400000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "pcm [x1]", 1,
       AV_SAMPLE_FMT_S16, 44100, 2, 16, 25},
      // A QuickTime file's audio side learns its stream without decoding
      // pictures, and the same times.
      {"late_start.mov", 1000000, 4400000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "pcm [x1]", 1,
       AV_SAMPLE_FMT_S16, 44100, 2, 16, 25},
      // Two recordings of 10 s joined as they are, each starting its times
      // again, and 10 s whose times leap 20 hours after 5 s: as long as
      // they play through; the picture at a position in the second
      // recording or after the leap is the one shown there.
      {"joined.ts", 12030000, 20020000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "aac [x1]", 1,
       AV_SAMPLE_FMT_FLTP, 44100, 1, 32, 300},
      {"joined.mpg", 12030000, 20000000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "mp2 [x1]", 1,
       AV_SAMPLE_FMT_S16P, 44100, 1, 16, 300},
      {"leap.ts", 8030000, 10020000, 1, AV_PIX_FMT_YUV420P, 192, 96, 192, 96, 25, 1, 1, "aac [x1]", 1,
       AV_SAMPLE_FMT_FLTP, 44100, 1, 32, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.start_time));
    kestrova_test::TempDir dir;
    const std::string thumb = dir.file("thumb.bmp");
    const auto r = probe_file(media_path(c.file), c.start_time, thumb);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.exit_status, 0);
    const MediaInfo& m = r.info;
    EXPECT_NEAR(static_cast<double>(m.duration), static_cast<double>(c.duration), 60000);
    EXPECT_EQ(m.seekable, c.seekable);
    EXPECT_EQ(m.probe_complete, 1);
    EXPECT_EQ(m.has_video, c.has_video);
    if (c.has_video) {
      EXPECT_EQ(m.pixel_format, c.pixel_format);
      EXPECT_EQ(m.width, c.width);
      EXPECT_EQ(m.height, c.height);
      EXPECT_EQ(m.coded_width, c.coded_width);
      EXPECT_EQ(m.coded_height, c.coded_height);
      EXPECT_EQ(m.frame_rate_num, c.rate_num);
      EXPECT_EQ(m.frame_rate_den, c.rate_den);
    }
    EXPECT_EQ(m.audio_stream_count, c.audio_count);
    EXPECT_EQ(m.default_audio_entry, 0);
    if (c.audio_count > 0) {
      const AudioStreamEntry& e = m.audio_streams[0];
      EXPECT_STREQ(e.label, c.label0);
      EXPECT_EQ(e.valid, 1);
      EXPECT_EQ(e.stream_index, c.stream0);
      EXPECT_EQ(e.sample_format, c.format0);
      EXPECT_EQ(e.sample_rate, c.rate0);
      EXPECT_EQ(e.channels, c.channels0);
      EXPECT_EQ(e.bits_per_sample, c.bits0);
    }
    EXPECT_EQ(m.audio_streams[1].valid, 0);
    if (c.thumbnail_frame < 0) {
      EXPECT_FALSE(std::filesystem::exists(thumb));
      continue;
    }
    const Bmp bmp = read_bmp(thumb);
    ASSERT_TRUE(bmp.ok);
    EXPECT_EQ(bmp.width, c.width);
    EXPECT_EQ(bmp.height, c.height);
    EXPECT_EQ(kestrova_test::media::frame_index_from_bgra(bmp.pixels.data(), bmp.width, bmp.height, bmp.width * 4),
              c.thumbnail_frame);
    EXPECT_EQ(bmp.pixels[3], 255);  // opaque
  }
}

// The thumbnail in the colours the source declares, or the player's guess
// when it declares none (BT.709 for HD): the bars within 2 levels over the
// middle of each bar. Read with the other matrix, the bars of the HD files
// are up to 28 levels off.
TEST(ZarnuProbe, ThumbnailKeepsTheSourceColours) {
  constexpr int kTolerance = 2;
  for (const char* file : {"bars709_hd.mp4", "bars_untagged_hd.mp4", "bars601_sd.mp4", "bars601_full.mkv"}) {
    SCOPED_TRACE(file);
    kestrova_test::TempDir dir;
    const auto r = probe_file(media_path(file), 0, dir.file("t.bmp"));
    ASSERT_EQ(r.exit_status, 0);
    const Bmp bmp = read_bmp(dir.file("t.bmp"));
    ASSERT_TRUE(bmp.ok);
    EXPECT_LE(kestrova_test::media::colour_bars_difference(bmp.pixels.data(), bmp.width, bmp.height, bmp.width * 4),
              kTolerance);
  }
}

// A stream whose display matrix turns it is described and shown as players
// show it: the turned size, an upright thumbnail; the coded size stays the
// stored one.
TEST(ZarnuProbe, TurnedStreamsProbeUpright) {
  for (const kestrova_test::media::TurnedFixture& c : kestrova_test::media::kTurnedFixtures) {
    SCOPED_TRACE(c.file);
    kestrova_test::TempDir dir;
    const auto r = probe_file(media_path(c.file), 0, dir.file("t.bmp"));
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.info.width, c.width);
    EXPECT_EQ(r.info.height, c.height);
    EXPECT_EQ(r.info.coded_width, 192);
    EXPECT_EQ(r.info.coded_height, 96);
    const Bmp bmp = read_bmp(dir.file("t.bmp"));
    ASSERT_TRUE(bmp.ok);
    ASSERT_EQ(bmp.width, c.width);
    EXPECT_EQ(kestrova_test::media::quadrant_letters(bmp.pixels.data(), bmp.width, bmp.height, bmp.width * 4),
              c.quadrants);
  }
}

// Copies an MP4 file into `to` with its video stream's display matrix set to
// `matrix`.
bool remux_with_matrix(const std::string& from, const std::string& to, const std::array<int32_t, 9>& matrix) {
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  bool ok = avformat_open_input(&in, from.c_str(), nullptr, nullptr) >= 0 &&
            avformat_find_stream_info(in, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, "mp4", to.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    ok = stream && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
    if (!ok) break;
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->streams[i]->time_base;
    uint8_t* data = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix);
    ok = data != nullptr;
    if (ok) std::memcpy(data, matrix.data(), sizeof matrix);
  }
  ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  while (ok && packet && av_read_frame(in, packet) >= 0) {
    av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                         out->streams[packet->stream_index]->time_base);
    ok = av_interleaved_write_frame(out, packet) >= 0;
    av_packet_unref(packet);
  }
  ok = ok && av_write_trailer(out) >= 0;
  av_packet_free(&packet);
  if (out && out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  return ok;
}

// A display matrix that mirrors, or turns by other than quarters, leaves the
// pictures as stored.
TEST(ZarnuProbe, OtherTurnsAndMirrorsKeepThePicturesAsStored) {
  std::array<int32_t, 9> slanted{}, mirrored{};
  av_display_rotation_set(slanted.data(), 45);
  av_display_rotation_set(mirrored.data(), 90);
  av_display_matrix_flip(mirrored.data(), 1, 0);
  for (const auto& [name, matrix] : {std::pair{"45 degrees", slanted}, std::pair{"mirrored", mirrored}}) {
    SCOPED_TRACE(name);
    kestrova_test::TempDir dir;
    const std::string file = dir.file("odd.mp4");
    ASSERT_TRUE(remux_with_matrix(media_path("turned0.mp4"), file, matrix));
    const auto r = probe_file(file, 0, dir.file("t.bmp"));
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.info.width, 192);
    EXPECT_EQ(r.info.height, 96);
    const Bmp bmp = read_bmp(dir.file("t.bmp"));
    ASSERT_TRUE(bmp.ok);
    EXPECT_EQ(kestrova_test::media::quadrant_letters(bmp.pixels.data(), bmp.width, bmp.height, bmp.width * 4),
              "RGBW");
  }
}

TEST(ZarnuProbe, NumbersAudioStreamsFromTheBestOne) {
  kestrova_test::TempDir dir;
  const auto r = probe_file(media_path("two_audio.mkv"), 0, dir.file("t.bmp"));
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_status, 0);
  const MediaInfo& m = r.info;
  EXPECT_EQ(m.audio_stream_count, 2);
  EXPECT_EQ(m.default_audio_entry, 0);
  // Entry 0 is the best stream (the default one), the other follows.
  EXPECT_STREQ(m.audio_streams[0].label, "mp2 [x1]");
  EXPECT_EQ(m.audio_streams[0].stream_index, 2);
  EXPECT_EQ(m.audio_streams[0].sample_rate, 22050);
  EXPECT_EQ(m.audio_streams[0].channels, 1);
  EXPECT_STREQ(m.audio_streams[1].label, "pcm [x2]");
  EXPECT_EQ(m.audio_streams[1].stream_index, 1);
  EXPECT_EQ(m.audio_streams[1].valid, 1);
  EXPECT_EQ(m.audio_streams[2].valid, 0);
}

TEST(ZarnuProbe, StreamsBeyondTheTableAreCountedWithoutAnEntry) {
  kestrova_test::TempDir dir;
  const std::string thumb = dir.file("t.bmp");
  const auto r = probe_file(media_path("many_audio.mkv"), 0, thumb);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.info.audio_stream_count, 101);
  for (int k = 0; k < MAX_AUDIO_STREAMS; ++k) {
    EXPECT_EQ(r.info.audio_streams[k].valid, 1) << k;
    EXPECT_EQ(r.info.audio_streams[k].stream_index, k) << k;
    EXPECT_EQ(r.info.audio_streams[k].label, "pcm [x" + std::to_string(k + 1) + "]");
  }
  // The field after the table holds nothing: no picture, so no thumbnail named.
  EXPECT_TRUE(std::all_of(std::begin(r.info.thumbnail_path), std::end(r.info.thumbnail_path),
                          [](char c) { return c == 0; }));
}

// A file of one still picture has no length of its own, whichever of
// FFmpeg's readers takes it (a large JPEG goes to its general picture
// reader, which gives one a frame long, a GIF gives its delay); an animated
// GIF lasts as long as its pictures.
TEST(ZarnuProbe, AStillPictureHasNoLengthOfItsOwn) {
  struct Case {
    const char* file;
    std::vector<std::string> make;  // ffmpeg's arguments before the file
    int64_t duration;
  };
  const std::vector<std::string> one = {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"};
  const std::vector<std::string> large = {"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1"};
  const Case cases[] = {
      {"small.jpg", one, 0},
      {"large.jpg", large, 0},
      {"one.png", one, 0},
      {"one.bmp", one, 0},
      {"one.gif", one, 0},
      {"three.gif", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-frames:v", "3"}, 600000},
  };
  kestrova_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> make = {"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
    make.insert(make.end(), c.make.begin(), c.make.end());
    make.push_back(c.file);
    ASSERT_EQ(kestrova_test::run_program(dir.path(), make, nullptr, nullptr), 0);
    const auto r = probe_file(dir.file(c.file), 0, dir.file("thumb.bmp"));
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.info.has_video, 1);
    EXPECT_EQ(r.info.seekable, 1);
    EXPECT_NEAR(static_cast<double>(r.info.duration), static_cast<double>(c.duration), 1000);
  }
  // The large JPEG is the one FFmpeg's general reader takes.
  EXPECT_GT(std::filesystem::file_size(dir.file("large.jpg")), 8192u);
}

// Where FFmpeg only estimates the length from the bit rate (4.5 to 7 s, or
// over 40 s, of 12 s), the probe reads the packets to the end and gives the
// real length; the thumbnail's name is left as it was given.
TEST(ZarnuProbe, ALengthEstimatedFromTheBitRateIsReadToTheEnd) {
  for (const char* file : {"estimated.aac", "estimated.mp3", "estimated_long.aac", "estimated_long.mp3"}) {
    SCOPED_TRACE(file);
    kestrova_test::TempDir dir;
    const auto r = probe_file(media_path(file), 0, dir.file("thumb.bmp"));
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NEAR(static_cast<double>(r.info.duration), 12050000.0, 60000);
    EXPECT_EQ(r.length_estimated, 0);
    EXPECT_TRUE(std::all_of(std::begin(r.info.thumbnail_path), std::end(r.info.thumbnail_path),
                            [](char c) { return c == 0; }));
  }
}

// The read to the end is bounded by a size and a time, both set in the
// environment: a file past either keeps FFmpeg's estimate (12 s estimated
// at over 40 s) and the block says so; one exactly at the size is read.
TEST(ZarnuProbe, AFilePastTheReadBoundKeepsTheEstimate) {
  const std::string file = media_path("estimated_long.aac");
  const auto size = static_cast<long long>(std::filesystem::file_size(file));
  struct Case {
    const char* name;
    const char* variable;
    std::string value;
    bool read;
  } cases[] = {
      {"a file exactly at the size bound", zarnu::LENGTH_READ_BYTES_VARIABLE, std::to_string(size), true},
      {"a file a byte past the size bound", zarnu::LENGTH_READ_BYTES_VARIABLE, std::to_string(size - 1), false},
      {"no time to read", zarnu::LENGTH_READ_SECONDS_VARIABLE, "0", false},
      {"a minute to read", zarnu::LENGTH_READ_SECONDS_VARIABLE, "60", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    setenv(c.variable, c.value.c_str(), 1);
    const auto r = probe_file(file, 0, dir.file("thumb.bmp"));
    unsetenv(c.variable);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_status, 0);
    if (c.read)
      EXPECT_NEAR(static_cast<double>(r.info.duration), 12050000.0, 60000);
    else
      EXPECT_GT(r.info.duration, 40000000);
    EXPECT_EQ(r.length_estimated, c.read ? 0 : 1);
  }
}

TEST(ZarnuProbe, DisabledVideoGivesNoPictureAndNoThumbnail) {
  kestrova_test::TempDir dir;
  const auto r = probe_file(media_path("v25.mkv"), 0, dir.file("t.bmp"), true);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.info.has_video, 0);
  EXPECT_EQ(r.info.audio_stream_count, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.bmp")));
}

// What a probe does with whatever is at the thumbnail path: a regular file
// is replaced (its other links keep their bytes), a missing one created;
// anything else is left as it was, and the probe still completes.
TEST(ZarnuProbe, ThumbnailReplacesOnlyARegularFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const std::string& thumbnail, const std::string& other)> make;
    bool written;
    fs::file_type left;  // what stays at the path when nothing is written
  };
  auto write = [](const std::string& path, const char* text) { std::ofstream(path) << text; };
  const Case cases[] = {
      {"missing", [](const std::string&, const std::string&) {}, true, fs::file_type::regular},
      {"regular file", [&](const std::string& t, const std::string&) { write(t, "old thumbnail"); }, true,
       fs::file_type::regular},
      {"regular file with a second link",
       [&](const std::string& t, const std::string& other) {
         write(other, "keep me");
         fs::create_hard_link(other, t);
       },
       true, fs::file_type::regular},
      {"empty directory", [](const std::string& t, const std::string&) { fs::create_directory(t); }, false,
       fs::file_type::directory},
      {"link to a file",
       [&](const std::string& t, const std::string& other) {
         write(other, "keep me");
         fs::create_symlink(other, t);
       },
       false, fs::file_type::symlink},
      {"dangling link", [](const std::string& t, const std::string& other) { fs::create_symlink(other, t); }, false,
       fs::file_type::symlink},
      {"FIFO", [](const std::string& t, const std::string&) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }, false,
       fs::file_type::fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    const std::string thumbnail = dir.file("t.bmp"), other = dir.file("other.txt");
    c.make(thumbnail, other);
    const auto r = probe_file(media_path("video_only.mkv"), 0, thumbnail);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.info.has_video, 1);
    if (fs::exists(other)) {
      EXPECT_EQ(kestrova_test::read_file(other), "keep me");
    }
    if (c.written) {
      EXPECT_TRUE(read_bmp(thumbnail).ok);
    } else {
      EXPECT_EQ(fs::symlink_status(thumbnail).type(), c.left);
      if (c.left == fs::file_type::directory) {
        EXPECT_TRUE(fs::is_empty(thumbnail));
      }
    }
  }
}

TEST(ZarnuProbe, ThumbnailNeverReplacesTheInput) {
  kestrova_test::TempDir dir;
  const std::string input = dir.file("input.mkv");
  std::filesystem::copy_file(media_path("video_only.mkv"), input);
  const std::string bytes = kestrova_test::read_file(input);
  // The same file under its own name and under another spelling.
  const std::string folder_name = std::filesystem::path(dir.path()).filename().string();
  for (const std::string& thumbnail : {input, dir.path() + "/../" + folder_name + "/input.mkv"}) {
    const auto r = probe_file(input, 0, thumbnail);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(kestrova_test::read_file(input), bytes) << thumbnail;
  }
}

TEST(ZarnuProbe, UnwritableThumbnailStillCompletesTheProbe) {
  for (std::string path : {std::string("/nonexistent-folder/t.bmp"), std::string(), std::string(300, 'a')}) {
    const auto r = probe_file(media_path("video_only.mkv"), 0, path);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.info.probe_complete, 1);
    EXPECT_EQ(r.info.has_video, 1);
  }
}

TEST(ZarnuProbe, TruncatedFileEndsWithWhatItFound) {
  kestrova_test::TempDir dir;
  const auto r = probe_file(media_path("truncated.mkv"), 3000000, dir.file("t.bmp"));
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.info.audio_stream_count, 1);
  EXPECT_EQ(r.info.width, 192);
}

}  // namespace
