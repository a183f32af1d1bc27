// Copies, moves and fills of the resize library.
#pragma once

#include <cstdint>

namespace kresize {

// Size in bytes of the largest second- or third-level cache named by the
// processor's leaf-2 descriptors, or 0 when none is found (other vendors,
// no leaf 2, several iterations). Looked up again at each large copy.
using CacheSizeLookup = int64_t (*)();
int64_t copy_cache_size();

// Body of byte_copy: length > 0, non-overlapping ranges. Copies above
// 0x20000 bytes that are at least half the cache size stream with
// non-temporal stores; cacheSize is injectable so both paths can be tested.
void byte_copy_kernel(const void* src, void* dst, int32_t length,
                      CacheSizeLookup cacheSize = copy_cache_size);

// Moves (overlap allowed). Status as byte_copy.
int32_t copy_32bit(const void* src, void* dst, int32_t count);
int32_t copy_16bit(const void* src, void* dst, int32_t count);
// Non-overlapping copy of 4 x count bytes through byte_copy_kernel.
int32_t copy_32bit_bytewise(const void* src, void* dst, int32_t count);

// Fills count elements with value. STATUS_NULL_POINTER, STATUS_BAD_SIZE for
// a count of 0 or less, else STATUS_OK.
int32_t fill_32bit_int(int32_t value, void* dst, int32_t count);
int32_t fill_32bit_float(float value, void* dst, int32_t count);
int32_t fill_64bit(int64_t value, void* dst, int32_t count);
// Fill bodies with an injectable cache size (count > 0, dst not null).
void fill_32bit_kernel(uint32_t value, void* dst, int32_t count,
                       CacheSizeLookup cacheSize = copy_cache_size);
void fill_64bit_kernel(uint64_t value, void* dst, int32_t count,
                       CacheSizeLookup cacheSize = copy_cache_size);

}  // namespace kresize
