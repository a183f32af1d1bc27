// The exports as a host calls them, through the library.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <cstring>
#include <string>

namespace {

// The copies bring no terminator; the zeroed record supplies it. Nothing checks the length, so the
// texts must be shorter than their fields. u"mp4" is 3 units and copies 6 bytes.
CodecParameter output_settings(const std::u16string& format, const std::u16string& audio_codec, int32_t channels) {
  CodecParameter params;
  memset(&params, 0, sizeof params);
  memcpy(params.format, format.data(), format.size() * 2);
  memcpy(params.audio_codec, audio_codec.data(), audio_codec.size() * 2);
  params.channels = channels;
  params.width = 64;
  params.height = 48;
  params.frame_period_num = 1;
  params.frame_period_den = 25;
  params.sample_rate = 44100;
  params.sample_bits = 16;
  return params;
}

int end_calls = 0;
void count_end() { ++end_calls; }

}  // namespace

// Runs first: nothing in this process has made a global converter yet.
TEST(HostCalls, EveryGlobalCallFailsBeforeAnyConverter) {
  // The -1 answers hold only while no global converter exists. Later tests create one and
  // Kestrova_Destory only resets it, so this test must stay ahead of them; googletest runs the
  // tests of a suite in the order they are defined unless told to shuffle.
  EXPECT_EQ(Kestrova_GetCurrentTime(), -1);
  EXPECT_EQ(Kestrova_GetDuration(), -1);
  EXPECT_EQ(Kestrova_Abort(), -1);
  EXPECT_EQ(Kestrova_Pause(), -1);
  EXPECT_EQ(Kestrova_Resume(), -1);
  EXPECT_EQ(Kestrova_Render_SetVolume(50), -1);
  EXPECT_EQ(Kestrova_Render_SetCrop(0, 0, 10, 10), -1);
  EXPECT_EQ(Kestrova_RenderSeek(0), -1);
  EXPECT_EQ(Kestrova_SetReadCropDataFunction(count_end), -1);
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0, stride = 0, reserved = 0;
  EXPECT_EQ(Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved), -1);
  EXPECT_EQ(Kestrova_GetCurrentBitmap2(u"snap.bmp"), -1);
  // The functions without a result do nothing.
  Kestrova_ConvertEndCallBack(count_end);
  Kestrova_SetMsgHWND(7);
  Kestrova_Destory();
  // Still -1, so none of the calls above made a converter; with one in place the answer would be
  // 0.
  EXPECT_EQ(Kestrova_GetCurrentTime(), -1);

  // A render refused for its record size makes no converter either.
  SourceItem item;
  memset(&item, 0, sizeof item);
  // The record states its own size, and this one is refused with an error code of its own before a
  // converter is made.
  item.size = 6495;
  EXPECT_EQ(Kestrova_Render(&item, 0, 320, 240, 1, 0, 0, 0), RENDER_ERR_ITEM_SIZE);
  EXPECT_EQ(Kestrova_GetDuration(), -1);

  // Null params: -1, and still no converter.
  EXPECT_EQ(Kestrova_Convert(&item, 1, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Kestrova_GetCurrentTime(), -1);
  ImageSequence sequence;
  memset(&sequence, 0, sizeof sequence);
  EXPECT_EQ(Kestrova_ConvertFromImage(sequence, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Kestrova_GetCurrentTime(), -1);
}

// The item carries the right size and the settings are filled in, so the null converter is what
// the item conversion is refused for. The last two calls return nothing; coming back from them is
// the whole check.
TEST(HostCalls, NullConverterObjects) {
  CodecParameter params = output_settings(u"mp4", u"aac", 2);
  SourceItem item;
  memset(&item, 0, sizeof item);
  item.size = SOURCE_ITEM_SIZE;
  ImageSequence sequence;
  memset(&sequence, 0, sizeof sequence);
  EXPECT_EQ(Kestrova_GetObjCurrentTime(nullptr), -1);
  EXPECT_EQ(Kestrova_GetObjDuration(nullptr), -1);
  EXPECT_EQ(Kestrova_AbortObj(nullptr), -1);
  EXPECT_EQ(Kestrova_ConvertOnCurThread(nullptr, &item, 1, &params, 0, 0, 0, 0), -1);
  EXPECT_EQ(Kestrova_ConvertFromImageOnCurThread(nullptr, sequence, &params), -1);
  Kestrova_ThreadConvertEndCallBack(nullptr, nullptr);
  Kestrova_DestoryObj(nullptr);
}

// An idle converter answers 0 where a null one answers -1, so a host can tell the two apart. The
// two refused conversions differ in their cause: first no settings at all, then good settings with
// an empty item list.
TEST(HostCalls, HostOwnedConverterStartsAtZero) {
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(Kestrova_GetObjCurrentTime(converter), 0);
  EXPECT_EQ(Kestrova_GetObjDuration(converter), 0);
  EXPECT_EQ(Kestrova_AbortObj(converter), 0);  // not running: nothing to stop
  CodecParameter params = output_settings(u"mp4", u"aac", 2);
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, nullptr, 0, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, nullptr, 0, &params, 0, 0, 0, 0), -1);  // no items
  Kestrova_DestoryObj(converter);
}

// The record is passed by pointer and changed in place, even though each call returns -1. Starting
// from 2 channels, format 3g2 and the AMR codec go down to 1, while 3G2 in capitals keeps 2.
TEST(HostCalls, ConversionCallsFixUpTheHostsOwnRecord) {
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_NE(converter, nullptr);
  CodecParameter lower = output_settings(u"3g2", u"aac", 2);
  CodecParameter upper = output_settings(u"3G2", u"aac", 2);
  CodecParameter amr = output_settings(u"3gp", u"libopencore_amrnb", 2);
  // An empty item list fails the set-up after the fix-up.
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, nullptr, 0, &lower, 0, 0, 0, 0), -1);
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, nullptr, 0, &upper, 0, 0, 0, 0), -1);
  // Takes the global entry point, to show that it applies the same fix-up as the call on a
  // converter object. It also leaves a global converter behind for the tests that follow.
  EXPECT_EQ(Kestrova_Convert(nullptr, 0, &amr, 0, 0, 0, 0), -1);
  EXPECT_EQ(lower.channels, 1);
  EXPECT_EQ(upper.channels, 2);
  EXPECT_EQ(amr.channels, 1);
  Kestrova_DestoryObj(converter);
}

TEST(HostCalls, AConversionCallLeavesANewGlobalConverter) {
  CodecParameter params = output_settings(u"mp4", u"aac", 2);
  // A failed set-up (no items) still replaces the global converter.
  EXPECT_EQ(Kestrova_Convert(nullptr, 0, &params, 0, 0, 0, 0), -1);
  // 0 instead of -1 is the sign that a global converter now exists, although the conversion itself
  // was refused.
  EXPECT_EQ(Kestrova_GetCurrentTime(), 0);
  EXPECT_EQ(Kestrova_GetDuration(), 0);
  // Not running: the controls answer 0 and do nothing.
  EXPECT_EQ(Kestrova_Pause(), 0);
  EXPECT_EQ(Kestrova_Resume(), 0);
  // 250 is accepted here, as the idle converter has no playback to apply it to.
  EXPECT_EQ(Kestrova_Render_SetVolume(250), 0);
  EXPECT_EQ(Kestrova_Abort(), 0);
  // Seeking is the exception among the controls: it reports -1 while nothing is running, even with
  // a converter in place.
  EXPECT_EQ(Kestrova_RenderSeek(1000000), -1);
  EXPECT_EQ(Kestrova_SetReadCropDataFunction(count_end), 0);
  Kestrova_Destory();
  EXPECT_EQ(Kestrova_GetCurrentTime(), 0);  // reset, not gone
  EXPECT_EQ(Kestrova_GetDuration(), 0);
}
