// Hosts that take SIGCHLD for themselves: one whose handler reaps every
// child with waitpid(-1), one that sets SIGCHLD to SIG_IGN (children are
// reaped by the kernel). Either way the library cannot collect its children's
// exit status, yet must report how they ended as a host with default
// handling sees it.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>

#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "media_fixtures.h"
#include "test_support.h"

namespace {

using namespace conversion_test;
using namespace std::chrono_literals;
using kestrova_test::media::media_path;

void reap_every_child(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

struct HostKind {
  const char* name;
  void (*handler)(int);
};
const HostKind kHostKinds[] = {{"host reaping in a SIGCHLD handler", reap_every_child},
                               {"host ignoring SIGCHLD", SIG_IGN}};

// The host's SIGCHLD set-up for the life of one case.
class HostSigchld {
 public:
  explicit HostSigchld(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &previous_);
  }
  ~HostSigchld() { sigaction(SIGCHLD, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

struct ConversionCase {
  const char* name;
  std::function<void(const kestrova_test::TempDir&, std::vector<SourceItem>&, CodecParameter&)> change;
  int32_t status;
  const char* line;  // the log line naming the cause (its start), or none
};

TEST(HostSigchld, ConversionsAndProbesReportHowTheirChildrenEnded) {
  // Made before any host set-up: the fixtures come from a child of their own.
  const std::string clip = media_path("v25.mkv");
  const std::string garbage = media_path("garbage.bin");
  const ConversionCase cases[] = {
      {"complete output", [](auto&, auto&, auto&) {}, KESTROVA_OK, nullptr},
      {"format the encoder refuses",
       [](auto&, auto&, CodecParameter& p) { kplat::copy_utf16(p.format, 64, u"no-such-format"); },
       KESTROVA_ERR_ENCODER, "Encoder exited with code 1\n"},
      {"codec the encoder refuses, cut into segments",
       [](auto&, auto&, CodecParameter& p) {
         kplat::copy_utf16(p.video_codec, 66, u"no-such-codec");
         p.segment_length = 1000000;
       },
       KESTROVA_ERR_ENCODER, "Encoder exited with code 1\n"},
      {"second input removed after its probe",
       [&](const kestrova_test::TempDir& dir, std::vector<SourceItem>& items, auto&) {
         const std::string gone = dir.file("gone.mkv");
         std::filesystem::copy_file(clip, gone);
         items.push_back(make_item(gone, 0, 500000));
         std::filesystem::remove(gone);
       },
       KESTROVA_ERR_INPUT, "Cannot open item 2: "},
  };
  for (const HostKind& host : kHostKinds) {
    for (const ConversionCase& k : cases) {
      SCOPED_TRACE(std::string(host.name) + ", " + k.name);
      kestrova_test::TempDir dir;
      std::vector<SourceItem> items = {make_item(clip, 0, 1500000)};
      const std::string output = dir.file("out.nut");
      CodecParameter params = make_params(output, 64, 48);
      k.change(dir, items, params);
      const size_t log_start = log_size();
      KestrovaConverter* converter = Kestrova_CreateConverterObj();
      int32_t status;
      {
        HostSigchld set_up(host.handler);
        status = kestrova_test::bounded_call(
            [&] {
              return Kestrova_ConvertOnCurThread(converter, items.data(), static_cast<int32_t>(items.size()), &params,
                                                 0, 0, 0, 0);
            },
            60s, "a conversion");
      }
      const std::string log = log_since(log_start);
      EXPECT_EQ(status, k.status) << log;
      if (k.line) {
        EXPECT_NE(log.find(std::string(" *** ") + k.line), std::string::npos) << log;
      } else {
        EXPECT_EQ(log.find(" *** "), std::string::npos) << log;
        EXPECT_TRUE(std::filesystem::exists(output));
      }
      Kestrova_DestoryObj(converter);
    }
    // The probes: a decoder that ended well, one that found nothing.
    SCOPED_TRACE(std::string(host.name) + ", probes");
    HostSigchld set_up(host.handler);
    MediaInfo* info = nullptr;
    const std::u16string good = kplat::utf8_to_utf16(clip);
    const std::u16string bad = kplat::utf8_to_utf16(garbage);
    EXPECT_EQ(Kestrova_GetMediaInfo2(good.c_str(), nullptr, &info, 0), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->has_video, 1);
    EXPECT_EQ(Kestrova_GetMediaInfo2(bad.c_str(), nullptr, &info, 0), -1);
  }
}

}  // namespace
