// Element moves and fills used on the engines' maps and tables.
#include <emmintrin.h>

#include <cstring>

#include "resize/resize_internal.h"
#include "resize/utilities.h"

namespace kresize {
namespace {

template <size_t N>
inline void move_chunk(const uint8_t* s, uint8_t* d) {
  uint8_t t[N];
  std::memcpy(t, s, N);  // loaded whole before the store: safe under overlap
  std::memcpy(d, t, N);
}

// Moves n bytes; forward when the source lies above the destination, backward
// from the end when below, 16 bytes at a time once the destination is aligned.
void copy_elements_kernel(const uint8_t* s, uint8_t* d, size_t n) {
  if (s == d) return;
  if (s > d) {
    while (n && (reinterpret_cast<uintptr_t>(d) & 15)) {
      *d++ = *s++;
      --n;
    }
    for (; n >= 16; n -= 16, s += 16, d += 16)
      _mm_store_si128(reinterpret_cast<__m128i*>(d),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    if (n >= 8) { move_chunk<8>(s, d); s += 8; d += 8; n -= 8; }
    if (n >= 4) { move_chunk<4>(s, d); s += 4; d += 4; n -= 4; }
    while (n--) *d++ = *s++;
  } else {
    s += n;
    d += n;
    while (n && (reinterpret_cast<uintptr_t>(d) & 15)) {
      *--d = *--s;
      --n;
    }
    for (; n >= 16; n -= 16) {
      s -= 16;
      d -= 16;
      _mm_store_si128(reinterpret_cast<__m128i*>(d),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    }
    if (n >= 8) { s -= 8; d -= 8; n -= 8; move_chunk<8>(s, d); }
    if (n >= 4) { s -= 4; d -= 4; n -= 4; move_chunk<4>(s, d); }
    while (n--) *--d = *--s;
  }
}

template <class E>
int32_t copy_elements(const void* src, void* dst, int32_t count) {
  if (!src || !dst) return STATUS_NULL_POINTER;
  if (count <= 0) return STATUS_BAD_SIZE;
  copy_elements_kernel(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst),
                       size_t(count) * sizeof(E));
  return STATUS_OK;
}

// Writes count elements of value: bytes up to the first 16-byte boundary,
// then 16-byte stores of the value pattern in the phase of that boundary
// (non-temporal when the fill is larger than the cache), then the tail.
template <class E>
void fill_kernel(E value, void* dst, int32_t count, int32_t streamAbove, CacheSizeLookup cacheSize) {
  auto d = static_cast<uint8_t*>(dst);
  const size_t n = size_t(count) * sizeof(E);
  uint8_t pattern[sizeof(E)];
  std::memcpy(pattern, &value, sizeof(E));
  size_t k = 0;
  for (; k < n && (reinterpret_cast<uintptr_t>(d + k) & 15); ++k) d[k] = pattern[k % sizeof(E)];
  alignas(16) uint8_t block[16];
  for (size_t i = 0; i < 16; ++i) block[i] = pattern[(k + i) % sizeof(E)];
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
  bool stream = false;
  if (count > streamAbove) {
    int64_t cache = cacheSize();
    stream = cache > 0 && int64_t(n) > cache;
  }
  if (stream) {
    for (; k + 16 <= n; k += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(d + k), v);
    _mm_sfence();
  } else {
    for (; k + 16 <= n; k += 16) _mm_store_si128(reinterpret_cast<__m128i*>(d + k), v);
  }
  for (; k < n; ++k) d[k] = pattern[k % sizeof(E)];
}

}  // namespace

int32_t copy_32bit(const void* src, void* dst, int32_t count) {
  return copy_elements<uint32_t>(src, dst, count);
}
int32_t copy_16bit(const void* src, void* dst, int32_t count) {
  return copy_elements<uint16_t>(src, dst, count);
}

void fill_32bit_kernel(uint32_t value, void* dst, int32_t count, CacheSizeLookup cacheSize) {
  fill_kernel<uint32_t>(value, dst, count, 0x40000, cacheSize);
}
void fill_64bit_kernel(uint64_t value, void* dst, int32_t count, CacheSizeLookup cacheSize) {
  fill_kernel<uint64_t>(value, dst, count, 0x20000, cacheSize);
}

int32_t fill_32bit_int(int32_t value, void* dst, int32_t count) {
  if (!dst) return STATUS_NULL_POINTER;
  if (count <= 0) return STATUS_BAD_SIZE;
  fill_32bit_kernel(uint32_t(value), dst, count);
  return STATUS_OK;
}
int32_t fill_32bit_float(float value, void* dst, int32_t count) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return fill_32bit_int(int32_t(bits), dst, count);
}
int32_t fill_64bit(int64_t value, void* dst, int32_t count) {
  if (!dst) return STATUS_NULL_POINTER;
  if (count <= 0) return STATUS_BAD_SIZE;
  fill_64bit_kernel(uint64_t(value), dst, count);
  return STATUS_OK;
}

}  // namespace kresize
