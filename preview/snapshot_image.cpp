/*
 * Turns a crop of a 4-byte-per-pixel picture into a tightly packed buffer and then into a BMP
 * file. The copy does no bounds checks of its own, so its region has to be one that
 * snapshot_region accepted for the same picture. The file goes out under a temporary name and
 * takes its final name only once header and pixels are written. Apart from the counter and salt
 * behind those names, nothing is kept between calls.
 */
#include "snapshot_image.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "kernel/kernel.h"
#include "kernel/owned.h"

namespace kestrova {
namespace {

constexpr size_t LONGEST_HOST_PATH = 32767;  // UTF-16 units, terminator not counted

// Stores the low byte first whatever the machine's byte order, as BMP requires: 0x1234 becomes 34
// 12.
void put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

// A name beside `path` that no other writer picks.
std::string temporary_name(const std::string& path) {
  // The atomic counter separates threads of this process, the random salt separates processes.
  static std::atomic<uint32_t> counter{0};
  static const uint64_t salt = std::random_device{}() * 0x9E3779B97F4A7C15ull ^ std::random_device{}();
  return path + ".tmp-" + std::to_string(salt & 0xFFFFFFFFFFull) + "-" + std::to_string(++counter);
}

}  // namespace

bool snapshot_region(int32_t crop_x, int32_t crop_y, int32_t crop_w, int32_t crop_h, int32_t picture_w,
                     int32_t picture_h, SnapshotRegion* region) {
  if (picture_w <= 0 || picture_h <= 0) return false;
  if (crop_x < 0 || crop_y < 0 || crop_w <= 0 || crop_h <= 0) return false;
  // Subtracting cannot overflow, since both sides are non-negative here, while crop_x + crop_w
  // could. With a picture 1920 wide and crop_x 1900, a width of 20 passes and 21 is refused.
  if (crop_w > picture_w - crop_x || crop_h > picture_h - crop_y) return false;
  *region = {crop_x, crop_y, crop_w, crop_h};
  return true;
}

void copy_snapshot_region(const uint8_t* picture, int32_t picture_w, const SnapshotRegion& r, uint8_t* copy) {
  const size_t row_bytes = static_cast<size_t>(r.width) * 4;
  for (int32_t row = 0; row < r.height; ++row) {
    // For a picture 100 wide and a region at x 10, y 2, row 1 starts at byte (3 * 100 + 10) * 4 =
    // 1240.
    const uint8_t* from = picture + ((static_cast<size_t>(r.y) + row) * picture_w + r.x) * 4;
    std::memcpy(copy + row * row_bytes, from, row_bytes);
  }
}

void swap_red_blue(uint8_t* pixels, int32_t width, int32_t height) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

std::array<uint8_t, BMP_HEADER_SIZE> bmp_header(int32_t width, int32_t height) {
  std::array<uint8_t, BMP_HEADER_SIZE> header{};
  const uint32_t image_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u;
  header[0] = 'B';
  header[1] = 'M';
  // The whole file's size: a 2 x 2 picture gives 16 + 54 = 70.
  put_u32(&header[2], image_bytes + BMP_HEADER_SIZE);
  put_u32(&header[10], BMP_HEADER_SIZE);
  put_u32(&header[14], 40);
  put_u32(&header[18], static_cast<uint32_t>(width));
  // A negative height marks the rows as top-down, so the pixels can be written in memory order
  // without flipping.
  put_u32(&header[22], static_cast<uint32_t>(-height));
  put_u16(&header[26], 1);
  put_u16(&header[28], 32);
  put_u32(&header[34], image_bytes);
  return header;
}

bool wide_path_to_utf8(const char16_t* path, std::string* utf8) {
  if (!path || path[0] == 0) return false;
  size_t length = 0;
  for (; path[length] != 0; ++length) {
    if (length >= LONGEST_HOST_PATH) return false;
    const char16_t unit = path[length];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Reading one unit ahead stays inside the text: at worst it is the terminator, and 0 is
      // refused as a low surrogate.
      if (path[length + 1] < 0xDC00 || path[length + 1] > 0xDFFF) return false;
      ++length;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  *utf8 = kplat::utf16_to_utf8(path, length);
  return true;
}

bool write_bmp_file(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height) {
  if (path.empty() || !pixels || width <= 0 || height <= 0) return false;
  const auto header = bmp_header(width, height);
  const std::string temporary = temporary_name(path);
  kplat::Descriptor file(kplat::file_create_nofollow(temporary));
  if (!file) return false;
  bool written = kplat::file_write(file, header.data(), header.size()) &&
                 kplat::file_write(file, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // The file is closed before it is renamed or removed by name.
  file.reset();
  std::error_code error;
  if (written) std::filesystem::rename(temporary, path, error);
  if (!written || error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace kestrova
