// Snapshots against the jobs around them: a snapshot, a probe's thumbnail or
// a conversion never replaces a file that a running preview reads or that a
// writer holds; and a host thread taking snapshots without pause while the
// preview is reset (destroyed, aborted or replaced) on the host's thread
// neither frees a buffer twice nor holds the reset up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "kernel/owned.h"
#include "media_fixtures.h"
#include "preview_harness.h"

using namespace preview_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class SnapshotJobsTest : public testing::Test {
 protected:
  void SetUp() override {
    kplat::test_audio_install(1);
    host_ = make_host_window(400, 300);
    fs::copy_file(kestrova_test::media::media_path("v10.mkv"), input_);
    item_ = kestrova_test::make_item(input_, 0, 3000000);
    bytes_ = kestrova_test::read_file(input_);
  }
  void TearDown() override {
    Kestrova_Destory();
    pump();
    kplat::destroy_window(host_);
    kplat::test_audio_remove();
  }

  int32_t render() { return Kestrova_Render(&item_, host_, 400, 300, 1, 0, 0, 0); }

  kestrova_test::TempDir dir_;
  const std::string input_ = dir_.file("in.mkv");
  std::string bytes_;
  kplat::Window host_ = kplat::kNoWindow;
  // The preview reads the host's item until TearDown resets it.
  SourceItem item_ = {};
};

std::u16string wide(const std::string& text) { return kplat::utf8_to_utf16(text); }

int32_t snapshot_file(const std::string& path) {
  const std::u16string name = wide(path);
  return Kestrova_GetCurrentBitmap2(reinterpret_cast<const kestrova_char16*>(name.c_str()));
}

// A probe's thumbnail written to `path`: 0 when the probe named it as written.
int32_t probe_thumbnail(const std::string& path) {
  return kestrova_test::probe_thumbnail(kestrova_test::media::media_path("v25.mkv"), path);
}

int32_t convert_to(const std::string& path) {
  SourceItem item = kestrova_test::make_item(kestrova_test::media::media_path("v25.mkv"), 0, 1000000);
  CodecParameter params = kestrova_test::make_params(path, 64, 48);
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const int32_t result = kestrova_test::bounded_call(
      [&] { return Kestrova_ConvertOnCurThread(converter, &item, 1, &params, 0, 0, 0, 0); }, 60s, "a conversion");
  Kestrova_DestoryObj(converter);
  return result;
}

// The writers a running job's files are refused to, each with its answer to
// the refusal; a free file is written.
struct Writer {
  const char* name;
  std::function<int32_t(const std::string&)> write;
  int32_t refused;
};
const Writer kWriters[] = {
    {"a snapshot file", snapshot_file, -1},
    {"a probe's thumbnail", probe_thumbnail, -1},
    {"a conversion's output", convert_to, KESTROVA_FAILED},
};

TEST_F(SnapshotJobsTest, NoWriterReplacesTheFileOfARunningJob) {
  ASSERT_EQ(render(), 0);
  // A file that a writer fills, locked as an encoder or a probe locks its
  // output.
  const std::string written = dir_.file("written.mkv");
  ASSERT_TRUE(kestrova_test::write_file(written, "being written"));
  const kplat::Descriptor writer(kplat::file_create_output(written));
  ASSERT_TRUE(writer);
  ASSERT_TRUE(kplat::file_write(writer, "being written", 13));
  struct Target {
    const char* name;
    std::string path;
    std::string bytes;
    const char* line;
  };
  const Target targets[] = {
      {"the preview's input", input_, bytes_, ": a running job reads it"},
      {"a file a writer holds", written, "being written", ": another "},
  };
  for (const Writer& w : kWriters)
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(w.name) + " onto " + t.name);
      const size_t start = kestrova_test::log_size();
      EXPECT_EQ(w.write(t.path), w.refused);
      EXPECT_TRUE(kestrova_test::read_file(t.path) == t.bytes) << "the file was replaced";
      const std::string log = kestrova_test::log_since(start);
      EXPECT_NE(log.find(t.path + t.line), std::string::npos) << log;
    }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
      << "no temporary file is left";

  // Once the preview has ended, its input is a file like any other.
  Kestrova_Destory();
  pump();
  EXPECT_EQ(probe_thumbnail(input_), 0);
  EXPECT_EQ(kestrova_test::read_file(input_).substr(0, 2), "BM");
}

TEST_F(SnapshotJobsTest, SnapshotsWithoutPauseMeetEveryReset) {
  struct Case {
    const char* name;
    std::function<int32_t()> reset;  // leaves a running preview
  };
  const Case cases[] = {
      {"Kestrova_Destory",
       [this] {
         Kestrova_Destory();
         return render();
       }},
      {"Kestrova_Abort",
       [this] {
         if (Kestrova_Abort() != 0) return -1;
         return render();
       }},
      {"a new Kestrova_Render", [this] { return render(); }},
  };
  constexpr int kRounds = 8;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(render(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread host_thread([&] {
      while (!stop) {
        uint8_t* pixels = nullptr;
        int32_t w = 0, h = 0, stride = 0, reserved = 0;
        if (Kestrova_GetCurrentBitmap(&pixels, &w, &h, &stride, &reserved) != 0) continue;
        // Reads the picture it was given, first and last pixel.
        volatile uint8_t first = pixels[0], last = pixels[static_cast<size_t>(h - 1) * stride + (w - 1) * 4];
        (void)first;
        (void)last;
        ++taken;
      }
    });
    for (int round = 0; round < kRounds; ++round) {
      const int before = taken;
      // The reset meets a thread in the middle of its snapshots.
      EXPECT_TRUE(kestrova_test::wait_until([&] { return taken > before + 2; }, 30s)) << "round " << round;
      ScopeDeadline deadline(60s, std::string(k.name) + " beside a snapshot thread");
      EXPECT_EQ(k.reset(), 0) << "round " << round;
      pump();
    }
    stop = true;
    host_thread.join();
    Kestrova_Destory();
    pump();
  }
}

}  // namespace
