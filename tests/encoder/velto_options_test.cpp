/*
 * Feeds argument lists to parse_velto_options and checks both the options and the number of errors
 * that come back. Each row of the table runs through one parameterised test, which compares the
 * error count and then hands the options to the row's own check. A parse returns options and
 * errors together, so rows with bad input also pin what the fields hold after an error. Rows share
 * only the constant plain command line, so they can run in any order.
 */
#include "velto_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using velto::parse_velto_options;
using velto::VeltoOptions;

// The command line the controller builds for a 640 x 480 output with stereo
// audio at 44100 Hz and a frame period of 1/25 s.
const std::vector<std::string> kPlainLine = {"-logfile", "452", "-vshare", "464", "-ashare", "472", "-o", "/out/a b.mp4",
                                             "-f",       "mp4", "-r",      "1",   "25",      "-s",  "640", "480",
                                             "-ar",      "44100", "-ac",   "2"};

struct ParseCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  // Looks only at the fields its row is about; a field it leaves out is not covered by that row.
  std::function<void(const VeltoOptions&)> check;
  // The exact number of errors, not a minimum: one extra message fails the row. The texts are not
  // compared.
  size_t errors;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const ParseCase& k, std::ostream* os) { *os << k.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheOptions) {
  const ParseCase& k = GetParam();
  const auto parsed = parse_velto_options(k.args);
  // The first error is shown on a mismatch; the empty test comes first because front() on an empty
  // vector is undefined.
  EXPECT_EQ(parsed.errors.size(), k.errors) << (parsed.errors.empty() ? "" : parsed.errors.front());
  // Still runs after a wrong error count, since EXPECT_EQ does not end the test.
  k.check(parsed.options);
}

// Takes the first list by value, so appending changes a copy and kPlainLine stays as it is for the
// other rows.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Velto, ParseTable,
    ::testing::Values(
        ParseCase{"PlainLine", kPlainLine,
                  [](const VeltoOptions& o) {
                    EXPECT_EQ(o.log_handle, 452);
                    EXPECT_EQ(o.video_mapping, 464);
                    EXPECT_EQ(o.audio_mapping, 472);
                    // The space needs no quoting, as each vector element is one whole argument.
                    EXPECT_EQ(o.output_path, "/out/a b.mp4");
                    EXPECT_EQ(o.format, "mp4");
                    // The numerator comes first: "-r 1 25" is a period of 1/25 s, not a rate.
                    EXPECT_EQ(o.period_num, 1);
                    EXPECT_EQ(o.period_den, 25);
                    EXPECT_EQ(o.width, 640);
                    EXPECT_EQ(o.height, 480);
                    EXPECT_EQ(o.sample_rate, 44100);
                    EXPECT_EQ(o.channels, 2);
                    EXPECT_TRUE(o.has_video());
                    EXPECT_TRUE(o.has_audio());
                    // From here on the options are absent from the line: texts stay empty and
                    // numbers stay 0.
                    EXPECT_TRUE(o.target.empty() && o.video_codec.empty() && o.audio_codec.empty());
                    EXPECT_EQ(o.video_bitrate, 0);
                    EXPECT_EQ(o.aspect_num, 0);
                    EXPECT_EQ(o.device, 0);
                  },
                  0},
        ParseCase{"EveryOption",
                  {"-logfile", "0", "-vshare", "5", "-ashare", "6", "-o", "x.mpg", "-f", "", "-target", "pal-dvd",
                   "-vcodec", "mpeg2video", "-b", "6000000", "-r", "1001", "30000", "-s", "720", "576", "-aspect",
                   "16", "9", "-acodec", "ac3", "-ab", "448000", "-ar", "48000", "-ac", "6", "-device", "3"},
                  [](const VeltoOptions& o) {
                    EXPECT_EQ(o.log_handle, 0);
                    // An empty string counts as the value of "-f", so "-target" after it is still
                    // read as an option.
                    EXPECT_EQ(o.format, "");
                    EXPECT_EQ(o.target, "pal-dvd");
                    EXPECT_EQ(o.video_codec, "mpeg2video");
                    EXPECT_EQ(o.video_bitrate, 6000000);
                    // 1001/30000 s per frame, about 29.97 frames a second.
                    EXPECT_EQ(o.period_num, 1001);
                    EXPECT_EQ(o.period_den, 30000);
                    EXPECT_EQ(o.aspect_num, 16);
                    EXPECT_EQ(o.aspect_den, 9);
                    EXPECT_EQ(o.audio_codec, "ac3");
                    EXPECT_EQ(o.audio_bitrate, 448000);
                    EXPECT_EQ(o.channels, 6);
                    EXPECT_EQ(o.device, 3);
                  },
                  0},
        ParseCase{"NoAudio",
                  {"-logfile", "9", "-vshare", "10", "-o", "v.avi", "-f", "avi", "-r", "1", "25", "-s", "64", "48",
                   "-ar", "0", "-ac", "0", "-an"},
                  [](const VeltoOptions& o) {
                    EXPECT_TRUE(o.has_video());
                    EXPECT_FALSE(o.has_audio());
                    EXPECT_TRUE(o.no_audio);
                    // No "-ashare" was given, so the mapping stays 0; the zero rate and channel
                    // count on this line raise no error.
                    EXPECT_EQ(o.audio_mapping, 0);
                  },
                  0},
        ParseCase{"NoVideo",
                  {"-logfile", "9", "-ashare", "11", "-o", "a.wav", "-f", "wav", "-r", "1", "1", "-s", "0", "0", "-vn",
                   "-ar", "8000", "-ac", "1"},
                  [](const VeltoOptions& o) {
                    EXPECT_FALSE(o.has_video());
                    EXPECT_TRUE(o.has_audio());
                    // A line without video still carries a period and a size; "-s 0 0" is accepted
                    // without an error.
                    EXPECT_EQ(o.period_num, 1);
                    EXPECT_EQ(o.period_den, 1);
                  },
                  0},
        ParseCase{"MappingGivenButVideoDisabled", plus(kPlainLine, {"-vn"}),
                  [](const VeltoOptions& o) { EXPECT_FALSE(o.has_video()); }, 0},
        // A handle above 0x7fffffff arrives sign-extended to 64 bits.
        ParseCase{"SignExtendedHandle", {"-vshare", "18446744073709551614", "-ashare", "4294967295"},
                  [](const VeltoOptions& o) {
                    // 18446744073709551614 is 2^64 - 2; its low 32 bits are 0xfffffffe, which is
                    // -2 as a signed 32-bit value.
                    EXPECT_EQ(o.video_mapping, -2);
                    // The same handle range without the extension: 4294967295 is 0xffffffff, so
                    // -1.
                    EXPECT_EQ(o.audio_mapping, -1);
                  },
                  0},
        ParseCase{"SizeAsOneValue", {"-s", "320x240", "-ar", "22050"},
                  [](const VeltoOptions& o) {
                    EXPECT_EQ(o.width, 320);
                    EXPECT_EQ(o.height, 240);
                    // Shows that "320x240" used up one argument only: a second one taken as the
                    // height would have swallowed "-ar".
                    EXPECT_EQ(o.sample_rate, 22050);
                  },
                  0},
        ParseCase{"Empty", {}, [](const VeltoOptions& o) { EXPECT_FALSE(o.has_video() || o.has_audio()); }, 0},
        ParseCase{"UnknownOptionIsReportedAndSkipped", {"-q", "-ar", "8000"},
                  [](const VeltoOptions& o) { EXPECT_EQ(o.sample_rate, 8000); }, 1},
        ParseCase{"BadNumbers", {"-b", "12k", "-ar", "-5", "-r", "1", "x", "-s", "10x", "-vshare", "-3"},
                  [](const VeltoOptions& o) {
                    // Five options have bad values and five errors are expected, so "-r 1 x"
                    // counts once although it takes two numbers. The fields checked here stay 0
                    // rather than keeping a part such as the 12 of "12k".
                    EXPECT_EQ(o.video_bitrate, 0);
                    EXPECT_EQ(o.sample_rate, 0);
                    EXPECT_EQ(o.width, 0);
                    // A handle written with a minus sign is refused, while the large unsigned form
                    // in SignExtendedHandle gives a negative value.
                    EXPECT_EQ(o.video_mapping, 0);
                  },
                  5},
        ParseCase{"MissingValueAtTheEnd", {"-ar", "8000", "-ac"},
                  [](const VeltoOptions& o) { EXPECT_EQ(o.channels, 0); }, 1},
        ParseCase{"MissingSecondNumber", {"-r", "1"}, [](const VeltoOptions& o) { EXPECT_EQ(o.period_den, 0); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
