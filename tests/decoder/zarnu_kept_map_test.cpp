// The map of a joined file's clock that a zarnu keeps for the later ones: a
// sound record is used; a damaged or foreign one, or one of an earlier
// version of the file, is not (the map is made again and kept in its
// place); a zarnu that starts while another maps the file waits for its map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "decoder_state.h"
#include "media_fixtures.h"
#include "test_support.h"
#include "time_map_store.h"
#include "time_math.h"
#include "zarnu_harness.h"

namespace {

using kestrova_test::media::media_path;
using zarnu::TimeLine;
using zarnu::TimeLineInput;
using zarnu_test::probe_file;

constexpr uid_t kNobody = 65534;
constexpr int64_t kJoinedLength = 20000000;  // the two recordings played through
constexpr int64_t kWrongLength = 5000000;

TimeLineInput input_of(const std::string& path) {
  return TimeLineInput{static_cast<int64_t>(std::filesystem::file_size(path))};
}

std::string key_of(const std::string& path) {
  kplat::FileVersion version;
  EXPECT_TRUE(kplat::file_version(path, &version));
  return zarnu::time_line_key(version, zarnu::map_reach_from_environment());
}

// The map kept for the file as it is now.
std::optional<TimeLine> kept_map(const kplat::KeptRecords& records, const std::string& path) {
  const std::optional<std::string> bytes = records.find(key_of(path));
  return bytes ? zarnu::time_line_from_bytes(*bytes, input_of(path)) : std::nullopt;
}

int64_t probed_length(const std::string& path, const kestrova_test::TempDir& dir) {
  const auto probe = probe_file(path, 0, dir.file("t.bmp"));
  EXPECT_TRUE(probe.ended);
  return probe.info.duration;
}

}  // namespace

TEST(ZarnuKeptMap, OnlyASoundRecordOfTheFileAsItIsIsUsed) {
  kestrova_test::TempDir dir;
  const std::string path = dir.file("joined.ts");
  std::filesystem::copy_file(media_path("joined.ts"), path);
  const kplat::KeptRecords records(zarnu::TIME_LINE_FOLDER);
  ASSERT_TRUE(records.usable());
  ASSERT_NEAR(static_cast<double>(probed_length(path, dir)), kJoinedLength, 100000);
  const std::optional<TimeLine> made = kept_map(records, path);
  ASSERT_TRUE(made && made->closed_up);
  const TimeLineInput input = input_of(path);
  auto record_of = [&] { return records.folder() + "/" + kplat::KeptRecords::file_name(key_of(path)); };
  std::string record;

  // Each case keeps a map that would give the file another length, damaged
  // as it says (false when this machine cannot do it: another user needs
  // root).
  struct Case {
    const char* name;
    std::function<bool(TimeLine&)> damage_map;
    std::function<bool()> damage_record;
    bool used;
  };
  auto none = [](TimeLine&) { return true; };
  auto done = [] { return true; };
  const Case cases[] = {
      {"sound", none, done, true},
      {"cut short", none, [&] { return truncate(record.c_str(), std::filesystem::file_size(record) - 1) == 0; }, false},
      {"another magic", none,
       [&] {
         std::string bytes = kestrova_test::read_file(record);
         bytes[0] ^= 1;
         return kestrova_test::write_file(record, bytes);
       },
       false},
      {"larger than a record may be", none, [&] { return truncate(record.c_str(), (int64_t{64} << 20) + 1) == 0; },
       false},
      {"a position past the file",
       [&](TimeLine& l) {
         l.streams.back().shifts.back().pos = input.file_size + 1;
         return true;
       },
       done, false},
      {"a shift beyond reach",
       [](TimeLine& l) {
         l.streams.front().shifts.back().offset = zarnu::MAX_FILE_TIME_US * 2;
         return true;
       },
       done, false},
      {"kept for the file before it was changed", none,
       [&] {
         // Written again (its time changed alone), the file is another
         // version: the record found under its name is of the earlier one.
         std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::nanoseconds(1));
         // (A file system that keeps whole seconds cannot tell the two.)
         return record_of() != record && std::rename(record.c_str(), record_of().c_str()) == 0;
       },
       false},
      {"a link", none,
       [&] {
         return std::rename(record.c_str(), dir.file("elsewhere.rec").c_str()) == 0 &&
                symlink(dir.file("elsewhere.rec").c_str(), record.c_str()) == 0;
       },
       false},
      {"another user's", none, [&] { return geteuid() == 0 && chown(record.c_str(), kNobody, kNobody) == 0; }, false},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeLine wrong = *made;
    wrong.continuous_end = zarnu::time_sum(made->continuous_end, kWrongLength - kJoinedLength);
    ASSERT_TRUE(c.damage_map(wrong));
    std::filesystem::remove(dir.file("elsewhere.rec"));
    ASSERT_TRUE(records.keep(key_of(path), zarnu::time_line_bytes(wrong, input)));
    record = record_of();
    if (!c.damage_record()) {
      skipped += std::string(" ") + c.name;
      continue;
    }
    EXPECT_NEAR(static_cast<double>(probed_length(path, dir)), c.used ? kWrongLength : kJoinedLength, 100000);
    if (c.used) continue;
    const std::optional<TimeLine> again = kept_map(records, path);
    ASSERT_TRUE(again) << "made again and kept";
    EXPECT_EQ(again->continuous_end, made->continuous_end);
  }
  if (!skipped.empty()) GTEST_SKIP() << "not run here:" << skipped;
}

TEST(ZarnuKeptMap, AZarnuWaitsForTheMapThatAnotherOneMakesNow) {
  // The test stands for a zarnu that maps the file now: it holds the claim
  // on the file's map while the probe starts, and keeps a map (one that
  // gives the file another length) before it lets go. The probe waits for
  // it instead of reading the file for its own.
  kestrova_test::TempDir dir;
  const std::string path = dir.file("joined.ts");
  std::filesystem::copy_file(media_path("joined.ts"), path);
  const kplat::KeptRecords records(zarnu::TIME_LINE_FOLDER);
  // A whole map of the file, from a probe of a copy of it, that gives it
  // another length.
  const std::string copy = dir.file("copy.ts");
  std::filesystem::copy_file(path, copy);
  ASSERT_NEAR(static_cast<double>(probed_length(copy, dir)), kJoinedLength, 100000);
  std::optional<TimeLine> other = kept_map(records, copy);
  ASSERT_TRUE(other && other->whole);
  other->continuous_end = zarnu::time_sum(other->continuous_end, kWrongLength - kJoinedLength);
  kplat::Descriptor claim = records.claim(key_of(path), 0);
  ASSERT_TRUE(claim);
  int64_t length = 0;
  std::thread probe([&] { length = probed_length(path, dir); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(records.keep(key_of(path), zarnu::time_line_bytes(*other, input_of(path))));
  claim.reset();
  probe.join();
  EXPECT_NEAR(static_cast<double>(length), kWrongLength, 100000);
}
