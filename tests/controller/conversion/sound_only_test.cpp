// Conversions without pictures: the output lasts exactly the items' total
// length, every item's sound starts and ends at its own time, and the
// position afterwards is where the output ended.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <string>
#include <vector>

#include "conversion_harness.h"
#include "ffmpeg_sound.h"
#include "media_fixtures.h"
#include "output_reader.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using kestrova_test::media::media_path;
using kestrova_test::media::ramp_position;

using kestrova_test::kOutputRate;
constexpr int64_t kRampFrames = 3 * kOutputRate;  // audio_only.wav

struct Part {
  bool looped_file;  // the 5.55 s file (the 3 s ramp twice, cut short), else audio_only.wav
  int64_t start_us, end_us;
};

int64_t frames_at(int64_t us) { return us * kOutputRate / 1000000; }

TEST(SoundOnlyConversion, LastsTheItemsToTheSampleAndEachItemKeepsItsTimes) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {"a trim ending mid-second", {{false, 0, 2500000}}},
      {"a trim shorter than a second", {{false, 1000000, 1300000}}},
      {"items of 1.5, 1.5 and 0.7 s", {{false, 0, 1500000}, {false, 1000000, 2500000}, {false, 2000000, 2700000}}},
      {"a whole file of 5.55 s", {{true, 0, 5550000}}},
  };
  kestrova_test::TempDir dir;
  const std::string looped = dir.file("looped.wav");
  ASSERT_TRUE(run_ffmpeg({"-stream_loop", "1", "-i", media_path("audio_only.wav"), "-t", "5.55", "-c:a",
                          "pcm_s16le", looped}));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<SourceItem> items;
    int64_t total_us = 0;
    for (const Part& part : k.parts) {
      items.push_back(make_item(part.looped_file ? looped : media_path("audio_only.wav"), part.start_us, part.end_us));
      total_us += part.end_us - part.start_us;
    }
    const std::string out = dir.file("sound.nut");
    CodecParameter params = make_params(out, 0, 0);
    params.disable_video = 1;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0,
                                          0, 0),
              0);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    // Where the output ended, also when the loop reset the converter.
    EXPECT_EQ(Kestrova_GetObjCurrentTime(converter), total_us);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(out);
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.pictures.empty());
    ASSERT_EQ(media.channels, 2);
    EXPECT_EQ(media.sample_frames(), frames_at(total_us));
    // Each item's first and last sample frames are the ones of its start
    // and end in its file.
    int64_t item_start_us = 0;
    for (size_t i = 0; i < k.parts.size(); ++i) {
      const Part& part = k.parts[i];
      const int64_t first = frames_at(item_start_us);
      const int64_t last = frames_at(item_start_us + part.end_us - part.start_us) - 1;
      const int64_t source_first = frames_at(part.start_us);
      for (int64_t n : {first, last}) {
        if (n >= media.sample_frames()) continue;
        const int64_t expected = (source_first + n - first) % kRampFrames;
        EXPECT_EQ(ramp_position(media.samples.at(n * 2), media.samples.at(n * 2 + 1), kOutputRate), expected)
            << "item " << i + 1 << " output sample frame " << n;
      }
      item_start_us += part.end_us - part.start_us;
    }
  }
}

TEST(SoundOnlyConversion, TheFileSaysWhereEachSpeakerIsAndItsSoundIsThere) {
  // 16-bit sources with as many channels as the output but other speakers:
  // each channel of the output holds the source tones that FFmpeg's own
  // remix into the layout the file declares puts there, so a speaker the
  // file has carries the source's tone of that speaker, loudest, and one the
  // source lacks gets only what the remix gives it (the LFE nothing).
  using namespace kestrova_test::media;
  struct Case {
    const char* layout;  // of the 16-bit speakers_* file
    int channels;
  };
  const Case cases[] = {{"quad", 4}, {"6.0", 6}, {"7.1", 6}};
  kestrova_test::TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.layout) + " into " + std::to_string(k.channels) + " channels");
    const std::string source = media_path(std::string("speakers_") + k.layout + "_s16.wav");
    SourceItem item = make_item(source, 0, 1000000);
    const std::string out = dir.file("speakers.wav");
    CodecParameter params = make_params(out, 0, 0);
    kplat::copy_utf16(params.format, 64, u"wav");
    params.disable_video = 1;
    params.sample_rate = kSpeakerToneRate;
    params.channels = k.channels;
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    ASSERT_EQ(Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0), 0);
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_OK);
    Kestrova_DestoryObj(converter);

    const OutputMedia media = read_output(out);
    ASSERT_EQ(media.channels, k.channels);
    const std::vector<std::string> file_speakers = layout_speakers(media.channel_layout);
    ASSERT_EQ(file_speakers.size(), static_cast<size_t>(k.channels)) << media.channel_layout;
    const std::vector<int16_t> reference = ffmpeg_pcm(source, kSpeakerToneRate, media.channel_layout);
    ASSERT_FALSE(reference.empty());
    const std::vector<std::string> source_speakers = layout_speakers(k.layout);
    for (int channel = 0; channel < k.channels; ++channel) {
      const std::string& name = file_speakers[channel];
      std::string loudest;
      double loudest_level = 0;
      for (const std::string& speaker : source_speakers) {
        const double hz = speaker_tone_hz(speaker);
        const int64_t first = kSpeakerToneRate / 4, count = kSpeakerToneRate / 5;
        const double level = tone_amplitude(media.samples, k.channels, channel, first, count, hz);
        EXPECT_NEAR(level, tone_amplitude(reference, k.channels, channel, first, count, hz), 0.002)
            << speaker << "'s tone in " << name << " of " << media.channel_layout;
        if (level > loudest_level) {
          loudest_level = level;
          loudest = speaker;
        }
      }
      if (std::find(source_speakers.begin(), source_speakers.end(), name) != source_speakers.end()) {
        EXPECT_EQ(loudest, name) << "loudest tone in " << name << " of " << media.channel_layout;
      }
    }
  }
}

}  // namespace
