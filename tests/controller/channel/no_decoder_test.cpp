// The library's programs folder without zarnu: probes and channels report
// that the decoder cannot be started.
#include <gtest/gtest.h>

#include <vector>

#include "decoder_channel.h"
#include "kestrova/kestrova.h"

using namespace kestrova;


// A decoder that cannot be started gives 0x80004005 (-2147467259 as an int32_t) from both exports,
// not the -1 that a probe of an unreadable file gives. The result pointer is still null after both
// calls.
TEST(NoDecoder, ProbesReturnEFail) {
  MediaInfo* result = nullptr;
  EXPECT_EQ(Kestrova_GetMediaInfo(u"/nonexistent.mp4", nullptr, &result, 0), static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(Kestrova_GetMediaInfo2(u"/nonexistent.mp4", nullptr, &result, 0), static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(result, nullptr);
}

TEST(NoDecoder, AChannelThatCannotStartGivesNoPicturesAndSilence) {
  DecodeRequest request;
  request.input_path_utf8 = "/nonexistent.mp4";
  request.frame_period_num = 1;
  request.frame_period_den = 25;
  request.frame_width = 16;
  request.frame_height = 16;
  DecoderChannel channel;
  clear_decoder_channel(channel);
  EXPECT_EQ(start_decoder_channel(channel, request), E_FAIL_RESULT);
  // The 16 x 16 x 4 = 1024 bytes start as 0x55, so a write by the failed read would show.
  std::vector<uint8_t> picture(16 * 16 * 4, 0x55);
  EXPECT_EQ(read_channel_frame(channel, picture.data()), FrameRead::None);
  EXPECT_EQ(picture[0], 0x55);
  // Sound differs from pictures: the read reports 0 but still clears the buffer, down to its last
  // byte.
  std::vector<uint8_t> pcm(64, 0x55);
  EXPECT_EQ(read_channel_audio(channel, pcm.data(), 64), 0);
  EXPECT_EQ(pcm[63], 0);
  EXPECT_EQ(request_channel_seek(channel, 0), -1);
  close_decoder_channel(channel);
}
