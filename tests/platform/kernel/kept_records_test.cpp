// The records a program keeps in the user's cache folder: only a whole
// record of the user's own, kept for the key asked, is found; writers leave
// no part of one; the folder stays within its limit; a second maker of the
// same record waits (bounded) for the first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "kernel/kept_records.h"
#include "test_support.h"

using namespace kplat;
using kestrova_test::TempDir;

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kKey = "a file's key";

std::string record_path(const KeptRecords& records, std::string_view key) {
  return records.folder() + "/" + KeptRecords::file_name(key);
}

std::string blob_of(size_t bytes) {
  std::string blob(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) blob[i] = static_cast<char>(i * 7);
  return blob;
}

std::optional<std::string> bounded_find(const KeptRecords& records, std::string_view key = kKey) {
  return kestrova_test::bounded_call([&] { return records.find(key); }, std::chrono::seconds(10), "a find");
}

void age_file(const std::string& path, int seconds) {
  const auto when = std::filesystem::last_write_time(path) - std::chrono::seconds(seconds);
  std::filesystem::last_write_time(path, when);
}

}  // namespace

TEST(KeptRecords, OnlyAWholeRecordOfTheUsersOwnForTheKeyIsFound) {
  TempDir dir;
  const KeptRecords records("damaged_records");
  ASSERT_TRUE(records.usable());
  const std::string blob = blob_of(300);
  const std::string path = record_path(records, kKey);
  // Each damage is done to the good record of kKey; false when this
  // machine cannot do it (another user needs root).
  struct Case {
    const char* name;
    std::function<bool()> damage;
  };
  const Case cases[] = {
      {"cut short", [&] { return truncate(path.c_str(), 100) == 0; }},
      {"cut before its checksum", [&] { return truncate(path.c_str(), std::filesystem::file_size(path) - 1) == 0; }},
      {"grown by a byte",
       [&] { return kestrova_test::write_file(path, kestrova_test::read_file(path) + std::string(1, '\0')); }},
      {"empty", [&] { return truncate(path.c_str(), 0) == 0; }},
      {"another magic",
       [&] {
         std::string bytes = kestrova_test::read_file(path);
         bytes[0] = 'X';
         return kestrova_test::write_file(path, bytes);
       }},
      {"a byte of the blob changed",
       [&] {
         std::string bytes = kestrova_test::read_file(path);
         bytes[bytes.size() - 20] ^= 1;
         return kestrova_test::write_file(path, bytes);
       }},
      {"another key's record under its name",
       [&] {
         return records.keep("another file's key", blob) &&
                std::rename(record_path(records, "another file's key").c_str(), path.c_str()) == 0;
       }},
      {"a link to a good record",
       [&] {
         return std::rename(path.c_str(), dir.file("elsewhere").c_str()) == 0 &&
                symlink(dir.file("elsewhere").c_str(), path.c_str()) == 0;
       }},
      {"larger than a record may be", [&] { return truncate(path.c_str(), (int64_t{64} << 20) + 1) == 0; }},
      {"others may write it", [&] { return chmod(path.c_str(), 0622) == 0; }},
      {"a FIFO", [&] { return unlink(path.c_str()) == 0 && mkfifo(path.c_str(), 0600) == 0; }},
      {"a folder", [&] { return unlink(path.c_str()) == 0 && mkdir(path.c_str(), 0700) == 0; }},
      {"another user's", [&] { return geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) == 0; }},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    ASSERT_TRUE(records.keep(kKey, blob));
    ASSERT_EQ(records.find(kKey), blob);
    if (!c.damage()) {
      skipped += std::string(" ") + c.name;
      continue;
    }
    EXPECT_EQ(bounded_find(records), std::nullopt);
    // Kept again, it is found: the damaged one is replaced, not followed
    // (a link's target keeps its bytes).
    if (std::filesystem::is_directory(path)) std::filesystem::remove(path);
    EXPECT_TRUE(records.keep(kKey, blob));
    EXPECT_EQ(records.find(kKey), blob);
  }
  EXPECT_EQ(kestrova_test::read_file(dir.file("elsewhere")), kestrova_test::read_file(path));
  if (!skipped.empty()) GTEST_SKIP() << "not run without root:" << skipped;
}

TEST(KeptRecords, AFolderThatIsNotTheUsersOwnKeepsNothing) {
  TempDir dir;
  const std::string cache = kplat::cache_folder();
  ASSERT_FALSE(cache.empty());
  ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (cache + "/linked_records").c_str()), 0);
  ASSERT_EQ(mkdir((cache + "/shared_records").c_str(), 0777), 0);
  ASSERT_EQ(chmod((cache + "/shared_records").c_str(), 0777), 0);
  for (const char* name : {"linked_records", "shared_records"}) {
    SCOPED_TRACE(name);
    const KeptRecords records(name);
    EXPECT_FALSE(records.usable());
    EXPECT_FALSE(records.keep(kKey, "blob"));
    EXPECT_EQ(records.find(kKey), std::nullopt);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("elsewhere")));
}

TEST(KeptRecords, TheRecordsUsedLongestAgoGoPastTheLimit) {
  const KeptRecords records("pruned_records", {.most_records = 3});
  ASSERT_TRUE(records.usable());
  for (const char* key : {"a", "b", "c"}) {
    ASSERT_TRUE(records.keep(key, key));
    age_file(record_path(records, key), 100);
  }
  // A writer that ended long ago left its file; one that writes now is
  // left alone.
  const std::string gone = records.folder() + "/" + KeptRecords::file_name("a") + ".1.0.tmp";
  const std::string writing = records.folder() + "/" + KeptRecords::file_name("b") + ".2.0.tmp";
  ASSERT_TRUE(kestrova_test::write_file(gone, "part"));
  ASSERT_TRUE(kestrova_test::write_file(writing, "part"));
  age_file(gone, 3600);
  age_file(record_path(records, "a"), 50);  // "a" was kept last but
  ASSERT_EQ(records.find("a"), "a");        // is used again now
  ASSERT_TRUE(records.keep("c", "c again"));  // at the limit: nothing goes
  for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(records.find(key)) << key;
  age_file(record_path(records, "b"), 100);
  ASSERT_TRUE(records.keep("d", "d"));  // past it: the one used longest ago goes
  EXPECT_EQ(records.find("b"), std::nullopt);
  for (const char* key : {"a", "c", "d"}) EXPECT_TRUE(records.find(key)) << key;
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(writing));
}

TEST(KeptRecords, ASecondMakerWaitsForTheFirstWithinItsWait) {
  const KeptRecords records("claimed_records");
  ASSERT_TRUE(records.usable());
  const int wait_ms = kestrova_test::scaled_ms(2000);
  Descriptor first = records.claim(kKey, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(records.claim("another file's key", 0)) << "claims on other keys do not wait";
  // Held past the second one's wait: it goes on without the claim, after
  // the wait.
  auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(records.claim(kKey, 200));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(200));
  // Given up within the wait (the first one kept its record): the second
  // one has the claim, and finds the record.
  std::thread maker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    records.keep(kKey, "made");
    first.reset();
  });
  asked = std::chrono::steady_clock::now();
  const Descriptor second = records.claim(kKey, wait_ms);
  maker.join();
  EXPECT_TRUE(second);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(wait_ms));
  EXPECT_EQ(records.find(kKey), "made");
}
