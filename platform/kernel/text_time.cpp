/*
 * Reads the system clocks and converts text between UTF-16 and UTF-8, keeping no state between
 * calls. Neither conversion fails as a whole: a surrogate without its partner, or a byte that
 * starts no complete sequence, becomes U+FFFD and reading goes on behind it.
 */
#include <time.h>

#include "kernel.h"

namespace kplat {

LocalTime local_time() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts;
  localtime_r(&now.tv_sec, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
          parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

uint64_t monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

// `capacity` counts 16-bit units, and reading ends there or at the first zero, so a completely
// filled field needs no terminator. Null gives an empty string.
std::string utf16_to_utf8(const char16_t* text, size_t capacity) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; i < capacity && text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // unpaired surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint32_t c = byte(i);
    // 9 marks a byte that cannot start a sequence.
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    bool valid = extra != 9 && i + extra < text.size();
    if (valid && extra > 0) {
      // Keeps the lead byte's payload bits: mask 0x1F, 0x0F or 0x07 for one, two or three further
      // bytes.
      c &= 0x3Fu >> extra;
      for (size_t k = 1; k <= extra && valid; ++k) {
        valid = (byte(i + k) & 0xC0) == 0x80;
        c = (c << 6) | (byte(i + k) & 0x3F);
      }
      valid = valid && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    }
    if (!valid) {
      out += u'\uFFFD';
      // Only one byte is skipped, so E2 41 gives U+FFFD and then "A".
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool copy_utf16(char16_t* field, size_t capacity, std::u16string_view text) {
  if (!field || capacity == 0) return false;
  // The terminator needs a place too: capacity 4 takes at most 3 units. Longer text leaves the
  // field empty, not cut short.
  if (text.size() >= capacity) {
    field[0] = 0;
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) field[i] = text[i];
  field[text.size()] = 0;
  return true;
}

}  // namespace kplat
