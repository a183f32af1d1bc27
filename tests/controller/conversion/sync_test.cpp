// Picture and sound of a conversion stay together: a flash-and-beep source
// (a white picture and a beep at each whole second) converted with trims and
// with sound that starts after the pictures, measured against Debian's
// ffmpeg converting the same file to the same output.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion_harness.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "source_timeline.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using kestrova_test::media::media_path;

constexpr double kPeriod = 0.04;
using kestrova_test::kOutputRate;

// Output times (s) of the pictures that turn white and of the beeps' onsets.
std::vector<double> flash_times(const OutputMedia& media) {
  std::vector<double> times;
  bool white = false;
  for (size_t n = 0; n < media.pictures.size(); ++n) {
    const bool now = pixel(media, n, media.width / 2, media.height / 2).g > 128;
    if (now && !white) times.push_back(static_cast<double>(n) * kPeriod);
    white = now;
  }
  return times;
}

std::vector<double> beep_times(const OutputMedia& media) {
  return beep_onsets(media.samples.data(), media.sample_frames(), media.channels, kOutputRate);
}

// Beep minus flash for each beep that has a flash within half a second.
std::vector<double> offsets(const OutputMedia& media) {
  const std::vector<double> flashes = flash_times(media);
  std::vector<double> result;
  for (double beep : beep_times(media)) {
    double best = 1e9;
    for (double flash : flashes)
      if (std::abs(beep - flash) < std::abs(best)) best = beep - flash;
    if (std::abs(best) < 0.5) result.push_back(best);
  }
  return result;
}

TEST(ConversionSync, FlashAndBeepStayTogether) {
  // Where the trim falls on a picture time, the offsets must be ffmpeg's.
  // Between picture times, a picture is shown from the first output frame at
  // or after its time, so the flash comes up to a frame after its beep:
  // ffmpeg instead moves its first picture to the output's start, which puts
  // every flash before its beep by the rest of that frame.
  struct Case {
    const char* file;
    int64_t start, end;  // us
    double expected;     // beep minus flash (s); NAN: as ffmpeg's conversion
  };
  const Case cases[] = {
      {"flash_beep.mp4", 0, 3000000, NAN},
      {"flash_beep.mp4", 2520000, 4000000, NAN},    // between sound packets
      {"flash_beep.mp4", 1013000, 3500000, -0.013},  // between pictures and between sound packets
      {"flash_beep_late.mp4", 0, 3000000, NAN},      // the sound begins 80 ms after the pictures
      {"flash_beep_late.mp4", 520000, 3000000, NAN},
  };
  kestrova_test::TempDir dir;
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    const std::string name = std::string(c.file) + " " + std::to_string(c.start) + "-" + std::to_string(c.end);
    SCOPED_TRACE(name);
    const std::string ours = dir.file("ours.nut"), theirs = dir.file("theirs.nut");
    SourceItem item = make_item(media_path(c.file), c.start, c.end);
    CodecParameter params = make_params(ours, 64, 48);
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), 0);
    ASSERT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    // ffmpeg: the same span, frame rate and sound format; sound that begins
    // late is padded with silence from the output's start.
    ASSERT_TRUE(run_ffmpeg({"-ss", std::to_string(c.start / 1e6), "-t", std::to_string((c.end - c.start) / 1e6), "-i",
                            media_path(c.file), "-r", "25", "-c:v", "rawvideo", "-pix_fmt", "bgra", "-af",
                            "aresample=async=1:first_pts=0", "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le", theirs}));
    const std::vector<double> ours_offsets = offsets(read_output(ours));
    const std::vector<double> theirs_offsets = offsets(read_output(theirs));
    ASSERT_FALSE(ours_offsets.empty());
    ASSERT_EQ(ours_offsets.size(), theirs_offsets.size());
    for (size_t i = 0; i < ours_offsets.size(); ++i)
      EXPECT_NEAR(ours_offsets[i], std::isnan(c.expected) ? theirs_offsets[i] : c.expected, 0.001)
          << "beep " << i << ", ffmpeg's offset " << theirs_offsets[i];
  }
  Kestrova_DestoryObj(converter);
}

}  // namespace
