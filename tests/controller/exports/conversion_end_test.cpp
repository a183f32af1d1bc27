// The end callbacks of a conversion: the last one set wins, one set after
// the conversion has already ended is still called, on the setter's thread,
// and an end is reported once however often a callback is set.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "conversion_end.h"
#include "ui/window.h"

using namespace kestrova;

namespace {

// Atomic because plain_end may run on the conversion thread while the test's own thread sets
// callbacks. object_seen and plain_thread are plain variables, so they are read only after the
// conversion thread has been joined.
std::atomic<int> plain_calls{0};
std::atomic<int> object_calls{0};
void* object_seen = nullptr;
std::thread::id plain_thread;
void plain_end() {
  plain_thread = std::this_thread::get_id();
  ++plain_calls;
}
void object_end(void* converter) {
  object_seen = converter;
  ++object_calls;
}

// The counters are file globals that outlive a test, so SetUp zeroes them, while googletest builds
// a new fixture, and with it a new converter, for each test. plain_thread is not reset here; the
// test that reads it resets it itself.
struct EndCallbacks : ::testing::Test {
  void SetUp() override {
    plain_calls = 0;
    object_calls = 0;
    object_seen = nullptr;
  }
  ConverterObj converter;
};

}  // namespace

// Both orders are tried, since either kind of setter has to replace the other. The counts run on
// across the halves: object_calls is 1 after the first end and must still be 1 after the second,
// when only plain_calls goes up.
TEST_F(EndCallbacks, OnlyTheLastOneSetIsCalled) {
  set_end_callback(converter, plain_end);
  set_end_callback_obj(converter, object_end);
  report_conversion_end(converter, ConversionKind::Items);
  EXPECT_EQ(plain_calls, 0);
  EXPECT_EQ(object_calls, 1);
  EXPECT_EQ(object_seen, &converter);

  // Forgets the first end. Without this the two setters below would meet an end already on record
  // instead of waiting for the next one.
  clear_end_callbacks(converter);
  set_end_callback_obj(converter, object_end);
  set_end_callback(converter, plain_end);
  report_conversion_end(converter, ConversionKind::Items);
  EXPECT_EQ(plain_calls, 1);
  EXPECT_EQ(object_calls, 1);
}

// The object callback is skipped both at the end and when set late, and neither attempt uses the
// end up: the plain callback set last still receives it, so plain_calls becomes 1.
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
  // Joining first fixes the order: the end is on record before any callback exists, so the call
  // can only come from the setter.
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

// Each row ends one conversion and then applies its sets in order. In the row kObject, kPlain for
// items, the object set takes the end, so the plain set finds it spent and the counts are 0 and 1.
// With pictures the same start leaves the end for the first plain set, giving 1 and 0.
TEST_F(EndCallbacks, AnEndIsReportedOnceHoweverOftenACallbackIsSetAfterIt) {
  enum Set { kPlain, kObject };
  struct Case {
    const char* name;
    bool plain_before_end;
    ConversionKind kind;
    std::vector<Set> sets_after_end;
    int plain, object;
  };
  const Case cases[] = {
      {"three plain sets", false, ConversionKind::Items, {kPlain, kPlain, kPlain}, 1, 0},
      {"three object sets", false, ConversionKind::Items, {kObject, kObject, kObject}, 0, 1},
      {"an object set, then a plain one", false, ConversionKind::Items, {kObject, kPlain}, 0, 1},
      {"called at the end, then set again", true, ConversionKind::Items, {kPlain, kObject, kPlain}, 1, 0},
      {"pictures: object sets are not called", false, ConversionKind::Pictures, {kObject, kPlain, kPlain}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one converter, so the end and callbacks of the row before must go first.
    clear_end_callbacks(converter);
    plain_calls = 0;
    object_calls = 0;
    if (c.plain_before_end) set_end_callback(converter, plain_end);
    std::thread conversion([&] { report_conversion_end(converter, c.kind); });
    conversion.join();
    // A default id matches no running thread, so the check below passes only if a late call has
    // written this thread's id. It also wipes the id left by a call made at the end itself.
    plain_thread = {};
    for (const Set set : c.sets_after_end) {
      if (set == kPlain)
        set_end_callback(converter, plain_end);
      else
        set_end_callback_obj(converter, object_end);
    }
    EXPECT_EQ(plain_calls, c.plain);
    EXPECT_EQ(object_calls, c.object);
    // A late call runs on the thread that set the callback.
    if (!c.plain_before_end && c.plain > 0) {
      EXPECT_EQ(plain_thread, std::this_thread::get_id());
    }
  }
}

// Whichever side comes first, the other must see its work: a callback already set is called by the
// end, and an end already recorded is called by the setter. The many rounds give both orders a
// chance. The join comes before the assertion because ASSERT_EQ returns on failure, and destroying
// an unjoined std::thread terminates the program.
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

// The window belongs to this thread while the post comes from another, so finding the message here
// shows that it crossed over. The post without a window goes first: had it queued anything, the
// first peek would return the wrong window or the second would not come back empty.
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
