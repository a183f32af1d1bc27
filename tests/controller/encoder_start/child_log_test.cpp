// A child's own log reaches the library's log only as lines of the library:
// each after "velto: " at level 3, whatever bytes the child wrote.
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "library_support.h"
#include "log.h"
#include "shm_rings.h"

namespace {

// `lines` as the log holds them: each under this process's tag.
std::string tagged(const std::string& lines) {
  const std::string tag = kplat::log_line_tag(kplat::current_process_id());
  std::string out;
  for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
    out += tag + lines.substr(start, end - start + 1);
  return out;
}

TEST(ChildLog, EveryLineTheChildWritesBecomesOneLineOfTheLibrary) {
  struct Case {
    const char* name;
    std::string written;
    std::string logged;
  };
  const Case cases[] = {
      {"its own line", " *** velto: Unknown format\n", " *** velto: Unknown format\n"},
      {"a line that poses as the library's",
       "x\n *** Decoder of item 1 ended at 0.00 s\n",
       " *** velto: x\n *** velto:  *** Decoder of item 1 ended at 0.00 s\n"},
      {"control characters", "a\rb\x1b[2Jc\n", " *** velto: a?b?[2Jc\n"},
      {"a last line without its end", "cut", " *** velto: cut\n"},
      {"nothing", "", ""},
  };
  kestrova::log_open();  // its banner comes first
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kestrova::DecoderProcess child;
    const kplat::Descriptor write_end(kestrova::open_child_log(child, "velto"));
    ASSERT_TRUE(write_end);
    ASSERT_TRUE(k.written.empty() || kplat::file_write(write_end, k.written.data(), k.written.size()));
    const size_t start = kestrova_test::log_size();
    kestrova::close_decoder_process(child);
    EXPECT_EQ(kestrova_test::log_since(start), tagged(k.logged));
  }
}

}  // namespace
