// The encoder start: the argument vector built from the output settings,
// the refusals, and the start of a stand-in encoder program that attaches,
// never attaches, or exits at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoder_start.h"
#include "library_support.h"
#include "log.h"
#include "test_support.h"

using namespace kestrova;
using Args = std::vector<std::string>;

namespace {

// The capacity counts 16-bit units, not bytes. The whole field is zeroed first, so a shorter text
// ends in zeros, while one of exactly `capacity` units fills the field and leaves no terminator.
// The test of bounded texts relies on that.
void put(char16_t* field, size_t capacity, const std::u16string& text) {
  memset(field, 0, capacity * 2);
  memcpy(field, text.data(), std::min(text.size(), capacity) * 2);
}

// 640 x 480 at a period of 1/25 s, 44100 Hz stereo, nothing optional set.
CodecParameter plain_settings() {
  CodecParameter p;
  // Every setting not assigned below stays zero, which the argument builder takes as "not given"
  // for the optional ones, so the plain case yields no -vcodec, -b, -aspect or -device.
  memset(&p, 0, sizeof p);
  put(p.output_path, 256, u"/videos/out file \"1\".mp4");
  put(p.format, 64, u"mp4");
  p.width = 640;
  p.height = 480;
  p.frame_period_num = 1;
  p.frame_period_den = 25;
  p.sample_rate = 44100;
  p.channels = 2;
  p.sample_bits = 16;
  return p;
}

// Goes through the command record instead of straight from the settings, so both steps are tested.
// The default handle numbers belong to no open ring; they only have to show up as text.
Args argv_for(const CodecParameter& p, int32_t video = 464, int32_t audio = 472, int32_t log = 452) {
  EncoderCommand command;
  fill_encoder_command(command, p, video, audio);
  return build_encoder_argv(command, "/opt/app/velto", log);
}


}  // namespace

// Checks which bytes of the settings travel in the record and that reading them back gives the
// same values.
TEST(EncoderCommandRecord, CarriesTheSettingsAndTheRings) {
  CodecParameter p = plain_settings();
  p.first_word = 77;
  p.segment_length = 5000000;  // past byte 1119: not carried
  EncoderCommand command;
  fill_encoder_command(command, p, 11, 12);
  EXPECT_EQ(command.size, 1136);
  EXPECT_EQ(command.video_mapping, 11);
  EXPECT_EQ(command.audio_mapping, 12);
  EXPECT_EQ(command.job, 0);
  EXPECT_EQ(command.process, 0);
  // The comparison starts at byte 4 because the first four bytes are expected to differ, and 4 +
  // 1116 = 1120 makes byte 1119 the last one compared.
  EXPECT_EQ(memcmp(reinterpret_cast<uint8_t*>(&command) + 4, reinterpret_cast<uint8_t*>(&p) + 4, 1116), 0);
  CodecParameter back = encoder_settings(command);
  // A setting that was not carried comes back as zero, not as the 5000000 put in and not as
  // leftover memory.
  EXPECT_EQ(back.segment_length, 0);
  EXPECT_EQ(back.sample_rate, 44100);
}

TEST(EncoderArguments, OrderPresenceAndValues) {
  struct Case {
    const char* name;
    std::function<void(CodecParameter&)> change;
    Args expected;  // after the program
    // These defaults match those of argv_for, so only cases that drop a ring or try unusual
    // handles need to give them. A ring handle of 0 leaves out its -vshare or -ashare pair.
    int32_t video = 464, audio = 472;
  };
  const std::string out = "/videos/out file \"1\".mp4";
  // Whole vectors are compared, so a row fails on a wrong order as well as on a missing or extra
  // argument. In the last row 0xfffffffe is -2 as a 32-bit handle; widened with its sign and
  // printed unsigned it becomes 2^64 - 2 = 18446744073709551614, whereas 0x7fffffff stays
  // 2147483647.
  const Case cases[] = {
      {"plain",
       [](CodecParameter&) {},
       {"-logfile", "452", "-vshare", "464", "-ashare", "472", "-o", out, "-f", "mp4", "-r", "1", "25", "-s", "640",
        "480", "-ar", "44100", "-ac", "2"}},
      {"every option",
       [](CodecParameter& p) {
         put(p.target, 64, u"pal-dvd");
         put(p.video_codec, 66, u"mpeg2video");
         p.video_bitrate = 6000000;
         p.aspect_num = 16;
         p.aspect_den = 9;
         put(p.audio_codec, 66, u"ac3");
         p.audio_bitrate = 448000;
         p.device = 3;
       },
       {"-logfile", "452", "-vshare", "464", "-ashare", "472", "-o", out, "-f", "mp4", "-target", "pal-dvd",
        "-vcodec", "mpeg2video", "-b", "6000000", "-r", "1", "25", "-s", "640", "480", "-aspect", "16", "9",
        "-acodec", "ac3", "-ab", "448000", "-ar", "44100", "-ac", "2", "-device", "3"}},
      {"no audio",
       [](CodecParameter& p) { p.disable_audio = 1; },
       {"-logfile", "452", "-vshare", "464", "-o", out, "-f", "mp4", "-r", "1", "25", "-s", "640", "480", "-ar",
        "44100", "-ac", "2", "-an"},
       464, 0},
      {"no video",
       [](CodecParameter& p) {
         // Turning video off adds -vn after the size but keeps -r and -s, just as -an leaves -ar
         // and -ac in place.
         p.disable_video = 1;
         p.frame_period_den = 1;
       },
       {"-logfile", "452", "-ashare", "472", "-o", out, "-f", "mp4", "-r", "1", "1", "-s", "640", "480", "-vn",
        "-ar", "44100", "-ac", "2"},
       0, 472},
      {"zeros keep the size and audio format, drop the pairs",
       [](CodecParameter& p) {
         p.width = p.height = 0;
         p.sample_rate = p.channels = 0;
         // The denominator is still 25 from the plain settings, so this shows that one zero is
         // enough to drop the pair.
         p.frame_period_num = 0;  // -r needs both numbers
         p.aspect_num = 4;        // -aspect needs both numbers
         p.device = -1;           // non-zero: present
       },
       {"-logfile", "452", "-vshare", "464", "-ashare", "472", "-o", out, "-f", "mp4", "-s", "0", "0", "-ar", "0",
        "-ac", "0", "-device", "-1"}},
      {"handles sign-extended",
       [](CodecParameter&) {},
       {"-logfile", "452", "-vshare", "18446744073709551614", "-ashare", "2147483647", "-o", out, "-f", "mp4", "-r",
        "1", "25", "-s", "640", "480", "-ar", "44100", "-ac", "2"},
       static_cast<int32_t>(0xfffffffeu), 0x7fffffff},
  };
  for (const Case& c : cases) {
    CodecParameter p = plain_settings();
    c.change(p);
    Args expected{"/opt/app/velto"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(argv_for(p, c.video, c.audio), expected) << c.name;
  }
}

TEST(EncoderArguments, TextsAreTakenWholeAndBoundedByTheirField) {
  CodecParameter p = plain_settings();
  // A path of exactly 256 characters has no terminator in its field.
  std::u16string path = u"/x/";
  // Three characters of "/x/" plus 253 of padding make 256, the full width of the field.
  path.resize(256, u'a');
  put(p.output_path, 256, path);
  put(p.format, 64, u"a \"b\" -f c");
  std::u16string codec(66, u'v');  // fills the field, no terminator
  put(p.video_codec, 66, codec);
  const Args args = argv_for(p);
  ASSERT_GE(args.size(), 12u);
  // Index 0 is the program, and the -logfile, -vshare and -ashare pairs take 1 to 6, so the output
  // path option starts at 7.
  EXPECT_EQ(args[7], "-o");
  EXPECT_EQ(args[8], "/x/" + std::string(253, 'a'));
  EXPECT_EQ(args[9], "-f");
  EXPECT_EQ(args[10], "a \"b\" -f c");
  EXPECT_EQ(args[11], "-vcodec");
  EXPECT_EQ(args[12], std::string(66, 'v'));
}

// Quotes inside a text are not escaped, as the path with "1" in it shows, so the line is for
// reading in the log and cannot be split back into arguments. Each item is followed by a space,
// the last one too.
TEST(EncoderArguments, LogTextQuotesTextsAndLeavesNumbersBare) {
  EncoderCommand command;
  fill_encoder_command(command, plain_settings(), 464, 472);
  EXPECT_EQ(encoder_command_line_text(command, "/opt/app/velto", 452),
            "\"/opt/app/velto\" \"-logfile\" 452 \"-vshare\" 464 \"-ashare\" 472 \"-o\" "
            "\"/videos/out file \"1\".mp4\" \"-f\" \"mp4\" \"-r\" 1 25 \"-s\" 640 480 \"-ar\" 44100 \"-ac\" 2 ");
}

class EncoderStart : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    set_encoder_program_for_testing(kestrova_test::program_folder() + "/encoder_standin");
    setenv("KESTROVA_STANDIN_OUT", dir_.file("standin").c_str(), 1);
    // TearDown clears only the mode, so a value left by the wide-count test would otherwise reach
    // later tests.
    unsetenv("KESTROVA_STANDIN_WIDE");
  }
  void TearDown() override {
    // The encoder is finished before the rings are released, because finishing marks the end of
    // stream in the ring headers. Tests that already finished it, or whose start failed, hold no
    // process here.
    if (encoder_.process) finish_encoder_process(video_, audio_, encoder_);
    release_encoder_rings(video_, audio_);
    set_encoder_program_for_testing("");
    unsetenv("KESTROVA_STANDIN_MODE");
  }
  // The last argument is the picture ring's slot count, kept at 4 so that the expected mapping
  // size is easy to work out.
  int32_t start(const CodecParameter& p) { return start_encoder_with(video_, audio_, command_, encoder_, p, 4); }
  int standin_pid() { return atoi(kestrova_test::read_file(dir_.file("standin.pid")).c_str()); }

  kestrova_test::TempDir dir_;
  MappedVideoRing video_;
  MappedAudioRing audio_;
  EncoderCommand command_ = {};
  DecoderProcess encoder_;
};

TEST_F(EncoderStart, TheChildKeepsExactlyItsLogPipeAndTheRings) {
  setenv("KESTROVA_STANDIN_MODE", "record", 1);
  CodecParameter p = plain_settings();
  p.width = 32;
  p.height = 16;
  ASSERT_EQ(start(p), 0);
  EXPECT_NE(encoder_.process, kplat::kNoHandle);
  EXPECT_NE(encoder_.job, kplat::kNoHandle);
  // The command record carries the numbers of the process and job it owns.
  EXPECT_EQ(command_.process, encoder_.process.get());
  EXPECT_EQ(command_.job, encoder_.job.get());
  // Four slots of 32 x 16 pixels at 4 bytes are 8192 bytes; with the 1248 bytes beyond the
  // pictures the mapping is 9440.
  EXPECT_EQ(kplat::shm_size(video_.mapping), 4 * 32 * 16 * 4 + 1248);
  EXPECT_EQ(video_.header->slot_count, 4);

  std::istringstream record(kestrova_test::read_file(dir_.file("standin")));
  std::string line;
  std::getline(record, line);
  std::set<int> fds;
  // Skips the leading word "fds"; the numbers after it run to the end of the line.
  std::istringstream fd_list(line.substr(3));
  for (int fd; fd_list >> fd;) fds.insert(fd);
  Args args;
  while (std::getline(record, line)) args.push_back(line);
  // -logfile names the child's own log pipe, never the library's log.
  ASSERT_GE(args.size(), 3u);
  const int child_log = atoi(args[2].c_str());
  EXPECT_NE(child_log, 0);
  EXPECT_NE(child_log, log_handle());
  const std::set<int> expected_fds{child_log,      video_.mapping, video_.produced, video_.consumed,
                                   audio_.mapping, audio_.produced, audio_.consumed};
  EXPECT_EQ(fds, expected_fds);
  EncoderCommand expected_command;
  // The log pipe's number is known only from the child's record, so the expected vector is rebuilt
  // around it.
  fill_encoder_command(expected_command, p, video_.mapping, audio_.mapping);
  EXPECT_EQ(args, build_encoder_argv(expected_command, encoder_program().path, child_log));

  // Ending the file lets the encoder exit; both handles are closed.
  finish_encoder_process(video_, audio_, encoder_);
  EXPECT_EQ(encoder_.process, kplat::kNoHandle);
  EXPECT_EQ(encoder_.job, kplat::kNoHandle);
  // The headers can still be read here because finishing leaves the rings mapped; TearDown
  // releases them.
  EXPECT_EQ(video_.header->end_of_stream, 1);
  EXPECT_EQ(audio_.header->end_of_stream, 1);
}

// The low 32 bits of 2^32 are all zero, so a wait that looked at only half of the count would see
// no reader and give up.
TEST_F(EncoderStart, AReaderCountAbove32BitsCountsAsAttached) {
  setenv("KESTROVA_STANDIN_MODE", "record", 1);
  setenv("KESTROVA_STANDIN_WIDE", "1", 1);
  CodecParameter p = plain_settings();
  // Without a picture ring the audio ring alone has to satisfy the wait.
  p.disable_video = 1;
  ASSERT_EQ(start(p), 0);
  EXPECT_EQ(video_.mapping, kplat::kNoHandle);
  EXPECT_EQ(audio_.header->reader_count, int64_t{1} << 32);
}

TEST_F(EncoderStart, AnEncoderThatNeverAttachesIsKilledAfterTheWait) {
  setenv("KESTROVA_STANDIN_MODE", "never", 1);
  CodecParameter p = plain_settings();
  p.width = 16;
  p.height = 16;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(start(p), -1);
  const auto waited = std::chrono::steady_clock::now() - begun;
  // The wait lasts at least one millisecond per round, so the number of rounds is a lower bound in
  // milliseconds.
  EXPECT_GE(waited, std::chrono::milliseconds(ENCODER_ATTACH_ROUNDS));
  EXPECT_EQ(command_.process, kplat::kNoHandle);
  EXPECT_EQ(command_.job, kplat::kNoHandle);
  EXPECT_EQ(encoder_.process, kplat::kNoHandle);
  const int pid = standin_pid();
  ASSERT_GT(pid, 0);
  // Signal 0 only asks whether the process exists. A killed child that has not been reaped still
  // counts as existing, so -1 shows that it was also waited for.
  EXPECT_EQ(kill(pid, 0), -1) << "the encoder still runs";
  EXPECT_NE(video_.header, nullptr);  // the rings stay until the next start or a release
}

TEST_F(EncoderStart, AnEncoderThatExitsEndsTheWaitAtOnce) {
  setenv("KESTROVA_STANDIN_MODE", "exit", 1);
  CodecParameter p = plain_settings();
  p.width = 16;
  p.height = 16;
  // The log is shared with earlier tests, so only the text added from this point on is searched.
  const size_t log_before = kestrova_test::log_size();
  EXPECT_EQ(start(p), -1);
  // Its exit ended the wait, not the last round (told by the log rather
  // than a clock: a busy machine may take long to start the program).
  const std::string said = kestrova_test::log_since(log_before);
  EXPECT_NE(said.find("Encoder exited with code 3 before it attached to its rings"), std::string::npos) << said;
  EXPECT_EQ(said.find("did not attach"), std::string::npos) << said;
  EXPECT_EQ(command_.process, kplat::kNoHandle);
}

TEST_F(EncoderStart, AMissingProgramIsLogged) {
  set_encoder_program_for_testing(dir_.file("no-such-velto"));
  EXPECT_EQ(start(plain_settings()), -1);
  EXPECT_EQ(command_.process, kplat::kNoHandle);
  EXPECT_EQ(command_.job, kplat::kNoHandle);
  // The 2 is the system's error number for a file that does not exist.
  EXPECT_NE(kestrova_test::log_text().find(" *** Faild(2) to CreateProcess\n"), std::string::npos);
}

TEST_F(EncoderStart, ARecordOfAnotherSizeIsRefused) {
  EncoderCommand command;
  fill_encoder_command(command, plain_settings(), 0, 0);
  // One byte short of the expected 1136; the refusal logs both numbers.
  command.size = 1135;
  DecoderProcess encoder;
  EXPECT_EQ(start_encoder_process(command, {}, encoder), -1);
  EXPECT_EQ(command.process, kplat::kNoHandle);
  EXPECT_EQ(encoder.process, kplat::kNoHandle);
  EXPECT_NE(kestrova_test::log_text().find(" *** Invalid This Codec Parameter:1135(1136)\n"), std::string::npos);
}

TEST_F(EncoderStart, RingsThatCannotBeMadeFailTheStart) {
  CodecParameter p = plain_settings();
  p.width = 0;  // no picture to carry
  EXPECT_EQ(start(p), -1);
  // The audio settings are valid, yet no audio ring may be left behind when the picture ring
  // cannot be made.
  EXPECT_EQ(video_.mapping, kplat::kNoHandle);
  EXPECT_EQ(audio_.mapping, kplat::kNoHandle);
  EXPECT_EQ(command_.process, kplat::kNoHandle);
}
