// No exception leaves an export: a host written in C ends where one reaches
// it. Out of memory inside an export (the next allocation of the calling
// thread fails, through this program's operator new, which the library's
// calls reach too), the export returns its failure and the log names it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "kestrova/kestrova.h"
#include "media_fixtures.h"
#include "test_support.h"

namespace {

// Armed on one thread for its next allocation only.
thread_local bool fail_next_allocation = false;

void* allocate(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

// Not inlined: the compiler would take the free inside a delete for a
// mismatch with the new it sees.
__attribute__((noinline)) void release(void* memory) noexcept { std::free(memory); }

}  // namespace

// Every new of the program and the library (single objects, arrays, with
// std::nothrow) and every delete, so each delete meets the allocator of its
// new, also where a sanitizer brings its own.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }

namespace {

namespace fs = std::filesystem;
using kestrova_test::media::media_path;

std::u16string wide(const std::string& text) { return fs::path(text).u16string(); }
const kestrova_char16* host_text(const std::u16string& text) {
  return reinterpret_cast<const kestrova_char16*>(text.c_str());
}

std::string log_text() {
  return kestrova_test::read_file(std::string(std::getenv("HOME")) + "/Documents/Log Files/kestrova.log");
}

TEST(ExportFailure, OutOfMemoryInsideAnExportIsItsFailureNotTheHostsEnd) {
  kestrova_test::TempDir dir;
  const std::u16string input = wide(media_path("v25.mkv"));
  const std::u16string thumbnail = wide(dir.file("thumb.bmp"));
  KestrovaConverter* converter = Kestrova_CreateConverterObj();
  ASSERT_NE(converter, nullptr);
  MediaInfo* info = nullptr;
  // The log is open before memory runs out, and the converter has been
  // used once (a refused set-up).
  ASSERT_EQ(Kestrova_GetMediaInfo(host_text(input), host_text(thumbnail), &info, 0), 0);
  ImageSequence no_sequence{};
  CodecParameter no_params{};
  ASSERT_EQ(Kestrova_ConvertFromImageOnCurThread(converter, no_sequence, &no_params), -1);
  // Each call succeeds unarmed (the probes) or is refused without a word
  // about memory (the rest).
  struct Case {
    const char* name;
    std::function<int64_t()> call;
  };
  const Case cases[] = {
      {"Kestrova_GetMediaInfo",
       [&] { return Kestrova_GetMediaInfo(host_text(input), host_text(thumbnail), &info, 0); }},
      {"Kestrova_GetMediaInfo2", [&] { return Kestrova_GetMediaInfo2(host_text(input), nullptr, &info, 0); }},
      {"Kestrova_ConvertFromImageOnCurThread",
       [&] { return Kestrova_ConvertFromImageOnCurThread(converter, no_sequence, &no_params); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t log_start = log_text().size();
    fail_next_allocation = true;
    const int64_t result = c.call();
    fail_next_allocation = false;
    EXPECT_EQ(result, -1);
    const std::string whole = log_text();
    const std::string log = whole.size() > log_start ? whole.substr(log_start) : std::string();
    EXPECT_NE(log.find(std::string(c.name) + " failed: out of memory"), std::string::npos) << log;
  }
  // A host polling the conversion's result is not left waiting.
  EXPECT_EQ(Kestrova_GetObjConvertResult(converter), KESTROVA_FAILED);
  // Unarmed, the library works on.
  EXPECT_EQ(Kestrova_GetMediaInfo2(host_text(input), nullptr, &info, 0), 0);
  Kestrova_DestoryObj(converter);
}

}  // namespace
