// A stand-in for the encoder program in tests. What it does comes from the
// environment, which it inherits from the test:
//   KESTROVA_STANDIN_MODE  never  : never attaches, waits to be killed (60 s at most)
//                          exit   : exits at once with code 3
//                          grow   : appends a byte to KESTROVA_STANDIN_OUT every
//                                   100 ms, 25 times (as an encoder flushing its
//                                   codec into the file), then exits with 0
//                          record : writes its pid, arguments and open descriptors
//                                   to KESTROVA_STANDIN_OUT, attaches, and exits
//                                   once the controller has ended its rings
//   KESTROVA_STANDIN_WIDE  set: attach by raising the PCM ring's reader count
//                          to 2^32 instead of marking the picture ring
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decoder_shm.h"
#include "kernel/kernel.h"
#include "ring_mapping.h"
#include "test_support.h"

namespace {

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  for (int fd = 3; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
  return fds;
}

int32_t option_value(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], name) == 0) return static_cast<int32_t>(static_cast<uint32_t>(strtoull(argv[i + 1], nullptr, 10)));
  return 0;
}

// The whole of a ring named on the command line (kept until the process ends).
void* map_whole(int32_t mapping) {
  static std::vector<kplat::MappedView> views;
  views.push_back(kestrova::map_handed_ring(mapping, 1));
  return views.back().data();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> inherited = open_descriptors();
  const char* mode_text = getenv("KESTROVA_STANDIN_MODE");
  const std::string mode = mode_text ? mode_text : "never";
  const char* out = getenv("KESTROVA_STANDIN_OUT");
  if (out) {
    std::ofstream file(std::string(out) + ".pid");
    file << getpid() << "\n";
  }
  if (mode == "exit") return 3;
  if (mode == "grow") {
    for (int i = 0; i < 25 && out; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ofstream(out, std::ios::app) << 'x';
    }
    return 0;
  }
  if (mode != "record") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (out) {
    std::ofstream file(out);
    file << "fds";
    for (int fd : inherited) file << " " << fd;
    file << "\n";
    for (int i = 0; i < argc; ++i) file << argv[i] << "\n";
  }
  kestrova::PictureRingReader video(kestrova::whole_picture_ring(map_whole(option_value(argc, argv, "-vshare")), 0, 0));
  kestrova::PcmRingReader audio(kestrova::whole_pcm_ring(map_whole(option_value(argc, argv, "-ashare"))));
  if (getenv("KESTROVA_STANDIN_WIDE") && audio.open()) {
    // A count no 32-bit reader of the count would see.
    kestrova::shared_add64(audio.ring().header->reader_count, int64_t{1} << 32);
  } else if (video.open()) {
    video.attach();
  } else if (audio.open()) {
    audio.attach();
  }
  // Exit once every ring has been ended (10 s at most, scaled).
  const auto deadline = std::chrono::steady_clock::now() + kestrova_test::scaled(std::chrono::seconds(10));
  while (std::chrono::steady_clock::now() < deadline) {
    const bool video_done = !video.open() || video.ended();
    const bool audio_done = !audio.open() || audio.ended();
    if (video_done && audio_done) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 4;
}
