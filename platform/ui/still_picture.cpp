// Still pictures through stb_image (Debian's libstb).
#include "still_picture.h"

#include <stb/stb_image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace kplat {

namespace {
std::once_flag g_started_once;
std::atomic<bool> g_started{false};
}  // namespace

bool still_picture_startup() {
  std::call_once(g_started_once, [] {
    // Process-wide decoder settings, made once before any decode runs.
    stbi_set_unpremultiply_on_load(1);
    stbi_convert_iphone_png_to_rgb(1);
    g_started = true;
  });
  return g_started.load();
}

namespace {

// The kinds the decoder is let loose on, by their signatures. The others it
// knows (and its guess of TGA for anything else) are never offered to it.
bool supported_signature(const uint8_t* start, size_t size) {
  auto starts_with = [&](const char* signature, size_t length) {
    return size >= length && std::memcmp(start, signature, length) == 0;
  };
  return starts_with("\x89PNG\r\n\x1a\n", 8) || starts_with("\xff\xd8\xff", 3) || starts_with("BM", 2) ||
         starts_with("GIF87a", 6) || starts_with("GIF89a", 6);
}

// Opened without waiting: a FIFO or device put at the path is refused.
int open_picture_file(const std::string& path, struct stat* st) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && (fstat(fd, st) != 0 || !S_ISREG(st->st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

// The whole file, read once, so that the size check and the decode see the
// same bytes.
bool read_picture_file(const std::string& path, std::vector<uint8_t>* bytes) {
  struct stat st;
  const int fd = open_picture_file(path, &st);
  if (fd < 0) return false;
  bool ok = st.st_size <= STILL_PICTURE_MAX_FILE_BYTES;
  try {
    if (ok) bytes->resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  size_t done = 0;
  while (ok && done < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank since: what was read is decoded
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes->resize(done);
  return ok;
}

bool within_limits(int width, int height) {
  return width > 0 && height > 0 && width <= STILL_PICTURE_MAX_SIDE && height <= STILL_PICTURE_MAX_SIDE &&
         int64_t{width} * height <= STILL_PICTURE_MAX_PIXELS;
}

}  // namespace

bool is_still_picture_file(const std::string& path) {
  struct stat st;
  const int fd = open_picture_file(path, &st);
  if (fd < 0) return false;
  uint8_t start[8];
  ssize_t n;
  do {
    n = read(fd, start, sizeof start);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n > 0 && supported_signature(start, static_cast<size_t>(n));
}

StillPictureLoad decode_still_picture(const std::string& path, StillPicture* picture) {
  if (!g_started.load() || !picture) return StillPictureLoad::kUnreadable;
  std::vector<uint8_t> file;
  if (!read_picture_file(path, &file)) return StillPictureLoad::kUnreadable;
  if (!supported_signature(file.data(), file.size())) return StillPictureLoad::kNotSupported;
  const int length = static_cast<int>(file.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(file.data(), length, &w, &h, &channels)) return StillPictureLoad::kUnreadable;
  // A BMP stored top row first (as thumbnails and snapshots are) gives its
  // height negative; the decode takes its rows in that order.
  if (h < 0 && std::memcmp(file.data(), "BM", 2) == 0) {
    if (h == INT_MIN) return StillPictureLoad::kUnreadable;
    h = -h;
  }
  if (!within_limits(w, h)) {
    picture->width = w;
    picture->height = h;
    return StillPictureLoad::kTooLarge;
  }
  int decoded_w = 0, decoded_h = 0;
  stbi_uc* rgba = stbi_load_from_memory(file.data(), length, &decoded_w, &decoded_h, &channels, 4);
  if (!rgba) return StillPictureLoad::kUnreadable;
  file = {};
  try {
    // The decode read the same header as the check.
    if (decoded_w != w || decoded_h != h) throw std::bad_alloc();
    picture->bgra.resize(static_cast<size_t>(w) * h * 4);
  } catch (const std::bad_alloc&) {
    stbi_image_free(rgba);
    return StillPictureLoad::kUnreadable;
  }
  picture->width = w;
  picture->height = h;
  for (size_t i = 0; i < picture->bgra.size(); i += 4) {
    picture->bgra[i] = rgba[i + 2];
    picture->bgra[i + 1] = rgba[i + 1];
    picture->bgra[i + 2] = rgba[i];
    picture->bgra[i + 3] = rgba[i + 3];
  }
  stbi_image_free(rgba);
  return StillPictureLoad::kDecoded;
}

void draw_still_picture(const StillPicture& picture, uint8_t* destination, int width, int height,
                        int stride) {
  int sw = picture.width, sh = picture.height;
  if (!destination || width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return;
  double fx = static_cast<double>(sw) / width;
  double fy = static_cast<double>(sh) / height;
  const uint8_t* src = picture.bgra.data();
  for (int y = 0; y < height; ++y) {
    // Pixel centres map onto pixel centres; edges are clamped.
    double py = std::clamp((y + 0.5) * fy - 0.5, 0.0, sh - 1.0);
    int y0 = static_cast<int>(py);
    int y1 = std::min(y0 + 1, sh - 1);
    double wy = py - y0;
    const uint8_t* r0 = src + static_cast<size_t>(y0) * sw * 4;
    const uint8_t* r1 = src + static_cast<size_t>(y1) * sw * 4;
    uint8_t* out = destination + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      double px = std::clamp((x + 0.5) * fx - 0.5, 0.0, sw - 1.0);
      int x0 = static_cast<int>(px);
      int x1 = std::min(x0 + 1, sw - 1);
      double wx = px - x0;
      for (int c = 0; c < 4; ++c) {
        double top = r0[x0 * 4 + c] * (1 - wx) + r0[x1 * 4 + c] * wx;
        double bottom = r1[x0 * 4 + c] * (1 - wx) + r1[x1 * 4 + c] * wx;
        out[x * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
}

}  // namespace kplat
