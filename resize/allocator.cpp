// 32-byte aligned blocks on top of the C runtime allocator. The runtime's
// block address is kept in the 8 bytes just before the aligned start.
#include <cstdlib>
#include <cstring>

#include "resize/resize.h"

namespace kresize {
namespace {

struct AllocatorTable {
  void* (*allocate)(size_t);
  void* (*allocateZeroed)(size_t, size_t);
  void* (*reallocate)(void*, size_t);
  void (*release)(void*);
};
const AllocatorTable allocator_table = {std::malloc, std::calloc, std::realloc, std::free};

constexpr size_t kAlignment = 32;
constexpr size_t kOverhead = kAlignment + sizeof(void*);

}  // namespace

void* aligned_malloc(int32_t n) {
  if (n <= 0) return nullptr;
  auto block = static_cast<uint8_t*>(allocator_table.allocate(size_t(n) + kOverhead));
  if (!block) return nullptr;
  auto start = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(block) + kOverhead - 1) & ~uintptr_t(kAlignment - 1));
  std::memcpy(start - sizeof(void*), &block, sizeof(void*));
  return start;
}

void aligned_free(void* p) {
  if (!p) return;
  void* block;
  std::memcpy(&block, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
  allocator_table.release(block);
}

}  // namespace kresize
