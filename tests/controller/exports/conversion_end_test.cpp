// The end callbacks of a conversion: the last one set wins, and one set
// after the conversion has already ended is still called.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "conversion_end.h"
#include "ui/window.h"

using namespace kestrova;

namespace {

std::atomic<int> plain_calls{0};
std::atomic<int> object_calls{0};
void* object_seen = nullptr;
void plain_end() { ++plain_calls; }
void object_end(void* converter) {
  object_seen = converter;
  ++object_calls;
}

struct EndCallbacks : ::testing::Test {
  void SetUp() override {
    plain_calls = 0;
    object_calls = 0;
    object_seen = nullptr;
  }
  ConverterObj converter;
};

}  // namespace

TEST_F(EndCallbacks, OnlyTheLastOneSetIsCalled) {
  set_end_callback(converter, plain_end);
  set_end_callback_obj(converter, object_end);
  report_conversion_end(converter, ConversionKind::Items);
  EXPECT_EQ(plain_calls, 0);
  EXPECT_EQ(object_calls, 1);
  EXPECT_EQ(object_seen, &converter);

  clear_end_callbacks(converter);
  set_end_callback_obj(converter, object_end);
  set_end_callback(converter, plain_end);
  report_conversion_end(converter, ConversionKind::Items);
  EXPECT_EQ(plain_calls, 1);
  EXPECT_EQ(object_calls, 1);
}

TEST_F(EndCallbacks, PictureConversionsCallOnlyThePlainCallback) {
  set_end_callback_obj(converter, object_end);
  report_conversion_end(converter, ConversionKind::Pictures);
  EXPECT_EQ(object_calls, 0);
  set_end_callback_obj(converter, object_end);  // after the end: still not for pictures
  EXPECT_EQ(object_calls, 0);
  set_end_callback(converter, plain_end);
  EXPECT_EQ(plain_calls, 1);
}

TEST_F(EndCallbacks, ACallbackSetAfterAShortConversionEndedIsCalledAtOnce) {
  std::thread conversion([&] { report_conversion_end(converter, ConversionKind::Items); });
  conversion.join();
  set_end_callback(converter, plain_end);
  EXPECT_EQ(plain_calls, 1);
  // A new set-up starts over: nothing is called until the next end.
  clear_end_callbacks(converter);
  set_end_callback(converter, plain_end);
  EXPECT_EQ(plain_calls, 1);
  report_conversion_end(converter, ConversionKind::Items);
  EXPECT_EQ(plain_calls, 2);
}

TEST_F(EndCallbacks, RacingSetterAndEndCallExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    clear_end_callbacks(converter);
    plain_calls = 0;
    std::thread conversion([&] { report_conversion_end(converter, ConversionKind::Items); });
    set_end_callback(converter, plain_end);
    conversion.join();
    ASSERT_EQ(plain_calls, 1) << "round " << round;
  }
}

namespace {
kplat::LResult quiet_window(kplat::Window window, uint32_t message, kplat::WParam wparam, kplat::LParam lparam) {
  return kplat::default_window_proc(window, message, wparam, lparam);
}
}  // namespace

TEST(NotifyWindow, TheEndMessageReachesTheHostsThreadAndNoWindowMeansNoMessage) {
  kplat::register_window_class({"conversion_end_test", 0, quiet_window});
  kplat::WindowCreate create;
  create.class_name = "conversion_end_test";
  create.parent = kplat::kMessageOnlyParent;
  const kplat::Window window = kplat::create_window(create);
  ASSERT_NE(window, kplat::kNoWindow);

  post_notify(0, 2025);  // no window: nothing, not even on this thread's queue
  std::thread conversion([&] { post_notify(window, 2025); });
  conversion.join();
  kplat::Message message;
  ASSERT_TRUE(kplat::peek_message(&message, kplat::kNoWindow, 0, 0, kplat::kPeekRemove));
  EXPECT_EQ(message.window, window);
  EXPECT_EQ(message.message, 2025u);
  EXPECT_EQ(message.wparam, 0u);
  EXPECT_EQ(message.lparam, 0);
  EXPECT_FALSE(kplat::peek_message(&message, kplat::kNoWindow, 0, 0, kplat::kPeekRemove));
  kplat::destroy_window(window);
}
