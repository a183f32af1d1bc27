// The public byte copy: small copies without byte loops, 64-byte blocks with
// aligned stores, and a streaming path with non-temporal stores for copies
// of at least half the largest cache, so a frame-sized copy does not evict
// the working set.
#include <cpuid.h>
#include <emmintrin.h>

#include <cstring>
#include <initializer_list>

#include "resize/resize_internal.h"
#include "resize/utilities.h"

namespace kresize {
namespace {

// Leaf-2 descriptors of second- and third-level caches from 512 KiB to
// 24 MiB, largest first. The size code c stands for (c >> 4) << ((c & 15) + 18)
// bytes. A zero descriptor ends the table.
struct CacheDescriptorCode {
  uint8_t descriptor;
  // High four bits are the multiplier, low four bits the shift before 18 is added: 0x35 is 3 <<
  // 23, or 24 MiB.
  uint8_t sizeCode;
};
constexpr CacheDescriptorCode copy_cache_descriptor_codes[] = {
    {0xEC, 0x35},                                                          // 24 MiB
    {0xEB, 0x93},                                                          // 18 MiB
    {0x4D, 0x16},                                                          // 16 MiB
    {0x4C, 0x34}, {0xEA, 0x34},                                            // 12 MiB
    {0x47, 0x15}, {0x4B, 0x15}, {0xE4, 0x15},                              // 8 MiB
    {0x4A, 0x33}, {0x4E, 0x33}, {0xDE, 0x33},                              // 6 MiB
    {0x29, 0x14}, {0x46, 0x14}, {0x49, 0x14}, {0xD8, 0x14}, {0xE3, 0x14},  // 4 MiB
    {0x48, 0x32}, {0xDD, 0x32},                                            // 3 MiB
    {0x25, 0x13}, {0x45, 0x13}, {0x7D, 0x13}, {0x85, 0x13}, {0xD2, 0x13},
    {0xD7, 0x13}, {0xE2, 0x13},                                            // 2 MiB
    {0xDC, 0x31},                                                          // 1.5 MiB
    {0x23, 0x12}, {0x24, 0x12}, {0x44, 0x12}, {0x78, 0x12}, {0x7C, 0x12},
    {0x84, 0x12}, {0x87, 0x12}, {0xD1, 0x12}, {0xD6, 0x12},                // 1 MiB
    {0x22, 0x11}, {0x43, 0x11}, {0x7B, 0x11}, {0x7F, 0x11}, {0x80, 0x11},
    {0x83, 0x11}, {0x86, 0x11}, {0xD0, 0x11},                              // 512 KiB
    {0x00, 0x00},
};
// 43 descriptors plus the zero entry that stops the search in copy_cache_size.
static_assert(sizeof(copy_cache_descriptor_codes) / sizeof(CacheDescriptorCode) == 44);

// Widened before the shift, so the result is a 64-bit byte count: 0x93 gives 9 << 21, or 18 MiB.
constexpr int64_t size_of_code(uint8_t c) { return int64_t(c >> 4) << ((c & 15) + 18); }

// 128 KiB. Only copies above this ask for the cache size, so shorter ones do not pay for the slow
// cpuid instruction.
constexpr int32_t kLargeCopy = 0x20000;
// 256 KiB, a multiple of 16, so stepping by whole blocks keeps the destination aligned for the
// streaming stores.
constexpr int32_t kStreamBlock = 0x40000;

// memcpy makes the access valid at any alignment and for any underlying type.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Lengths below 64 bytes.
void copy_small(const uint8_t* s, uint8_t* d, size_t n) {
  // Too short for a four-byte access; n = 0 copies nothing.
  if (n < 4) {
    for (size_t i = n; i-- > 0;) d[i] = s[i];
    return;
  }
  // Tail, aligned middle and head overlap instead of leaving gaps. With d at 0x1001 and n = 10,
  // the tail covers bytes 6 to 9, the one aligned store at 0x1004 bytes 3 to 6, and the head bytes
  // 0 to 3.
  store32(d + n - 4, load32(s + n - 4));
  uintptr_t top = (reinterpret_cast<uintptr_t>(d) + n - 4) & ~uintptr_t(3);
  // Stops above d, because the head store after the loop covers the first four bytes whatever the
  // alignment.
  for (uintptr_t p = top; p > reinterpret_cast<uintptr_t>(d); p -= 4) {
    size_t off = p - reinterpret_cast<uintptr_t>(d);
    store32(d + off, load32(s + off));
  }
  store32(d, load32(s));
}

// Reads one byte of every 32 so the block is in the cache before it is copied.
void touch_forward(const uint8_t* s, size_t n) {
  // The volatile reads and the empty asm that consumes sink keep the compiler from removing a loop
  // whose result is otherwise unused.
  uint8_t sink = 0;
  for (size_t i = 0; i < n; i += 32) sink ^= *static_cast<const volatile uint8_t*>(s + i);
  asm volatile("" ::"r"(sink));
}
void touch_backward(const uint8_t* s, size_t n) {
  uint8_t sink = 0;
  // The last step is cut to offset 0 so the start is touched as well: n = 70 reads offsets 38, 6
  // and 0. With n = 0 nothing is read.
  for (size_t i = n; i > 0;) {
    i = i > 32 ? i - 32 : 0;
    sink ^= *static_cast<const volatile uint8_t*>(s + i);
  }
  asm volatile("" ::"r"(sink));
}

// Destination 16-byte aligned.
void copy_streaming(const uint8_t* s, uint8_t* d, size_t n) {
  // Each block is read into the cache first, then written with stores that bypass it. The
  // streaming store faults on a destination that is not 16-byte aligned.
  while (n >= size_t(kStreamBlock)) {
    touch_forward(s, kStreamBlock);
    for (size_t i = 0; i < size_t(kStreamBlock); i += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    s += kStreamBlock;
    d += kStreamBlock;
    n -= kStreamBlock;
  }
  touch_backward(s, n);
  // Rounds down to whole vectors; the 0 to 15 bytes left go through copy_small.
  size_t whole = n & ~size_t(15);
  for (size_t i = 0; i < whole; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  // Non-temporal stores are weakly ordered. The fence puts them before later stores, such as a
  // flag telling another thread that the data is ready.
  _mm_sfence();
  copy_small(s + whole, d + whole, n - whole);
}

}  // namespace

// Returns the largest listed cache size in bytes, or 0 when it cannot be told; byte_copy_kernel
// takes 0 as no streaming.
int64_t copy_cache_size() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
  // Leaf 0 returns the vendor string in b, d and c and the highest leaf in a. Another vendor, or
  // no leaf 2, ends the query here.
  if (b != 0x756E6547u || d != 0x49656E69u || c != 0x6C65746Eu || a < 2) return 0;
  __cpuid(2, a, b, c, d);
  // The low byte of a tells how often leaf 2 must be queried; only the single-query form is read.
  if ((a & 0xff) != 1) return 0;
  uint8_t bytes[15];
  int count = 0;
  // A set top bit marks a register without valid descriptors. Byte 0 of a is the query count, so a
  // gives three bytes and the others four each, at most the 15 of the array.
  if (!(a & 0x80000000u))
    for (int i = 1; i < 4; ++i) bytes[count++] = uint8_t(a >> (8 * i));
  for (unsigned reg : {b, c, d})
    if (!(reg & 0x80000000u))
      for (int i = 0; i < 4; ++i) bytes[count++] = uint8_t(reg >> (8 * i));
  // The table is the outer loop, so the largest cache wins whatever the order of the register
  // bytes.
  for (const CacheDescriptorCode* e = copy_cache_descriptor_codes; e->descriptor; ++e)
    for (int i = 0; i < count; ++i)
      if (bytes[i] == e->descriptor) return size_of_code(e->sizeCode);
  return 0;
}

// Expects valid pointers and a length that is not negative, which would turn into a huge size_t.
// The ranges must not overlap, as a block could then read bytes an earlier one has overwritten.
void byte_copy_kernel(const void* src, void* dst, int32_t length, CacheSizeLookup cacheSize) {
  auto s = static_cast<const uint8_t*>(src);
  auto d = static_cast<uint8_t*>(dst);
  size_t n = size_t(length);
  if (n < 64) {
    copy_small(s, d, n);
    return;
  }
  // One unaligned vector covers the head, then both pointers move to the next aligned destination.
  // At misalign 5 they advance 11 bytes, and the 5 bytes beyond are simply copied again.
  if (uintptr_t misalign = reinterpret_cast<uintptr_t>(d) & 15) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    size_t advance = 16 - misalign;
    s += advance;
    d += advance;
    n -= advance;
    // The advance can bring n below 64, for example 70 - 11 = 59.
    if (n < 64) {
      copy_small(s, d, n);
      return;
    }
  }
  if (n > size_t(kLargeCopy)) {
    int64_t cache = cacheSize();
    // With an 8 MiB cache, streaming starts at 4 MiB; an unknown size stays on the cached path.
    if (cache > 0 && int64_t(n) >= cache / 2) {
      copy_streaming(s, d, n);
      return;
    }
  }
  // Only the stores can be aligned; the source may sit at any offset, hence the unaligned loads.
  for (; n >= 64; n -= 64, s += 64, d += 64) {
    auto sv = reinterpret_cast<const __m128i*>(s);
    auto dv = reinterpret_cast<__m128i*>(d);
    __m128i v0 = _mm_loadu_si128(sv), v1 = _mm_loadu_si128(sv + 1);
    __m128i v2 = _mm_loadu_si128(sv + 2), v3 = _mm_loadu_si128(sv + 3);
    _mm_store_si128(dv, v0);
    _mm_store_si128(dv + 1, v1);
    _mm_store_si128(dv + 2, v2);
    _mm_store_si128(dv + 3, v3);
  }
  for (; n >= 16; n -= 16, s += 16, d += 16)
    _mm_store_si128(reinterpret_cast<__m128i*>(d),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  copy_small(s, d, n);
}

// A length of zero is refused as a bad size, not treated as an empty copy.
int32_t byte_copy(const void* src, void* dst, int32_t length) {
  if (!src || !dst) return STATUS_NULL_POINTER;
  if (length <= 0) return STATUS_BAD_SIZE;
  byte_copy_kernel(src, dst, length);
  return STATUS_OK;
}

int32_t copy_32bit_bytewise(const void* src, void* dst, int32_t count) {
  if (!src || !dst) return STATUS_NULL_POINTER;
  // The upper limit keeps count * 4 within int32: 536870911 elements make 2147483644 bytes.
  if (count <= 0 || count > INT32_MAX / 4) return STATUS_BAD_SIZE;
  byte_copy_kernel(src, dst, count * 4);
  return STATUS_OK;
}

}  // namespace kresize
