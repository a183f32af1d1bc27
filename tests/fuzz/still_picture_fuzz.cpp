// The still-picture pass: small generated pictures of each kind the library
// reads (PNG, JPEG, BMP, GIF, in grey, paletted, alpha and 16-bit forms),
// damaged from a seed, each decoded as a picture sequence loads it. An input
// fails when the decode crashes or a sanitizer reports (the pass runs under
// AddressSanitizer), or when a decoded picture is beyond the size limit.
//
//   still_picture_fuzz [--count N] [--seed S] [--replay SEED]...
//
// Each input has its own seed, printed before it is decoded, so the last
// line before a crash names the input to replay.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mutator.h"
#include "piped_process.h"
#include "test_support.h"
#include "ui/still_picture.h"

namespace {

// The seeds, made by Debian's ffmpeg from one test pattern; an input seed
// picks one by its place in this list, so the list only grows at its end.
struct Base {
  const char* name;
  std::vector<std::string> options;  // ffmpeg output options
};
const Base kBases[] = {
    {"rgb.png", {}},
    {"rgba16.png", {"-pix_fmt", "rgba64be"}},
    {"gray.png", {"-pix_fmt", "gray"}},
    {"palette.png", {"-pix_fmt", "pal8"}},
    {"unfiltered.png", {"-pred", "none"}},
    {"baseline.jpg", {}},
    {"gray.jpg", {"-pix_fmt", "gray"}},
    {"rgb.bmp", {}},
    {"palette.bmp", {"-pix_fmt", "pal8"}},
    {"bgra.bmp", {"-pix_fmt", "bgra"}},
    {"picture.gif", {}},
};
constexpr int kBaseCount = sizeof kBases / sizeof kBases[0];

bool make_bases(const std::string& folder, std::vector<std::string>* bases) {
  for (const Base& base : kBases) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=48x32:rate=1", "-frames:v", "1"};
    argv.insert(argv.end(), base.options.begin(), base.options.end());
    argv.push_back(base.name);
    std::string err;
    if (kestrova_test::run_program(folder, argv, nullptr, &err) != 0) {
      std::fprintf(stderr, "cannot make %s: %s\n", base.name, err.c_str());
      return false;
    }
    bases->push_back(kestrova_test::read_file(folder + "/" + base.name));
  }
  return true;
}

// Decodes one damaged input; false when a decoded picture breaks the limits.
bool run_input(const std::vector<std::string>& bases, uint64_t seed, const std::string& path) {
  const std::string& base = bases[seed % kBaseCount];
  std::string description;
  const std::string data = fuzz::mutate(base, seed, &description);
  std::printf("seed %" PRIu64 ": %s, %s\n", seed, kBases[seed % kBaseCount].name, description.c_str());
  std::fflush(stdout);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  kplat::StillPicture picture;
  if (kplat::decode_still_picture(path, &picture) != kplat::StillPictureLoad::kDecoded) return true;
  const bool sized = picture.width > 0 && picture.height > 0 && picture.width <= kplat::STILL_PICTURE_MAX_SIDE &&
                     picture.height <= kplat::STILL_PICTURE_MAX_SIDE &&
                     picture.bgra.size() == static_cast<size_t>(picture.width) * picture.height * 4;
  if (!sized) std::printf("seed %" PRIu64 ": decoded as %dx%d\n", seed, picture.width, picture.height);
  return sized;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 400, pass_seed = 1;
  std::vector<uint64_t> replay;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (option == "--count") count = value;
    else if (option == "--seed") pass_seed = value;
    else if (option == "--replay") replay.push_back(value);
  }
  if (!kplat::still_picture_startup()) return 2;
  const std::string folder = kestrova_test::make_temp_dir("kestrova-still-fuzz-");
  std::vector<std::string> bases;
  int failed = 0;
  if (make_bases(folder, &bases)) {
    const std::string path = folder + "/input";
    if (replay.empty())
      for (uint64_t i = 0; i < count; ++i) replay.push_back(fuzz::input_seed(pass_seed, i));
    for (uint64_t seed : replay) failed += run_input(bases, seed, path) ? 0 : 1;
  } else {
    failed = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::printf("%d of %zu inputs failed\n", failed, replay.size());
  return failed == 0 ? 0 : 1;
}
