// The records of running picture sequences are files of other processes of
// the user: each is read only as a sequence writes it. A damaged, hostile or
// huge one, or something else at a record's name, names no picture and
// costs a check nothing, and the checks against a real running sequence stay
// right beside it; a record is removed only when its lock was found free.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "sequence_records.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A record's fields in the order a sequence writes them.
struct Fields {
  std::string first = "0";
  std::string count = "10";
  std::string conversion = "%04d";
  std::string after = ".bmp";
  std::string before;  // the pictures' folder and "shot"
  std::string resolved;
};

std::string record_bytes(const Fields& f) {
  std::string bytes;
  for (const std::string& field : {f.first, f.count, f.conversion, f.after, f.before, f.resolved})
    bytes += field + '\0';
  return bytes;
}

// A record at `path`, locked as a running sequence holds it.
kplat::Descriptor locked_record(const std::string& path, const std::string& bytes) {
  kplat::Descriptor lock(kplat::file_lock_exclusive(path));
  EXPECT_TRUE(lock && kplat::file_write(lock, bytes.data(), bytes.size())) << path;
  return lock;
}

TEST(SequenceRecords, OnlyARecordAsASequenceWritesItNamesPictures) {
  kestrova_test::TempDir dir;
  const std::string folder = kestrova::sequence_records_folder(true);
  ASSERT_FALSE(folder.empty());
  // A real running sequence of this process, frame0000.bmp to frame0009.bmp.
  kestrova::SequenceRecord running;
  ASSERT_TRUE(running.publish(dir.file("frame%04d.bmp"), 0, 10));
  // Each record below would name shot0005.bmp of the same folder.
  const std::string shot = dir.file("shot0005.bmp");
  Fields good;
  good.before = dir.file("shot");

  struct Case {
    const char* name;
    Fields fields;
    std::string tail;      // bytes after the fields
    uint64_t grown_to;     // > 0: the file made that large, sparse
    bool names_target;
    std::string target = {};  // shot when empty
  };
  auto with = [&](auto change, const Fields& base) {
    Fields f = base;
    change(f);
    return f;
  };
  // The largest record a sequence writes, each field at its bound, names a
  // picture in folders that need not exist; a field one byte longer, none.
  Fields largest;
  largest.first = std::to_string(INT32_MIN);
  largest.count = "4294967296";  // up to INT32_MAX
  largest.conversion = "%" + std::string(257, '+') + "d";
  largest.after = std::string(259, 'a');
  largest.before = "/" + std::string(258, 'b');
  largest.resolved = "/" + std::string(4094, 'r');
  const std::string huge_text(5000, 'a');
  const Case cases[] = {
      {"the largest as written", largest, "", 0, true, largest.resolved + "+5" + largest.after},
      {"the largest, named by its folder as given", largest, "", 0, true, largest.before + "+5" + largest.after},
      {"a conversion one byte longer", with([](Fields& f) { f.conversion.insert(1, "+"); }, largest), "", 0, false,
       largest.resolved + "+5" + largest.after},
      {"a text after one byte longer", with([](Fields& f) { f.after += 'a'; }, largest), "", 0, false,
       largest.resolved + "+5" + largest.after + "a"},
      {"a text before one byte longer", with([](Fields& f) { f.before += 'b'; }, largest), "", 0, false,
       largest.before + "b+5" + largest.after},
      {"a resolved folder one byte longer", with([](Fields& f) { f.resolved += 'r'; }, largest), "", 0, false,
       largest.resolved + "r+5" + largest.after},
      {"as written", good, "", 0, true},
      {"%s%s%n", with([](Fields& f) { f.conversion = "%s%s%n"; }, good), "", 0, false},
      {"%n", with([](Fields& f) { f.conversion = "%n"; }, good), "", 0, false},
      {"%*d", with([](Fields& f) { f.conversion = "%*d"; }, good), "", 0, false},
      {"two conversions", with([](Fields& f) { f.conversion = "%d%d"; }, good), "", 0, false},
      {"a length modifier", with([](Fields& f) { f.conversion = "%lld"; }, good), "", 0, false},
      {"text around the conversion", with([](Fields& f) { f.conversion = "x%04d"; }, good), "", 0, false},
      {"a huge width", with([](Fields& f) { f.conversion = "%0999999999d"; }, good), "", 0, false},
      {"a conversion of 300 flags", with([](Fields& f) { f.conversion = "%" + std::string(300, '-') + "d"; }, good), "",
       0, false},
      {"a huge text before", with([&](Fields& f) { f.before += huge_text; }, good), "", 0, false},
      {"a huge text after", with([&](Fields& f) { f.after += huge_text; }, good), "", 0, false},
      {"a huge resolved folder", with([&](Fields& f) { f.resolved = "/" + huge_text; }, good), "", 0, false},
      {"first INT64_MIN", with([](Fields& f) { f.first = std::to_string(INT64_MIN); }, good), "", 0, false},
      {"first INT64_MAX", with([](Fields& f) { f.first = std::to_string(INT64_MAX); }, good), "", 0, false},
      {"count INT64_MIN", with([](Fields& f) { f.count = std::to_string(INT64_MIN); }, good), "", 0, false},
      {"count INT64_MAX", with([](Fields& f) { f.count = std::to_string(INT64_MAX); }, good), "", 0, false},
      {"count 0", with([](Fields& f) { f.count = "0"; }, good), "", 0, false},
      {"a count past the last int32", with([](Fields& f) { f.count = "4294967297"; }, largest), "", 0, false,
       largest.resolved + "+5" + largest.after},
      {"a number not as written", with([](Fields& f) { f.first = "+0"; }, good), "", 0, false},
      {"a seventh field", good, std::string("x") + '\0', 0, false},
      {"no end after the last field", good, "x", 0, false},
      {"64 MiB", good, "", uint64_t{64} << 20, false},
      {"600 MB, sparse", good, "", uint64_t{600} << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/hostile.rec";
    kplat::Descriptor lock = locked_record(path, record_bytes(c.fields) + c.tail);
    if (c.grown_to) {
      ASSERT_EQ(ftruncate(lock, static_cast<off_t>(c.grown_to)), 0);
    }
    EXPECT_EQ(kestrova::running_sequence_reads(c.target.empty() ? shot : c.target), c.names_target);
    EXPECT_TRUE(kestrova::running_sequence_reads(dir.file("frame0003.bmp")));
    EXPECT_FALSE(kestrova::running_sequence_reads(dir.file("frame0010.bmp")));
    EXPECT_TRUE(fs::exists(path)) << "a locked record was removed";
    fs::remove(path);
  }

  // Other things at a record's name: each ignored and left alone.
  const std::string outside = dir.file("outside.rec");
  const kplat::Descriptor outside_lock = locked_record(outside, record_bytes(good));
  const std::string link = folder + "/link.rec";
  fs::create_symlink(outside, link);
  const std::string directory = folder + "/directory.rec";
  fs::create_directory(directory);
  const std::string fifo = folder + "/fifo.rec";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(kestrova::running_sequence_reads(shot));
  EXPECT_TRUE(kestrova::running_sequence_reads(dir.file("frame0009.bmp")));
  for (const std::string& path : {link, directory, fifo}) {
    EXPECT_TRUE(fs::symlink_status(path).type() != fs::file_type::not_found) << path;
    fs::remove(path);
  }

  // A record whose lock has gone is stale: it names nothing and goes.
  const std::string stale = folder + "/stale.rec";
  ASSERT_TRUE(kestrova_test::write_file(stale, record_bytes(good)));
  EXPECT_FALSE(kestrova::running_sequence_reads(shot));
  EXPECT_FALSE(fs::exists(stale));
  running.withdraw();
}

// At the descriptor limit a record cannot be opened, so its lock cannot be
// tested: it is kept, not taken for stale.
TEST(SequenceRecords, ARecordWhoseLockCannotBeTestedIsKept) {
  kestrova_test::TempDir dir;
  const std::string folder = kestrova::sequence_records_folder(true);
  ASSERT_FALSE(folder.empty());
  Fields live;
  live.before = dir.file("shot");
  const std::string path = folder + "/live.rec";
  const kplat::Descriptor lock = locked_record(path, record_bytes(live));
  // The lowest free descriptor: with the limit just above it, the folder is
  // listed but no record opened.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit given{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &given), 0);
  rlimit lowered = given;
  lowered.rlim_cur = static_cast<rlim_t>(lowest) + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const bool named = kestrova::running_sequence_reads(dir.file("shot0001.bmp"));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &given), 0);
  EXPECT_FALSE(named);
  EXPECT_TRUE(fs::exists(path)) << "a live record was removed";
  EXPECT_TRUE(kestrova::running_sequence_reads(dir.file("shot0001.bmp")));
  fs::remove(path);
}

}  // namespace
