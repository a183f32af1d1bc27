// Conversions that cannot write a complete output say so: their status and
// one log line naming the cause, through the real zarnu and velto.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "child_watchdog.h"
#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "output_probe.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using namespace std::chrono_literals;
using kestrova_test::media::media_path;

// A conversion that does not return within a minute ends the test program.
template <typename F>
int32_t bounded(F f) {
  return kestrova_test::bounded_call(f, 60s, "a conversion");
}

// A copy of a generated file in `dir`, so a case may remove or damage it.
std::string copy_of(const kestrova_test::TempDir& dir, const std::string& name) {
  const std::string copy = dir.file("copy-" + name);
  std::filesystem::copy_file(media_path(name), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

TEST(ConversionResult, FailingOutputsAndInputsSayWhy) {
  struct Case {
    const char* name;
    std::function<void(const kestrova_test::TempDir&, std::vector<SourceItem>&, CodecParameter&)> change;
    int32_t status;
    const char* line;  // the log line naming the cause (its start)
    bool may_be_refused = false;  // a set-up may refuse it before anything starts
  };
  auto v25 = [](int64_t end_us) { return make_item(media_path("v25.mkv"), 0, end_us); };
  const Case cases[] = {
      {"unknown format", [](auto&, auto&, CodecParameter& p) { kplat::copy_utf16(p.format, 64, u"no-such-format"); },
       KESTROVA_ERR_ENCODER, "Encoder exited with code 1\n"},
      {"unknown video codec",
       [](auto&, auto&, CodecParameter& p) { kplat::copy_utf16(p.video_codec, 66, u"no-such-codec"); },
       KESTROVA_ERR_ENCODER, "Encoder exited with code 1\n"},
      {"unknown format, cut into segments",
       [&](auto&, std::vector<SourceItem>& items, CodecParameter& p) {
         items = {v25(2500000)};
         kplat::copy_utf16(p.format, 64, u"no-such-format");
         p.segment_length = 1000000;
       },
       KESTROVA_ERR_ENCODER, "Encoder exited with code 1\n"},
      {"output on a full device", [](auto&, auto&, CodecParameter& p) { kplat::copy_utf16(p.output_path, 256, u"/dev/full"); },
       KESTROVA_ERR_ENCODER, "Encoder exited with code 1\n", true},
      {"second input removed after its probe",
       [&](const kestrova_test::TempDir& dir, std::vector<SourceItem>& items, auto&) {
         const std::string gone = copy_of(dir, "v25.mkv");
         items.push_back(make_item(gone, 0, 500000));
         std::filesystem::remove(gone);
       },
       KESTROVA_ERR_INPUT, "Cannot open item 2: "},
      {"input that is no media file",
       [](auto&, std::vector<SourceItem>& items, auto&) {
         items = {make_item(media_path("garbage.bin"), 0, 500000)};
       },
       KESTROVA_ERR_INPUT, "Item 1 has no stream to convert: "},
      {"input that ends at 40 % of its probed length",
       [](auto&, std::vector<SourceItem>& items, auto&) { items = {make_item(media_path("truncated.mkv"), 0, 4000000)}; },
       KESTROVA_ERR_DECODER, "Decoder of item 1 ended at "},
      // FFmpeg estimates the length from the bit rate (over 40 s of 12 s);
      // the probe's real length is the end that counts.
      {"item within the estimate but past the real end",
       [](auto&, std::vector<SourceItem>& items, auto&) {
         items = {make_item(media_path("estimated_long.aac"), 10500000, 30000000)};
       },
       KESTROVA_FAILED, "Refused item 0: end_time 30000000 is past the file's end at 120"},
      // Within the tolerance of a short stream past the probed end: padded.
      {"item end just past the end of the file",
       [&](auto&, std::vector<SourceItem>& items, auto&) { items = {v25(4900000)}; }, KESTROVA_OK, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kestrova_test::TempDir dir;
    std::vector<SourceItem> items = {v25(500000)};
    CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
    k.change(dir, items, params);
    const size_t log_start = log_size();
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    const int32_t status = bounded([&] {
      return Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params, 0, 0,
                                         0, 0);
    });
    const std::string log = log_since(log_start);
    if (k.may_be_refused && status == KESTROVA_FAILED) {
      Kestrova_DestoryObj(converter);
      continue;
    }
    EXPECT_EQ(status, k.status) << log;
    EXPECT_EQ(Kestrova_GetObjConvertResult(converter), k.status);
    if (k.line)
      EXPECT_NE(log.find(std::string(" *** ") + k.line), std::string::npos) << log;
    else
      EXPECT_EQ(log.find(" *** "), std::string::npos) << log;
    Kestrova_DestoryObj(converter);
    EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, 10s));
  }
}

// Output time that a decoder may have delivered ahead of the conversion: its
// picture ring holds 16 pictures (0.64 s at 25 per second) at this size.
constexpr int64_t kDecoderLeadUs = 1500000;

// Stops the child `name` of the running conversion once it has made some
// output time, and with an `end_signal` ends it by that signal once the
// conversion waits on it (0: it is left stopped).
// With `item_us`, the items' length, a decoder is only stopped while more of
// its item is left than it can have delivered ahead, so that the conversion
// must wait on it (one stopped later may already have given the whole item,
// and its death would change nothing). A child that its item's end replaced
// meanwhile did not hold the conversion up: the next one is taken instead.
// Only a child that runs alone is stopped: next to it runs the decoder of the
// next item, started ahead, or the decoder of the item before, ending by
// itself (its close waits for it, which a stop would draw out).
// Returns whether a child was stopped.
bool upset_child(KestrovaConverter* converter, const std::string& name, int end_signal, int64_t item_us,
                 const std::atomic<bool>& done) {
  if (!kestrova_test::wait_until([&] { return done || Kestrova_GetObjCurrentTime(converter) >= 400000; }, 30s))
    return false;
  bool stopped = false;
  while (!done) {
    const std::vector<int> named = kestrova_test::children_named(name);
    const int pid = named.size() == 1 ? named.front() : 0;
    if (pid == 0 || kill(pid, SIGSTOP) != 0) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    if (item_us > 0 && item_us - Kestrova_GetObjCurrentTime(converter) % item_us <= kDecoderLeadUs) {
      kill(pid, SIGCONT);
      std::this_thread::sleep_for(20ms);
      continue;
    }
    stopped = true;
    if (end_signal != 0) {
      // The conversion runs on what the rings hold, then waits on the child.
      int64_t seen = -1;
      kestrova_test::wait_until(
          [&] {
            const int64_t now = Kestrova_GetObjCurrentTime(converter);
            const bool still = now == seen;
            seen = now;
            return still;
          },
          10s, 300ms);
      if (child_named(name) != pid) continue;
      kill(pid, end_signal);
      kill(pid, SIGCONT);  // a stopped child takes other signals once it runs
      return true;
    }
    // Left stopped: the watchdog ends the conversion.
    kestrova_test::wait_until([&] { return done || child_named(name) != pid; }, 30s);
  }
  return stopped;
}

TEST(ConversionResult, ChildrenThatDieOrStopEndTheConversionWithAFailure) {
  struct Case {
    const char* name;
    const char* child;
    int end_signal;  // 0: left stopped
    int watchdog_ms;  // 0: the normal period
    int32_t status;
    std::vector<std::string> lines;
  };
  // A short watchdog, yet long enough that the child left running is never
  // taken for the stopped one on a busy machine.
  const int watchdog_ms = kestrova_test::scaled_ms(5000);
  // The children ended by a signal that dumps core leave none behind.
  struct rlimit core;
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
  core.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
  const std::string watchdog_text = std::to_string(watchdog_ms / 1000) + " s";
  const Case cases[] = {
      {"decoder killed", "zarnu", SIGKILL, 0, KESTROVA_ERR_DECODER,
       {"Decoder of item ", " died at ", ": it was killed by signal 9 (SIGKILL)\n"}},
      {"encoder killed", "velto", SIGKILL, 0, KESTROVA_ERR_ENCODER,
       {"Encoder was killed by signal 9 (SIGKILL) before the end of the output\n"}},
      // What the kernel sends a writer past its file size limit.
      {"encoder past a file size limit", "velto", SIGXFSZ, 0, KESTROVA_ERR_ENCODER,
       {"Encoder was ended by signal 25 (SIGXFSZ): it reached ", " before the end of the output\n"}},
      {"decoder stopped", "zarnu", 0, watchdog_ms, KESTROVA_ERR_STALLED,
       {"Decoder of item ", " made no progress for " + watchdog_text + ", killed\n"}},
      {"encoder stopped", "velto", 0, watchdog_ms, KESTROVA_ERR_STALLED,
       {"Encoder made no progress for " + watchdog_text + ", killed\n"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kestrova_test::TempDir dir;
    // Six 4 s items: far longer than the rings hold.
    constexpr int64_t item_length = 4000000;
    std::vector<SourceItem> items(6, make_item(media_path("v25.mkv"), 0, item_length));
    CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
    kestrova::set_child_watchdog_for_testing(k.watchdog_ms);
    const size_t log_start = log_size();
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    std::atomic<bool> done{false};
    const int64_t item_us = std::string(k.child) == "zarnu" ? item_length : 0;
    std::thread stopper([&] { EXPECT_TRUE(upset_child(converter, k.child, k.end_signal, item_us, done)); });
    const int32_t status =
        bounded([&] { return Kestrova_ConvertOnCurThread(converter, items.data(), 6, &params, 0, 0, 0, 0); });
    done = true;
    stopper.join();
    kestrova::set_child_watchdog_for_testing(0);
    const std::string log = log_since(log_start);
    EXPECT_EQ(status, k.status) << log;
    for (const std::string& line : k.lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_LT(Kestrova_GetObjCurrentTime(converter), 24000000);
    // The stopped child was killed and every child reaped.
    EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, 10s));
    Kestrova_DestoryObj(converter);
  }
}

// A 2 s Matroska file (pictures and sound) whose header claims two hours:
// its segment duration (element 0x4489, an 8-byte float of milliseconds) is
// rewritten. Empty when the element is not found.
std::string file_claiming_hours(const kestrova_test::TempDir& dir) {
  const std::string path = dir.file("claims_hours.mkv");
  if (!run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=2", "-f", "lavfi", "-i", "sine=r=44100:d=2", "-c:v",
                   "mpeg4", "-c:a", "pcm_s16le", path}))
    return {};
  std::string bytes = kestrova_test::read_file(path);
  const size_t at = bytes.find(std::string("\x44\x89\x88", 3));
  if (at == std::string::npos) return {};
  const double claimed_ms = 7200000.0;
  uint64_t bits;
  std::memcpy(&bits, &claimed_ms, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

TEST(ConversionResult, ADecoderThatEndedFarShortOfItsItemFailsAtOnce) {
  // The item runs to the claimed end; the decoder ends after 2 s. The
  // conversion ends with the failure soon after, not two hours of black
  // later (the bounded call would end the test program long before). The
  // output keeps what the file gave, without silence past its end, and
  // the line says how long it is.
  struct Case {
    const char* name;
    bool pictures;
  };
  const Case cases[] = {{"with pictures", true}, {"sound only", false}};
  kestrova_test::TempDir dir;
  const std::string claims = file_claiming_hours(dir);
  ASSERT_FALSE(claims.empty());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SourceItem item = make_item(claims, 0, 0);
    ASSERT_EQ(item.media_info.duration, 7200000000);
    item.end_time = item.media_info.duration;
    CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
    params.disable_video = k.pictures ? 0 : 1;
    const size_t log_start = log_size();
    KestrovaConverter* converter = Kestrova_CreateConverterObj();
    const int32_t status = bounded([&] { return Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0); });
    const std::string log = log_since(log_start);
    EXPECT_EQ(status, KESTROVA_ERR_DECODER) << log;
    EXPECT_NE(log.find(" *** Decoder of item 1 ended at 2.0"), std::string::npos) << log;
    EXPECT_NE(log.find(" s of 7200.00 s; the output keeps 2.0"), std::string::npos) << log;
    // The output stopped within the tolerance of the decoder's end.
    EXPECT_LT(Kestrova_GetObjCurrentTime(converter), 5000000);
    Kestrova_DestoryObj(converter);
    EXPECT_TRUE(kestrova_test::wait_until([] { return child_processes().empty(); }, 10s));
    const kestrova_test::media::MediaProbe kept = kestrova_test::media::probe_media(dir.file("out.nut"));
    ASSERT_GT(kept.sample_rate, 0);
    EXPECT_NEAR(static_cast<double>(kept.audio_samples) / kept.sample_rate, 2.0, 0.05);
    if (k.pictures) {
      EXPECT_LE(kept.video_frames, 51);
    }
  }
}

TEST(ConversionResult, TheEndMessageAndTheGetterCarryTheStatusOfAThreadedConversion) {
  kestrova_test::TempDir dir;
  SourceItem item = make_item(media_path("v25.mkv"), 0, 400000);
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
  kplat::copy_utf16(params.format, 64, u"no-such-format");
  const kplat::Window notify = make_notify_window();
  ASSERT_EQ(Kestrova_Convert(&item, 1, &params, 0, 0, 0, notify), 0);
  std::vector<kplat::WParam> ends;
  ASSERT_TRUE(kestrova_test::wait_until(
      [&] {
        for (kplat::WParam w : message_wparams(notify, MSG_CONVERT_END)) ends.push_back(w);
        return !ends.empty();
      },
      60s));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(ends[0]), KESTROVA_ERR_ENCODER);
  EXPECT_EQ(Kestrova_GetConvertResult(), KESTROVA_ERR_ENCODER);
  Kestrova_Destory();
  kplat::destroy_window(notify);
}

}  // namespace
