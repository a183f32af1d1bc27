// libFuzzer target: the still-picture decode of picture sequences, on bytes
// written to a private file. Only crashes, sanitizer reports and hangs count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"
#include "ui/still_picture.h"

namespace {

std::string work_dir;
std::string input_file;

void remove_work_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(work_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  work_dir = kestrova_test::make_temp_dir("kestrova-still-fuzz-");
  std::atexit(remove_work_dir);
  input_file = work_dir + "/input";
  kplat::still_picture_startup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(input_file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  kplat::StillPicture picture;
  kplat::decode_still_picture(input_file, &picture);
  return 0;
}
