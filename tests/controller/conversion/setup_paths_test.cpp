// The paths a conversion set-up refuses before any child starts: inputs and
// outputs that are not regular files, outputs that cannot be written, names
// that do not fit their field, and outputs that would replace an item's file.
#include <gtest/gtest.h>
#include <kestrova/kestrova.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "conversion_harness.h"
#include "kernel/kernel.h"
#include "left_out_cases.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using conversion_test::log_since;
using conversion_test::log_size;
using conversion_test::make_params;
using kestrova_test::write_file;

constexpr char kInputBytes[] = "the item's own bytes";

void set_path(char16_t* field, size_t capacity, const std::string& path) {
  ASSERT_TRUE(kplat::copy_utf16(field, capacity, kplat::utf8_to_utf16(path))) << path;
}

// A 192x96 item of `path` from 0 to 3 s; set-up reads only the record.
SourceItem item_of(const std::string& path) { return conversion_test::picture_item(192, 96, path, 3000000); }

// Runs the set-up on the calling thread and checks the refusal: -1, the log
// line, no child left.
void expect_refused(SourceItem* items, int32_t count, CodecParameter& params, const std::string& logged) {
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  const size_t before = log_size();
  EXPECT_EQ(Kestrova_ConvertOnCurThread(converter, items, count, &params, 0, 0, 0, 0), -1);
  EXPECT_NE(log_since(before).find(logged), std::string::npos) << log_since(before);
  EXPECT_TRUE(conversion_test::child_processes().empty());
  Kestrova_DestoryObj(converter);
}

TEST(SetupPaths, RefusesInputsAndOutputsThatAreNotUsableFiles) {
  struct Case {
    const char* name;
    std::function<void(const kestrova_test::TempDir&, SourceItem&, CodecParameter&)> change;
    const char* logged;
    bool needs_unprivileged;  // root may write into any folder
  };
  const Case cases[] = {
      {"item is a FIFO",
       [](const kestrova_test::TempDir& d, SourceItem& i, CodecParameter&) {
         ASSERT_EQ(mkfifo(d.file("in.fifo").c_str(), 0600), 0);
         set_path(i.path, 260, d.file("in.fifo"));
       },
       "in.fifo: it is a FIFO", false},
      {"item is a directory",
       [](const kestrova_test::TempDir& d, SourceItem& i, CodecParameter&) { set_path(i.path, 260, d.path()); },
       ": it is a directory", false},
      {"item is /dev/zero", [](const kestrova_test::TempDir&, SourceItem& i,
                               CodecParameter&) { set_path(i.path, 260, "/dev/zero"); },
       "/dev/zero: it is a device", false},
      {"item path is empty", [](const kestrova_test::TempDir&, SourceItem& i, CodecParameter&) { i.path[0] = 0; },
       "item 0: its path is empty", false},
      {"item path without a terminator",
       [](const kestrova_test::TempDir&, SourceItem& i, CodecParameter&) { std::fill_n(i.path, 260, u'a'); },
       "item 0: its path does not fit", false},
      {"output is a directory",
       [](const kestrova_test::TempDir& d, SourceItem&, CodecParameter& p) { set_path(p.output_path, 256, d.path()); },
       ": it is a directory", false},
      {"output is a FIFO",
       [](const kestrova_test::TempDir& d, SourceItem&, CodecParameter& p) {
         ASSERT_EQ(mkfifo(d.file("out.fifo").c_str(), 0600), 0);
         set_path(p.output_path, 256, d.file("out.fifo"));
       },
       "out.fifo: it is a FIFO", false},
      {"output is /dev/full", [](const kestrova_test::TempDir&, SourceItem&,
                                 CodecParameter& p) { set_path(p.output_path, 256, "/dev/full"); },
       "/dev/full: it is a device", false},
      {"output folder is missing",
       [](const kestrova_test::TempDir& d, SourceItem&, CodecParameter& p) {
         set_path(p.output_path, 256, d.file("missing/out.nut"));
       },
       "out.nut: its folder is missing", false},
      {"output folder is a file",
       [](const kestrova_test::TempDir& d, SourceItem&, CodecParameter& p) {
         set_path(p.output_path, 256, d.file("in.nut/out.nut"));
       },
       "out.nut: its folder is missing", false},
      {"output folder is read-only",
       [](const kestrova_test::TempDir& d, SourceItem&, CodecParameter& p) {
         fs::create_directory(d.file("ro"));
         ASSERT_EQ(chmod(d.file("ro").c_str(), 0555), 0);
         set_path(p.output_path, 256, d.file("ro/out.nut"));
       },
       "out.nut: its folder is not writable", true},
      // The encoder never writes through a link, so none is accepted: not
      // one to another file, nor one that leads nowhere yet.
      {"output is a link to another file",
       [](const kestrova_test::TempDir& d, SourceItem&, CodecParameter& p) {
         ASSERT_TRUE(write_file(d.file("victim.nut"), "victim"));
         fs::create_symlink(d.file("victim.nut"), d.file("link.nut"));
         set_path(p.output_path, 256, d.file("link.nut"));
       },
       "link.nut: it is a link", false},
      {"output is a dangling link",
       [](const kestrova_test::TempDir& d, SourceItem&, CodecParameter& p) {
         fs::create_symlink(d.file("out.nut"), d.file("link.nut"));
         set_path(p.output_path, 256, d.file("link.nut"));
       },
       "link.nut: it is a link", false},
      {"output path is empty",
       [](const kestrova_test::TempDir&, SourceItem&, CodecParameter& p) { p.output_path[0] = 0; },
       "output_path: it is empty", false},
  };
  std::vector<std::string> left_out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_unprivileged && geteuid() == 0) {
      left_out.push_back(c.name);
      continue;
    }
    kestrova_test::TempDir dir;
    write_file(dir.file("in.nut"), kInputBytes);
    SourceItem item = item_of(dir.file("in.nut"));
    CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
    c.change(dir, item, params);
    expect_refused(&item, 1, params, c.logged);
    EXPECT_EQ(kestrova_test::read_file(dir.file("in.nut")), kInputBytes);
    EXPECT_FALSE(fs::exists(dir.file("out.nut")));
    if (fs::exists(dir.file("victim.nut"))) {
      EXPECT_TRUE(kestrova_test::read_file(dir.file("victim.nut")) == "victim");
    }
  }
  // Write permission does not bind root: a read-only folder is writable.
  kestrova_test::skip_left_out_cases(left_out, "they need a user other than root");
}

// An output that names an item's file, under any spelling or as one of its
// segment names, is refused and the item's bytes stay as they were.
TEST(SetupPaths, RefusesAnOutputThatIsAnItemsFile) {
  struct Case {
    const char* name;
    std::function<std::string(const kestrova_test::TempDir&)> output;  // made from the folder holding in.nut
    int64_t segment_length;
    const char* input_name;
    const char* logged = "it is the file of item 1";
  };
  const Case cases[] = {
      {"the same name", [](const kestrova_test::TempDir& d) { return d.file("in.nut"); }, 0, "in.nut"},
      {"a link to it",
       [](const kestrova_test::TempDir& d) {
         fs::create_symlink(d.file("in.nut"), d.file("link.nut"));
         return d.file("link.nut");
       },
       0, "in.nut", "link.nut: it is a link"},
      {"a second hard link",
       [](const kestrova_test::TempDir& d) {
         fs::create_hard_link(d.file("in.nut"), d.file("hard.nut"));
         return d.file("hard.nut");
       },
       0, "in.nut"},
      {"dir/../file",
       [](const kestrova_test::TempDir& d) {
         fs::create_directory(d.file("sub"));
         return d.file("sub/../in.nut");
       },
       0, "in.nut"},
      {"a folder reached through a link",
       [](const kestrova_test::TempDir& d) {
         fs::create_directory_symlink(d.path(), d.file("again"));
         return d.file("again/in.nut");
       },
       0, "in.nut"},
      {"segment 2 of the output", [](const kestrova_test::TempDir& d) { return d.file("in.nut"); }, 1000000,
       "in_2.nut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrova_test::TempDir dir;
    // The first item is another file, so the colliding item is item 1.
    write_file(dir.file("first.nut"), kInputBytes);
    write_file(dir.file(c.input_name), kInputBytes);
    SourceItem items[2] = {item_of(dir.file("first.nut")), item_of(dir.file(c.input_name))};
    CodecParameter params = make_params(c.output(dir), 64, 48);
    params.segment_length = c.segment_length;
    expect_refused(items, 2, params, c.logged);
    EXPECT_EQ(kestrova_test::read_file(dir.file(c.input_name)), kInputBytes);
    EXPECT_EQ(kestrova_test::read_file(dir.file("first.nut")), kInputBytes);
  }
}

// A name longer than the output field is never cut into another file's name.
TEST(SetupPaths, AnOutputNameLongerThanItsFieldLeavesTheFileItWouldBeCutToAlone) {
  kestrova_test::TempDir dir;
  write_file(dir.file("in.nut"), kInputBytes);
  SourceItem item = item_of(dir.file("in.nut"));

  // 252 characters: asking for it with ".mkv" appended does not fit.
  const std::string victim = dir.path() + "/" + std::string(252 - dir.path().size() - 5, 'v') + ".mp4";
  ASSERT_EQ(victim.size(), 252u);
  write_file(victim, "victim");
  CodecParameter params = make_params(dir.file("out.nut"), 64, 48);
  EXPECT_FALSE(kplat::copy_utf16(params.output_path, 256, kplat::utf8_to_utf16(victim + ".mkv")));
  expect_refused(&item, 1, params, "output_path: it is empty");
  EXPECT_EQ(kestrova_test::read_file(victim), "victim");

  // A host that fills all 256 units leaves no terminator: the field is not
  // read as the file whose name those units spell.
  const std::string full = dir.path() + "/" + std::string(256 - dir.path().size() - 5, 'w') + ".mp4";
  ASSERT_EQ(full.size(), 256u);
  write_file(full, "victim");
  const std::u16string units = kplat::utf8_to_utf16(full);
  std::memcpy(params.output_path, units.data(), sizeof params.output_path);
  expect_refused(&item, 1, params, "output_path: it does not fit its field of 255 characters");
  EXPECT_EQ(kestrova_test::read_file(full), "victim");
}

}  // namespace
