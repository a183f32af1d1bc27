// A child with a deliberate fault, for the checks that a sanitizer report of
// a child fails the test that started it. Always built with
// AddressSanitizer and UndefinedBehaviorSanitizer.
//   overflow       reads past the end of a heap block
//   leak           exits without freeing a block
//   ub-then-wait   overflows a signed integer, writes the file argv[2], then
//                  waits to be killed
//   wait           writes the file argv[2], then waits to be killed
//   leak-later     sleeps half a second, then exits as "leak" does
//   leak-feeding   leaks a block at the start of a long-running step, as a
//                  decoder's feed, writes the file argv[2], and runs the step
//                  until descriptor argv[3] (its channel) is closed at the
//                  other end; then exits with 0
//   leak-feeding-ring  as leak-feeding, but runs the step until the picture
//                  ring mapped by descriptor argv[3] has ended, as zarnu's
//                  feed does
//   clean          exits with 0
//   (any other)    exits with 2
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoder_shm.h"

namespace {

// Opaque to the optimiser, so that the faults below are really made.
volatile int g_index = 16;
volatile int g_large = INT_MAX;
void* volatile g_kept = nullptr;

void mark_ready(const char* path) {
  if (FILE* f = std::fopen(path, "w")) std::fclose(f);
}

// No local copy of the pointer: a stale one on the stack would hide the
// leak from the check at the end.
int leak() {
  g_kept = std::malloc(64);
  g_kept = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (!std::strcmp(mode, "overflow")) {
    char* block = static_cast<char*>(std::malloc(16));
    std::memset(block, 0, 16);
    const int value = block[g_index];
    std::free(block);
    return value;
  }
  if (!std::strcmp(mode, "leak")) return leak();
  if (!std::strcmp(mode, "leak-later")) {
    usleep(500 * 1000);
    return leak();
  }
  if ((!std::strcmp(mode, "ub-then-wait") || !std::strcmp(mode, "wait")) && argc > 2) {
    if (mode[0] == 'u') g_large = g_large + 1;
    mark_ready(argv[2]);
    for (;;) pause();
  }
  if (!std::strcmp(mode, "leak-feeding") && argc > 3) {
    leak();
    mark_ready(argv[2]);
    const int channel = std::atoi(argv[3]);
    char byte;
    for (ssize_t n; (n = read(channel, &byte, 1)) != 0;)
      if (n < 0 && errno != EINTR) break;
    return 0;
  }
  if (!std::strcmp(mode, "leak-feeding-ring") && argc > 3) {
    void* mapping = mmap(nullptr, sizeof(kestrova::VideoRingHeader), PROT_READ | PROT_WRITE, MAP_SHARED,
                         std::atoi(argv[3]), 0);
    if (mapping == MAP_FAILED) return 3;
    const auto* ring = static_cast<const kestrova::VideoRingHeader*>(mapping);
    leak();
    mark_ready(argv[2]);
    while (!kestrova::shared_load(ring->end_of_stream)) usleep(1000);
    return 0;
  }
  if (!std::strcmp(mode, "clean")) return 0;
  return 2;
}
