// Picture sequences: which picture each output frame shows, which name
// patterns are taken, and whole conversions of generated pictures.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "conversion_harness.h"
#include "image_sequence.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace conversion_test;
using kestrova::picture_number_for_frame;
using kestrova_test::media::media_path;
using kestrova_test::media::ramp_position;

// The expected numbers follow one rule: take the whole part of frame × ratio, raise a zero to 1,
// and add the result less one to the first number. The first picture therefore stays for one
// period more than the others. At ratio 0.5, frames 0 to 3 show picture 1, while frames 4 and 5
// give 2 and show picture 2.
TEST(PictureNumbers, FollowTheRatioFirstNumberAndLoop) {
  struct Case {
    const char* name;
    // Pictures per output frame: 0.5 means that each picture lasts two frames.
    double ratio;
    int32_t first, count, loop;
    std::vector<int64_t> numbers;  // for frames 0, 1, 2 ...
  };
  // In the row that loops from 0, frame 10 still reaches the last picture, 9, and frame 11 wraps:
  // 11 - 1 = 10, which modulo the count of 10 is 0. Without a loop the count does not limit the
  // number, so three pictures still give 4 and 5.
  const Case cases[] = {
      {"ratio 1", 1.0, 1, 100, 0, {1, 1, 2, 3, 4}},
      {"ratio 0.5", 0.5, 1, 100, 0, {1, 1, 1, 1, 2, 2, 3, 3}},
      {"no loop runs past the last", 1.0, 1, 3, 0, {1, 1, 2, 3, 4, 5}},
      {"loop from 0", 1.0, 0, 10, 1, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},
      {"loop at ratio 0.5", 0.5, 1, 2, 1, {1, 1, 1, 1, 2, 2, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageSequence sequence = make_sequence("p%d.png", c.first, c.count, c.loop);
    for (size_t frame = 0; frame < c.numbers.size(); ++frame)
      EXPECT_EQ(picture_number_for_frame(static_cast<int32_t>(frame), c.ratio, sequence), c.numbers[frame])
          << "frame " << frame;
  }
}

// The validity check and the formatter are held to the same verdict on each pattern. If they
// differed, a sequence could be accepted whose names can't be written.
TEST(PictureNames, PatternTakesExactlyOneIntegerConversion) {
  struct Case {
    const char* pattern;
    bool valid;
    // Null for a refused pattern, whose buffer is not looked at.
    const char* name_for_7;
  };
  // The doubled percent sign is literal text and does not count as a conversion. The refused rows
  // cover none and two conversions, a length modifier, a width taken from an argument, a
  // conversion that stores instead of printing, a lone percent sign at the end and an oversized
  // width.
  const Case cases[] = {
      {"scan%04d.jpg", true, "scan0007.jpg"},
      {"/pics/%d.png", true, "/pics/7.png"},
      {"100%%_%i.bmp", true, "100%_7.bmp"},
      {"%x-%-3u.gif", false, nullptr},  // two conversions
      {"plain.png", false, nullptr},
      {"%s.png", false, nullptr},
      {"%ld.png", false, nullptr},
      {"%*d.png", false, nullptr},
      {"%n%d.png", false, nullptr},
      {"%d%", false, nullptr},
      {"%99999d.png", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The length passed counts the terminating zero, hence the + 1.
    EXPECT_EQ(kestrova::picture_name_pattern_valid(c.pattern, std::strlen(c.pattern) + 1), c.valid);
    char name[kestrova::PICTURE_NAME_BYTES];
    EXPECT_EQ(kestrova::format_picture_name(name, c.pattern, 7), c.valid);
    if (c.valid) {
      EXPECT_STREQ(name, c.name_for_7);
    }
  }
  // A name that does not fit the buffer is refused, not cut.
  const std::string long_pattern = std::string(252, 'a') + "%09d";
  // The expanded name is what has to fit: 252 letters and nine digits make 261 characters and a
  // terminator, although the pattern itself has only 256.
  char name[kestrova::PICTURE_NAME_BYTES];
  EXPECT_FALSE(kestrova::format_picture_name(name, long_pattern.c_str(), 7));
}

// A name is a picture of a pattern only as the pattern writes it: the
// writers of the library refuse exactly the names a running sequence reads.
TEST(PictureNames, ANameIsAPictureOnlyAsThePatternWritesIt) {
  struct Case {
    const char* pattern;
    const char* name;
    bool found;
    // Compared only when the name is found; rows that are not found carry a 0 as filler.
    int32_t number;
  };
  // A name has to be exactly what printing its number would give. A width of 4 is a minimum, so
  // 12345 passes and 007 does not; 07 fails for a plain %d, which would print 7. The precision .0
  // prints zero as nothing, so an empty number reads as 0. The largest unsigned value comes back
  // as -1, the same 32 bits in an int32_t. In the last row the final 1 belongs to the text after
  // the conversion, which leaves 7.
  const Case cases[] = {
      {"/p/scan%04d.jpg", "/p/scan0007.jpg", true, 7},
      {"/p/scan%04d.jpg", "/p/scan12345.jpg", true, 12345},
      {"/p/scan%04d.jpg", "/p/scan007.jpg", false, 0},
      {"/p/scan%04d.jpg", "/p/scan0007.png", false, 0},
      {"/p/scan%04d.jpg", "/q/scan0007.jpg", false, 0},
      {"/p/%d.png", "/p/-3.png", true, -3},
      {"/p/%d.png", "/p/07.png", false, 0},
      {"/p/%d.png", "/p/+7.png", false, 0},
      {"/p/%+d.png", "/p/+7.png", true, 7},
      {"/p/%d.png", "/p/.png", false, 0},
      {"/p/%d.png", "/p/99999999999.png", false, 0},
      {"/p/%.0d.png", "/p/.png", true, 0},
      {"/p/%x-a.gif", "/p/1f-a.gif", true, 31},
      {"/p/%#X.gif", "/p/0X1F.gif", true, 31},
      {"/p/%o.gif", "/p/17.gif", true, 15},
      {"/p/%-3u.bmp", "/p/7  .bmp", true, 7},
      {"/p/%u.bmp", "/p/4294967295.bmp", true, -1},
      {"/p/%u.bmp", "/p/-1.bmp", false, 0},
      {"/100%%/%i%%.bmp", "/100%/7%.bmp", true, 7},
      {"/p/%d/pic.png", "/p/12/pic.png", true, 12},
      {"/p/%d1.png", "/p/71.png", true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    std::string before, conversion, after;
    // The three parts feed the next call, so a failed split ends the test here.
    ASSERT_TRUE(kestrova::split_picture_name_pattern(c.pattern, &before, &conversion, &after));
    int32_t number = 0;
    EXPECT_EQ(kestrova::picture_number_in_name(c.name, before, conversion, after, &number), c.found);
    if (c.found) {
      EXPECT_EQ(number, c.number);
    }
  }
  std::string before, conversion, after;
  EXPECT_FALSE(kestrova::split_picture_name_pattern("/p/%d_%d.png", &before, &conversion, &after));
}

// Each case starts from a sequence and parameters that are otherwise acceptable and spoils one
// thing, so the logged text shows which check refused it. A refusal returns -1, leaves no child
// process and creates no output.
TEST(PictureSequence, RefusesWhatCannotBeConverted) {
  kestrova_test::TempDir dir;
  // The file named as audio holds plain text. Its content is compared at the end, which shows that
  // no refused call wrote over it, least of all the case that names it as the output.
  const std::string audio = dir.file("audio.wav"), fifo = dir.file("fifo.wav");
  ASSERT_TRUE(std::ofstream(audio) << "not read at set-up");
  // Opening a FIFO for reading blocks until a writer comes, and none ever does here; the refusal
  // must not wait for one.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.nut"));
  // Background audio over 0 to 2 s.
  auto with_audio = [&audio](ImageSequence& s, CodecParameter&) {
    // This turns the background audio on and gives it a valid range. The cases call it first and
    // spoil a field afterwards, because in the other order it would overwrite their change to the
    // path or the end time.
    s.audio_item.disable_audio = 0;
    kplat::copy_utf16(s.audio_item.path, 260, kplat::utf8_to_utf16(audio));
    s.audio_item.end_time = 2000000;
  };
  struct Case {
    const char* name;
    std::function<void(ImageSequence&, CodecParameter&)> change;
    const char* logged;
  };
  // The periods are fractions of a second, and their extremes are tried from both sides: INT32_MAX
  // as numerator makes one picture last for decades, as denominator it makes billions of pictures
  // a second.
  const Case cases[] = {
      {"no video", [](ImageSequence&, CodecParameter& p) { p.disable_video = 2; }, "disable_video"},
      {"zero picture period", [](ImageSequence& s, CodecParameter&) { s.picture_period_num = 0; },
       "picture period 0/1 s"},
      {"picture period of INT32_MAX s", [](ImageSequence& s, CodecParameter&) { s.picture_period_num = INT32_MAX; },
       "picture period 2147483647/1 s"},
      {"picture period of 1/INT32_MAX s", [](ImageSequence& s, CodecParameter&) { s.picture_period_den = INT32_MAX; },
       "picture period 1/2147483647 s"},
      {"zero frame period", [](ImageSequence&, CodecParameter& p) { p.frame_period_den = 0; }, "frame period 1/0 s"},
      {"looping no pictures", [](ImageSequence& s, CodecParameter&) { s.picture_count = 0; }, "picture_count 0"},
      {"two conversions", [](ImageSequence& s, CodecParameter&) { std::strcpy(s.name_pattern, "%d_%d.png"); },
       "name_pattern"},
      {"pictures for longer than 24 hours",
       [](ImageSequence& s, CodecParameter& p) {
         // At one second a picture this lasts 2147483647 s, against the 86400 s of a day.
         // One-second output frames make the frame count equal to the picture count, which still
         // fits an int32_t.
         s.picture_count = INT32_MAX;
         p.frame_period_num = 1;
         p.frame_period_den = 1;
       },
       "longer than the maximum"},
      {"8-bit background audio",
       [&](ImageSequence& s, CodecParameter& p) {
         with_audio(s, p);
         p.sample_bits = 8;
       },
       "sample_bits 8"},
      {"background audio from a negative start",
       [&](ImageSequence& s, CodecParameter& p) {
         with_audio(s, p);
         // The end stays at 2 s, so only the sign of the start is at fault.
         s.audio_item.start_time = -1;
       },
       "background audio item: start_time -1 is negative"},
      {"background audio that ends at its start",
       [&](ImageSequence& s, CodecParameter& p) {
         with_audio(s, p);
         // The start is 0 as well, which makes the range empty; an end equal to the start is
         // refused like an earlier one.
         s.audio_item.end_time = 0;
       },
       "background audio item: end_time 0 is not after start_time 0"},
      {"background audio from a FIFO",
       [&](ImageSequence& s, CodecParameter& p) {
         with_audio(s, p);
         kplat::copy_utf16(s.audio_item.path, 260, kplat::utf8_to_utf16(fifo));
       },
       "background audio item"},
      {"output is the background audio",
       [&](ImageSequence& s, CodecParameter& p) {
         with_audio(s, p);
         // The output path holds 256 units, the item's path 260. The message expected here counts
         // items from 0, unlike the "Cannot open item" messages, which start at 1.
         kplat::copy_utf16(p.output_path, 256, kplat::utf8_to_utf16(audio));
       },
       "it is the file of item 0"},
      {"output is a directory",
       [&](ImageSequence&, CodecParameter& p) {
         kplat::copy_utf16(p.output_path, 256, kplat::utf8_to_utf16(dir.file("folder.nut")));
       },
       "it is a directory"},
  };
  // One converter serves all the cases, so a refused call also has to leave it fit for the next.
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSequence sequence = make_sequence("p%d.png", 1, 3, 1);
    CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
    c.change(sequence, params);
    // Marks where this case's lines begin; without it a message from an earlier case could satisfy
    // the search.
    const size_t logged_before = kestrova_test::log_size();
    EXPECT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params), -1);
    const std::string log = kestrova_test::log_since(logged_before);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_TRUE(child_processes().empty());
  }
  Kestrova_DestoryObj(converter);
  EXPECT_EQ(kestrova_test::read_file(audio), "not read at set-up");
  EXPECT_EQ(kplat::file_kind(dir.file("out.nut")), kplat::FileKind::kMissing);
}

// A 16x16 PNG of one colour.
std::string coloured_png(const kestrova_test::TempDir& dir, int number, const char* colour) {
  // The number is written without padding, so the names match the pattern p%d.png and not a padded
  // one.
  const std::string path = dir.file("p" + std::to_string(number) + ".png");
  // An ASSERT can't be used in a function that returns a value, so a failure is recorded here and
  // the test goes on.
  EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=16x16", "-frames:v", "1", path}));
  return path;
}

// Judges a picture by its middle pixel alone, with the colour given as blue, green, red. The
// middle lies inside the source picture whether that was stretched or given bars. A channel may be
// off by up to 15, which leaves room for colour conversion and still keeps the test colours apart.
bool is_colour(const OutputMedia& media, size_t picture, int b, int g, int r) {
  const Colour c = pixel(media, picture, media.width / 2, media.height / 2);
  return std::abs(c.b - b) < 16 && std::abs(c.g - g) < 16 && std::abs(c.r - r) < 16;
}

// Each output frame is compared with the picture its number calls for, and the log then shows how
// often a load was tried. Both are needed, since black looks the same whether a picture was
// missing or never asked for.
TEST(PictureSequence, ColouredPicturesThenBlackForMissingOnesAndPastTheCount) {
  // p1 red, p2 lime, p3 blue, p4 missing, p5 to p8 white. One picture a
  // second, five output frames a second; picture k is shown from frame
  // 5(k-1), the first one from frame 0. Three pictures last 3 s, but the
  // output lasts at least 30 s.
  struct Case {
    const char* name;
    int32_t count, loop;
    const char* missing_logged;  // the picture whose failed load is logged, or null
  };
  // With a count of 4 the sequence asks for p4 and misses it. With a count of 3 it must not ask
  // for p4 at all, so nothing is logged.
  const Case cases[] = {
      {"a missing picture within the count", 4, 0, "p4.png"},
      {"no loop: black past the count", 3, 0, nullptr},
      {"loop: the pictures start over", 3, 1, nullptr},
  };
  kestrova_test::TempDir dir;
  coloured_png(dir, 1, "red");
  coloured_png(dir, 2, "lime");
  coloured_png(dir, 3, "blue");
  // These lie past both counts and exist on disk, so a sequence that read beyond its count would
  // show white where black is expected.
  for (int k = 5; k <= 8; ++k) coloured_png(dir, k, "white");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, c.count, c.loop);
    // The last two arguments are the frame period, 1/5 s.
    CodecParameter params = make_params(dir.file("pictures.nut"), 64, 48, 1, 5);
    params.disable_audio = 1;
    const size_t log_start = kestrova_test::log_size();
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params), 0);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(dir.file("pictures.nut"));
    // 30 s at five frames a second.
    ASSERT_EQ(media.pictures.size(), 150u);
    EXPECT_NEAR(media.duration, 30.0, 0.3);
    for (size_t n = 0; n < media.pictures.size(); ++n) {
      // The picture of frame n: 1 for n < 10, then one more every 5 frames.
      int64_t number = n < 10 ? 1 : static_cast<int64_t>(n) / 5;
      // With three pictures, frame 20 gives number 4, which wraps to 1 + 3 % 3 = 1, red again.
      // Without the loop the number stays 4 and falls to the black branch below.
      if (c.loop) number = 1 + (number - 1) % c.count;
      if (number == 1)
        EXPECT_TRUE(is_colour(media, n, 0, 0, 255)) << n;
      else if (number == 2)
        EXPECT_TRUE(is_colour(media, n, 0, 255, 0)) << n;
      else if (number == 3)
        EXPECT_TRUE(is_colour(media, n, 255, 0, 0)) << n;
      else
        EXPECT_TRUE(is_colour(media, n, 0, 0, 0)) << n;
    }
    // Only a picture within the count is loaded and missed, once for the
    // frames that show it.
    const std::string log = kestrova_test::log_since(log_start);
    // Picture 4 is shown by the five frames 20 to 24 but must be logged once, so a failed load is
    // not tried again for each frame. The search text has to keep the spelling of the library's
    // message.
    int failures = 0;
    for (size_t at = log.find("Faild to load file: "); at != std::string::npos; at = log.find("Faild", at + 1))
      ++failures;
    EXPECT_EQ(failures, c.missing_logged ? 1 : 0) << log;
    if (c.missing_logged) {
      EXPECT_NE(log.find(" *** Faild to load file: " + dir.file(c.missing_logged) + " \n"), std::string::npos);
    }
  }
}

// Relative names mean the host's working folder at the call, even when the
// host moves on to another folder while the pictures are still being read.
TEST(PictureSequence, RelativeNamesAreTheHostsFolderAtTheCall) {
  kestrova_test::TempDir dir;
  coloured_png(dir, 1, "red");
  coloured_png(dir, 2, "lime");
  coloured_png(dir, 3, "blue");
  std::filesystem::copy_file(media_path("audio_only.wav"), dir.file("music.wav"));
  // Has to come before the item is made, because that probes music.wav by its relative name.
  kestrova_test::WorkingFolder here(dir.path());
  ImageSequence sequence = make_sequence("p%d.png", 1, 3, 0);
  sequence.audio_item = make_item("music.wav", 0, 3000000);
  CodecParameter params = make_params("pictures.nut", 64, 48, 1, 5);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  // Set up before the conversion, because that call blocks this thread and the change of folder
  // has to happen while it runs.
  HostMovesOn host(here, converter, 400000);
  const int32_t status = Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params);
  // Comes before the converter is destroyed, as the host object was given that converter.
  host.job_ended();
  Kestrova_DestoryObj(converter);
  EXPECT_EQ(status, KESTROVA_OK);
  // Read by its full path, since the working folder may no longer be the one the output was
  // written to.
  const OutputMedia media = read_output(dir.file("pictures.nut"));
  ASSERT_EQ(media.pictures.size(), 150u);
  // Frame 12 shows picture 2 and frame 17 picture 3. Later pictures are checked because those are
  // the ones that could be looked for in the wrong folder.
  EXPECT_TRUE(is_colour(media, 12, 0, 255, 0));
  EXPECT_TRUE(is_colour(media, 17, 255, 0, 0));
  ASSERT_EQ(media.channels, 2);
  // The samples are interleaved stereo, so sample frame 44100, at 1 s, starts at index 88200. The
  // ramp encodes its own position in each sample frame, which tells real music from silence or a
  // shifted start.
  EXPECT_EQ(ramp_position(media.samples.at(44100 * 2), media.samples.at(44100 * 2 + 1), 44100), 44100);
}

// Overlapping matches count too, because the search resumes one character on: "aa" is found twice
// in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Pictures that crash, swamp or block a decoder among good ones: each shows
// black, is tried once for the frames that show it, and the conversion goes
// on to the next picture.
TEST(PictureSequence, HostilePicturesShowBlackOnceAndTheOthersShow) {
  kestrova_test::TempDir dir;
  coloured_png(dir, 1, "red");
  // A PPM of 16-bit samples (maxval 65535).
  std::string ppm = "P6\n64 64\n65535\n";
  // Three samples of two bytes for each pixel, 24576 bytes in all. The data is complete, so the
  // refusal rests on the format and not on a short file.
  ppm.append(64 * 64 * 6, '\x40');
  std::ofstream(dir.file("p2.png"), std::ios::binary) << ppm;
  // A BMP header declaring 96 x 3801184 pixels (1.4 GB), with 27 kB of data.
  std::string bmp = "BM";
  // Appends the low n bytes of v, lowest first, as BMP headers store their numbers.
  auto put = [&bmp](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // File size 54 + 27000, reserved, data offset 54, then the 40-byte header: width, height, one
  // plane, 24 bits a pixel. The declared height breaks both the limit on a side and the limit on
  // all pixels (96 × 3801184 is about 365 million).
  put(27054, 4), put(0, 4), put(54, 4), put(40, 4), put(96, 4), put(3801184, 4), put(1, 2), put(24, 2);
  // Six zero fields complete the 40-byte header, whose fields so far take 16 bytes.
  for (int i = 0; i < 6; ++i) put(0, 4);
  bmp.append(27000, '\x10');
  std::ofstream(dir.file("p3.png"), std::ios::binary) << bmp;
  // Nobody writes to this FIFO, so a plain open for reading would wait for ever.
  ASSERT_EQ(mkfifo(dir.file("p4.png").c_str(), 0600), 0);
  // p5.png is missing.
  coloured_png(dir, 6, "lime");

  // One picture a second, five frames a second.
  const ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 6, 0);
  CodecParameter params = make_params(dir.file("pictures.nut"), 64, 48, 1, 5);
  params.disable_audio = 1;
  const size_t log_start = kestrova_test::log_size();
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  // The time limit is there for the FIFO: a conversion stuck on it should show as a failure of
  // this call.
  const int32_t result = kestrova_test::bounded_call(
      [&] { return Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params); }, std::chrono::seconds(300),
      "a conversion of hostile pictures");
  // Pictures that can't be shown do not make the conversion fail.
  EXPECT_EQ(result, 0);
  Kestrova_DestoryObj(converter);

  const OutputMedia media = read_output(dir.file("pictures.nut"));
  ASSERT_EQ(media.pictures.size(), 150u);
  // Picture 1 on frames 0 to 9, picture k from frame 5(k - 1) for five frames.
  for (size_t n = 0; n < 35; ++n) {
    // Pictures 2 to 5 fill frames 10 to 29, five frames each, and picture 6 starts at frame 30.
    // Lime there shows that the sequence kept its timing through four failures in a row.
    if (n < 10)
      EXPECT_TRUE(is_colour(media, n, 0, 0, 255)) << n;
    else if (n < 30)
      EXPECT_TRUE(is_colour(media, n, 0, 0, 0)) << n;
    else
      EXPECT_TRUE(is_colour(media, n, 0, 255, 0)) << n;
  }
  const std::string log = kestrova_test::log_since(log_start);
  // A picture refused for its format or size gets two lines, this one with the reason and the
  // general load failure counted further down.
  EXPECT_EQ(count_of(log, " *** Refused picture " + dir.file("p2.png") + ": not a PNG, JPEG, BMP or GIF file\n"), 1u)
      << log;
  EXPECT_EQ(count_of(log, " *** Refused picture " + dir.file("p3.png") +
                              ": 96x3801184 is larger than 16384 pixels a side or 67108864 pixels in all\n"),
            1u)
      << log;
  for (int k = 2; k <= 5; ++k)
    EXPECT_EQ(count_of(log, " *** Faild to load file: " + dir.file("p" + std::to_string(k) + ".png") + " \n"), 1u)
        << k << "\n"
        << log;
}

// Atomic because the callback may run on another thread than the test that reads the count.
std::atomic<int> plain_callbacks{0};
void count_plain_callback() { ++plain_callbacks; }

// Unlike a bad picture, a lost audio file or a failing encoder ends the conversion with an error.
// The same code has to come from the call and from the converter afterwards.
TEST(PictureSequence, FailuresOfTheBackgroundAudioOrTheEncoderAreTheResult) {
  struct Case {
    const char* name;
    bool remove_audio;        // the background audio's file goes after its probe
    const char16_t* format;   // the output's container
    int32_t status;
    const char* line;
  };
  // The background audio is item 1 in the message about opening it, counted from 1.
  const Case cases[] = {
      {"background audio removed", true, u"nut", KESTROVA_ERR_INPUT, "Cannot open item 1: "},
      {"unknown format", false, u"no-such-format", KESTROVA_ERR_ENCODER, "Encoder exited with code 1\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kestrova_test::TempDir dir;
    coloured_png(dir, 1, "red");
    ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 1, 1);
    const std::string audio = dir.file("music.wav");
    std::filesystem::copy_file(media_path("audio_only.wav"), audio);
    // The probe needs the file, so the item is made first and the file removed after it. That gets
    // the case past the checks at set-up and makes it fail while the conversion runs.
    sequence.audio_item = make_item(audio, 0, 3000000);
    if (k.remove_audio) std::filesystem::remove(audio);
    CodecParameter params = make_params(dir.file("out.nut"), 64, 48, 1, 5);
    kplat::copy_utf16(params.format, 64, k.format);
    const size_t log_start = kestrova_test::log_size();
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    EXPECT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params), k.status);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), k.status);
    Kestrova_DestoryObj(converter);
    const std::string log = kestrova_test::log_since(log_start);
    EXPECT_NE(log.find(std::string(" *** ") + k.line), std::string::npos) << log;
    EXPECT_TRUE(child_processes().empty());
  }
}

TEST(PictureSequence, BackgroundAudioStartsOverAtItsEnd) {
  kestrova_test::TempDir dir;
  coloured_png(dir, 1, "red");
  ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 1, 1);
  // The whole 3 s ramp: the output (at least 30 s) plays it ten times.
  sequence.audio_item = make_item(media_path("audio_only.wav"), 0, 3000000);
  CodecParameter params = make_params(dir.file("music.nut"), 64, 48, 1, 5);
  const kplat::Window notify = make_notify_window();
  // Reset before the start, so that only this conversion's callback is counted.
  plain_callbacks = 0;
  ASSERT_EQ(Kestrova_ConvertFromImage(sequence, &params, 0, 0, 0, notify), 0);
  Kestrova_ConvertEndCallBack(count_plain_callback);
  // The call above returns while the conversion still runs; the end message is what says that the
  // output is complete.
  ASSERT_TRUE(kestrova_test::wait_until([&] { return count_messages(notify, MSG_CONVERT_END) == 1; },
                                        std::chrono::seconds(120)));
  EXPECT_EQ(plain_callbacks.load(), 1);
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_OK);
  // The loop resets the converter at its end.
  EXPECT_EQ(Kestrova_GetCurrentTime(), 0);

  const OutputMedia media = read_output(dir.file("music.nut"));
  ASSERT_EQ(media.pictures.size(), 150u);
  ASSERT_EQ(media.channels, 2);
  // The audio fills the whole output: 1323000 sample frames, ten passes of 132300.
  EXPECT_EQ(media.sample_frames(), 30 * 44100);
  auto position = [&](int64_t frame) {
    return ramp_position(media.samples.at(frame * 2), media.samples.at(frame * 2 + 1), 44100);
  };
  // Every pass, the first one too, starts over at the frame of its end
  // (3 s, then 6 s).
  EXPECT_EQ(position(0), 0);
  // 3 s at 44100 a second are 132300 sample frames, so 132299 is the last of the first pass. The
  // pairs of checks on either side of each restart would catch a gap or a repeat of a single
  // sample frame.
  EXPECT_EQ(position(132299), 132299);
  EXPECT_EQ(position(132300), 0);
  EXPECT_EQ(position(132300 + 44100), 44100);
  EXPECT_EQ(position(264599), 132299);
  EXPECT_EQ(position(264600), 0);
  // The only picture loops as well and is still shown by the last frame.
  EXPECT_TRUE(is_colour(media, 149, 0, 0, 255));
  kplat::destroy_window(notify);
  // As a host that is done: the reset joins the ended conversion thread.
  Kestrova_Destory();
}

}  // namespace

namespace {

TEST(PictureSequence, BackgroundAudioShorterThanAFrameIsNotRestarted) {
  kestrova_test::TempDir dir;
  coloured_png(dir, 1, "red");
  ImageSequence sequence = make_sequence(dir.file("p%d.png"), 1, 1, 1);
  // 10 ms of audio under 200 ms frames: restarting it at every frame would
  // start a decoder per frame; it plays on from its start instead.
  sequence.audio_item = make_item(media_path("audio_only.wav"), 0, 10000);
  CodecParameter params = make_params(dir.file("short.nut"), 64, 48, 1, 5);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params), 0);
  Kestrova_DestoryObj(converter);
  const OutputMedia media = read_output(dir.file("short.nut"));
  ASSERT_EQ(media.channels, 2);
  EXPECT_EQ(media.sample_frames(), 30 * 44100);
  // The item's 10 ms are 441 sample frames, while one output frame covers 8820. A restart at each
  // output frame would give position 0 at 8820 and again at 52920, the start of the seventh frame;
  // instead the position runs on past the end the item names.
  for (int64_t frame : {0, 8820, 52920})
    EXPECT_EQ(ramp_position(media.samples.at(frame * 2), media.samples.at(frame * 2 + 1), 44100), frame);
}

}  // namespace

namespace {

// The library's own probe thumbnails (BMPs stored top row first) read as
// the pictures they are, the right way up: of two frame-numbered pictures of
// v25.mkv and the quadrants of turned0.mp4 (red, green over blue, white).
TEST(PictureSequence, TheLibrarysOwnThumbnailsShowAsTheyAre) {
  struct Thumbnail {
    const char* source;
    int64_t position;  // us
  };
  const Thumbnail thumbnails[] = {{"v25.mkv", 400000}, {"v25.mkv", 2000000}, {"turned0.mp4", 0}};
  kestrova_test::TempDir dir;
  // Kept in the order of the file names, so index 0 belongs to p001.bmp.
  std::vector<std::vector<uint8_t>> expected;  // each thumbnail as FFmpeg reads it
  int width = 0, height = 0;
  for (size_t i = 0; i < std::size(thumbnails); ++i) {
    // Written to match the pattern p%03d.bmp used below; the fixed two zeros hold for up to nine
    // thumbnails.
    const std::string bmp = dir.file("p00" + std::to_string(i + 1) + ".bmp");
    MediaInfo* info = nullptr;
    ASSERT_EQ(Kestrova_GetMediaInfo2(kplat::utf8_to_utf16(media_path(thumbnails[i].source)).c_str(),
                                     kplat::utf8_to_utf16(bmp).c_str(), &info, thumbnails[i].position),
              0);
    ASSERT_EQ(std::string(info->thumbnail_path), bmp);
    const OutputMedia picture = read_output(bmp);
    ASSERT_EQ(picture.pictures.size(), 1u) << bmp;
    expected.push_back(picture.pictures[0]);
    // The size of the last thumbnail is the one used for the output and for each comparison, so
    // the sources have to give thumbnails of one size.
    width = picture.width;
    height = picture.height;
  }
  ASSERT_EQ(expected.size(), 3u);
  // Checks the reference itself first. Were this thumbnail upside down, the comparison below could
  // pass with both sides wrong.
  ASSERT_EQ(kestrova_test::media::quadrant_letters(expected[2].data(), width, height, width * 4), "RGBW");

  // One thumbnail a second, five output frames a second, at the
  // thumbnails' own size.
  const ImageSequence sequence = make_sequence(dir.file("p%03d.bmp"), 1, 3, 1);
  CodecParameter params = make_params(dir.file("thumbnails.nut"), width, height, 1, 5);
  params.disable_audio = 1;
  const size_t log_start = kestrova_test::log_size();
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, sequence, &params), 0);
  EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
  Kestrova_DestoryObj(converter);
  const std::string log = kestrova_test::log_since(log_start);
  // The rows are stored top first, which a check of the BMP header might take for a bad height;
  // none of the three may be refused.
  EXPECT_EQ(log.find("Refused picture"), std::string::npos) << log;

  const OutputMedia media = read_output(dir.file("thumbnails.nut"));
  ASSERT_EQ(media.pictures.size(), 150u);
  for (size_t n = 0; n < media.pictures.size(); ++n) {
    // Picture 1 for frames 0 to 9, then one more every 5 frames, looped.
    const size_t shown = ((n < 10 ? 1 : n / 5) - 1) % 3;
    int worst = 0;
    // Each fourth byte is alpha and is left out; only blue, green and red are compared.
    for (size_t at = 0; at < expected[shown].size(); ++at)
      if (at % 4 != 3) worst = std::max(worst, std::abs(media.pictures[n][at] - expected[shown][at]));
    // One step of difference allows for rounding in the colour conversion. The output has the
    // thumbnails' own size, so no scaling adds to it.
    EXPECT_LE(worst, 1) << "frame " << n << " against thumbnail " << shown + 1;
  }
  // The two pictures of v25.mkv differ: each frame showed the right one.
  const int first = kestrova_test::media::frame_index_from_bgra(media.pictures[0].data(), width, height, width * 4);
  // Frame 10 is the first that shows the second thumbnail, taken at 2 s against 0.4 s for the
  // first, so its frame number must be higher.
  const int second = kestrova_test::media::frame_index_from_bgra(media.pictures[10].data(), width, height, width * 4);
  EXPECT_GE(first, 0);
  EXPECT_GT(second, first);
  EXPECT_EQ(kestrova_test::media::quadrant_letters(media.pictures[15].data(), width, height, width * 4), "RGBW");
}

}  // namespace

// The pictures of a running sequence are its inputs, like an item's file: no
// writer replaces one while the sequence runs, and each is free once it has
// ended.
TEST(PictureSequence, ARunningSequencesPicturesAreItsInputs) {
  kestrova_test::TempDir dir;
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", dir.file("frame000.bmp")}));
  char name[32];
  // With the first file this makes 100 pictures, 000 to 099, as many as the sequence below is told
  // to read.
  for (int k = 1; k < 100; ++k) {
    std::snprintf(name, sizeof name, "frame%03d.bmp", k);
    std::filesystem::copy_file(dir.file("frame000.bmp"), dir.file(name));
  }
  // A picture from the middle of the sequence, neither its first nor its last.
  const std::string picture = dir.file("frame050.bmp");
  const std::string bytes = kestrova_test::read_file(picture);
  struct Writer {
    const char* name;
    std::function<int32_t()> write;
    // The two writers report a refusal differently: the probe returns -1, the conversion
    // KESTROVA_FAILED.
    int32_t refused;
  };
  const Writer writers[] = {
      {"a probe's thumbnail", [&] { return kestrova_test::probe_thumbnail(media_path("v25.mkv"), picture); }, -1},
      {"a conversion's output",
       [&] {
         SourceItem item = make_item(media_path("v25.mkv"), 0, 1000000);
         CodecParameter params = make_params(picture, 64, 48);
         // A converter of its own, because the library's shared one is busy with the sequence.
         KestrovaConverter* converter = Kestrova_CreateConverterObj();
         const int32_t status = Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0);
         Kestrova_DestoryObj(converter);
         return status;
       },
       KESTROVA_FAILED},
  };
  // The sequence is still running when each writer comes.
  const int encoder =
      start_sequence_held(make_sequence(dir.file("frame%03d.bmp"), 0, 100, 0), dir.file("pictures.nut"));
  // The encoder's process id, or 0 when the start failed. That process is held stopped, so the
  // sequence can't finish before the writers have had their turn.
  ASSERT_NE(encoder, 0);
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const size_t log_start = kestrova_test::log_size();
    EXPECT_EQ(w.write(), w.refused);
    // Compared inside EXPECT_TRUE so that a failure does not print the bytes of both files.
    EXPECT_TRUE(kestrova_test::read_file(picture) == bytes) << "the picture was replaced";
    const std::string log = kestrova_test::log_since(log_start);
    EXPECT_NE(log.find(picture + ": a running job reads it"), std::string::npos) << log;
  }
  // Proves that the refusals above were met by a running sequence; had it ended, they would show
  // nothing.
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_PENDING) << "the writers came after the sequence's end";
  // Lets the held encoder go on; without it the wait below would run out.
  kill(encoder, SIGCONT);
  ASSERT_TRUE(kestrova_test::wait_until([] { return Kestrova_GetConvertResult() != KESTROVA_PENDING; }, 120s));
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_OK) << kestrova_test::log_since(0);
  Kestrova_Destory();
  // The same write that was refused before now succeeds, so the hold on the picture ended with the
  // sequence.
  EXPECT_EQ(kestrova_test::probe_thumbnail(media_path("v25.mkv"), picture), 0);
}
