// The fuzz mutator: a seed always gives the same damage (a failure can be
// replayed from its seed), and the header fields it smashes are the real
// ones of each container kind.
#include <gtest/gtest.h>

#include <string>

#include "media_fixtures.h"
#include "mutator.h"
#include "test_support.h"

namespace {

using kestrova_test::media::media_path;

std::string load(const char* name) { return kestrova_test::read_file(media_path(name)); }

const fuzz::HeaderField* field_named(const std::vector<fuzz::HeaderField>& fields, const std::string& what) {
  for (const auto& f : fields)
    if (f.what == what) return &f;
  return nullptr;
}

TEST(FuzzMutator, ASeedAlwaysGivesTheSameDamage) {
  const std::string data = load("fuzz_h264_aac.mp4");
  int changed = 0;
  for (uint64_t i = 0; i < 40; ++i) {
    const uint64_t seed = fuzz::input_seed(3, i);
    std::string told1, told2;
    const std::string a = fuzz::mutate(data, seed, &told1);
    const std::string b = fuzz::mutate(data, seed, &told2);
    EXPECT_EQ(a, b) << told1;
    EXPECT_EQ(told1, told2);
    changed += a != data;
  }
  // A smashed value may equal the old one now and then; most must differ.
  EXPECT_GT(changed, 30);
  EXPECT_NE(fuzz::input_seed(3, 0), fuzz::input_seed(3, 1));
  EXPECT_NE(fuzz::input_seed(3, 0), fuzz::input_seed(4, 0));
}

// Each row: a seed medium, a field the parser must find, and the value the
// file holds there (from the generator's settings).
struct KnownField {
  const char* file;
  const char* what;
  uint64_t value;
};

TEST(FuzzMutator, FindsTheHeaderFieldsOfEachContainer) {
  const KnownField rows[] = {
      {"fuzz_h264_aac.mp4", "mp4 avc1 width", 96},
      {"fuzz_h264_aac.mp4", "mp4 avc1 height", 64},
      {"fuzz_h264_aac.mp4", "mp4 stsz entry count", 12},
      {"fuzz_h264_aac.mp4", "mp4 ftyp size", 32},
      {"fuzz_vp8_vorbis.mkv", "mkv b0 value", 96},
      {"fuzz_vp8_vorbis.mkv", "mkv ba value", 64},
      {"fuzz_vp8_vorbis.mkv", "mkv 9f value", 1},
      {"fuzz_pcm.wav", "riff fmt  size", 16},
      {"fuzz_mjpeg_pcm.avi", "riff strf size", 40},
      {"fuzz_mpeg2_ac3.ts", "ts pid", 0x4011},  // first packet: service table, payload start
      {"fuzz_mp3.mp3", "id3 size", 10},         // an empty tag of ten bytes of padding
      {"fuzz_mp3.mp3", "mp3 frame header", 0xfff370c0},  // MPEG-2 layer III, 32 kb/s, 22050 Hz
  };
  for (const KnownField& row : rows) {
    SCOPED_TRACE(std::string(row.file) + ": " + row.what);
    const std::string data = load(row.file);
    const auto fields = fuzz::find_header_fields(data);
    const fuzz::HeaderField* f = field_named(fields, row.what);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fuzz::read_field(data, *f), row.value);
  }
  EXPECT_TRUE(fuzz::find_header_fields("this is not a media file").empty());
}

TEST(FuzzMutator, WrittenFieldsReadBackAndKeepTheirNeighbours) {
  const std::string data = load("fuzz_vp8_vorbis.mkv");
  for (const auto& f : fuzz::find_header_fields(data)) {
    SCOPED_TRACE(f.what + " at " + std::to_string(f.offset));
    std::string copy = data;
    fuzz::write_field(copy, f, 5);
    EXPECT_EQ(fuzz::read_field(copy, f), 5u);
    EXPECT_EQ(copy.size(), data.size());
    EXPECT_EQ(copy.substr(0, f.offset), data.substr(0, f.offset));
    EXPECT_EQ(copy.substr(f.offset + f.width), data.substr(f.offset + f.width));
  }
}

}  // namespace
