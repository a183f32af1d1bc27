// Still-picture decoding and the stretched draw.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "test_support.h"
#include "ui/still_picture.h"

using namespace kplat;

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
Rgb quadrant(int x, int y, int size) {
  bool right = x >= size / 2, bottom = y >= size / 2;
  if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
  return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

void put16(std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }

// A BMP of the quadrants written by hand: 24-bit or 32-bit (opaque) pixels,
// stored bottom row first, or top row first with a negative height.
void write_bmp(const std::string& path, int size, int bits = 24, bool top_down = false) {
  std::ofstream f(path, std::ios::binary);
  int row = (size * bits / 8 + 3) & ~3;
  f.write("BM", 2);
  put32(f, 54 + row * size);
  put32(f, 0);
  put32(f, 54);
  put32(f, 40);
  put32(f, size);
  put32(f, static_cast<uint32_t>(top_down ? -size : size));
  put16(f, 1);
  put16(f, static_cast<uint16_t>(bits));
  for (int i = 0; i < 6; ++i) put32(f, 0);
  for (int n = 0; n < size; ++n) {
    const int y = top_down ? n : size - 1 - n;
    std::string bytes;
    for (int x = 0; x < size; ++x) {
      Rgb c = quadrant(x, y, size);
      bytes += static_cast<char>(c.b);
      bytes += static_cast<char>(c.g);
      bytes += static_cast<char>(c.r);
      if (bits == 32) bytes += static_cast<char>(255);
    }
    bytes.resize(row, '\0');
    f.write(bytes.data(), row);
  }
}

// A 24-bit BMP's headers declaring width x height, without pixels.
std::string bmp_header(int32_t width, int32_t height, uint16_t bits) {
  std::string bytes = "BM";
  auto put = [&bytes](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const uint32_t row = (static_cast<uint32_t>(width) * bits / 8 + 3) & ~3u;
  put(54 + row * static_cast<uint32_t>(height), 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<uint32_t>(width), 4);
  put(static_cast<uint32_t>(height), 4);
  put(1, 2);
  put(bits, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  return bytes;
}

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG of 8-bit RGB declaring width x height, with one small IDAT chunk of
// zlib data that holds no pixels.
std::string png_header(uint32_t width, uint32_t height) {
  auto big = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&big](const std::string& type, const std::string& data) {
    return big(static_cast<uint32_t>(data.size())) + type + data + big(crc32_of(type + data));
  };
  std::string ihdr = big(width) + big(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

struct ChildDecode {
  bool exited = false;
  StillPictureLoad load = StillPictureLoad::kUnreadable;
  int width = 0, height = 0;
  long grown_kb = 0;  // growth of the child's peak resident memory
};

// Decodes `path` in a forked child (bounded by a deadline) and reports how
// it ended.
ChildDecode decode_in_child(const std::string& path) {
  ChildDecode result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    StillPicture picture;
    const int32_t report[4] = {static_cast<int32_t>(decode_still_picture(path, &picture)), picture.width,
                               picture.height, 0};
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const int64_t grown = after.ru_maxrss - before.ru_maxrss;
    const bool sent = write(pipe_fds[1], report, sizeof report) == sizeof report &&
                      write(pipe_fds[1], &grown, sizeof grown) == sizeof grown;
    _exit(sent ? 0 : 1);
  }
  close(pipe_fds[1]);
  int status = 0;
  const bool ended = child > 0 && kestrova_test::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; },
                                                            std::chrono::seconds(120));
  if (child > 0 && !ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  int32_t report[4] = {};
  int64_t grown = 0;
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      read(pipe_fds[0], report, sizeof report) == sizeof report && read(pipe_fds[0], &grown, sizeof grown) == sizeof grown) {
    result.exited = true;
    result.load = static_cast<StillPictureLoad>(report[0]);
    result.width = report[1];
    result.height = report[2];
    result.grown_kb = static_cast<long>(grown);
  }
  close(pipe_fds[0]);
  return result;
}

bool convert(const std::string& from, const std::string& to) {
  std::string command = "ffmpeg -nostdin -v error -y -i '" + from + "' '" + to + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace

class StillPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(still_picture_startup()); }
  kestrova_test::TempDir dir_;
};

TEST_F(StillPictureTest, DecodesGeneratedFilesOfEachKind) {
  constexpr int kSize = 16;
  std::string bmp = dir_.file("source.bmp");
  write_bmp(bmp, kSize);
  // The BMPs top row first are as the library writes its thumbnails and
  // snapshots; the others are converted from source.bmp.
  write_bmp(dir_.file("top_down.bmp"), kSize, 24, true);
  write_bmp(dir_.file("top_down32.bmp"), kSize, 32, true);
  struct Case {
    std::string name;
    int tolerance;
  } cases[] = {{"source.bmp", 0},     {"top_down.bmp", 0}, {"top_down32.bmp", 0},
               {"p.png", 0},          {"p.jpg", 40},       {"p.gif", 40}};
  for (const auto& c : cases) {
    std::string path = dir_.file(c.name);
    if (!std::ifstream(path)) {
      ASSERT_TRUE(convert(bmp, path)) << c.name;
    }
    EXPECT_TRUE(is_still_picture_file(path)) << c.name;
    StillPicture picture;
    ASSERT_EQ(decode_still_picture(path, &picture), StillPictureLoad::kDecoded) << c.name;
    ASSERT_EQ(picture.width, kSize) << c.name;
    ASSERT_EQ(picture.height, kSize) << c.name;
    // Sample away from the quadrant borders, where lossy formats blur.
    for (auto [x, y] : {std::pair{3, 3}, {12, 3}, {3, 12}, {12, 12}}) {
      Rgb want = quadrant(x, y, kSize);
      const uint8_t* px = &picture.bgra[(y * kSize + x) * 4];
      EXPECT_NEAR(px[0], want.b, c.tolerance) << c.name << " at " << x << "," << y;
      EXPECT_NEAR(px[1], want.g, c.tolerance) << c.name << " at " << x << "," << y;
      EXPECT_NEAR(px[2], want.r, c.tolerance) << c.name << " at " << x << "," << y;
      EXPECT_EQ(px[3], 255) << c.name;
    }
  }
}

TEST_F(StillPictureTest, MissingOrBrokenFilesFail) {
  StillPicture picture;
  EXPECT_EQ(decode_still_picture(dir_.file("absent.png"), &picture), StillPictureLoad::kUnreadable);
  std::ofstream(dir_.file("broken.png")) << "not a picture at all";
  EXPECT_EQ(decode_still_picture(dir_.file("broken.png"), &picture), StillPictureLoad::kNotSupported);
  // Nothing at the path, a file of other bytes, a folder: no picture file.
  for (const char* name : {"absent.png", "broken.png", "."}) EXPECT_FALSE(is_still_picture_file(dir_.file(name))) << name;
  std::string bmp = dir_.file("cut.bmp");
  write_bmp(bmp, 16);
  std::string whole = kestrova_test::read_file(bmp);
  std::ofstream(dir_.file("cut.png"), std::ios::binary) << whole.substr(0, 30);
  EXPECT_EQ(decode_still_picture(dir_.file("cut.png"), &picture), StillPictureLoad::kUnreadable);
}

// Hostile pictures: decoded in a child process, which must end by itself
// with the expected refusal, without a crash and without the memory that
// the declared size would take.
TEST_F(StillPictureTest, HostileFilesAreRefusedBeforeTheyAreDecoded) {
  // A 64x64 PPM with 16-bit samples (maxval 65535), and its 8-bit form.
  auto ppm = [](int maxval) {
    std::string bytes = "P6\n64 64\n" + std::to_string(maxval) + "\n";
    bytes.append(64 * 64 * 3 * (maxval > 255 ? 2 : 1), '\x40');
    return bytes;
  };
  // A BMP header of 27 bytes' worth declaring 96 x 3801184 pixels.
  std::string huge_bmp = bmp_header(96, 3801184, 24);
  huge_bmp.append(27000, '\x10');
  // A PNG whose header declares 16000 x 16000 pixels.
  const std::string huge_png = png_header(16000, 16000);
  struct Case {
    const char* name;
    std::string bytes;
    StillPictureLoad load;
    int width, height;  // the size reported with a refusal for size
  } cases[] = {
      {"sixteen.ppm", ppm(65535), StillPictureLoad::kNotSupported, 0, 0},
      {"eight.ppm", ppm(255), StillPictureLoad::kNotSupported, 0, 0},
      {"huge.bmp", huge_bmp, StillPictureLoad::kTooLarge, 96, 3801184},
      {"huge.png", huge_png, StillPictureLoad::kTooLarge, 16000, 16000},
      {"wide.bmp", bmp_header(STILL_PICTURE_MAX_SIDE + 1, 1, 24), StillPictureLoad::kTooLarge,
       STILL_PICTURE_MAX_SIDE + 1, 1},
      // Top row first: the height's size without its sign.
      {"tall_top_down.bmp", bmp_header(1, -(STILL_PICTURE_MAX_SIDE + 1), 24), StillPictureLoad::kTooLarge, 1,
       STILL_PICTURE_MAX_SIDE + 1},
      {"top_down_int_min.bmp", bmp_header(1, INT32_MIN, 24), StillPictureLoad::kUnreadable, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(c.name);
    std::ofstream(path, std::ios::binary) << c.bytes;
    const ChildDecode child = decode_in_child(path);
    ASSERT_TRUE(child.exited) << "the decode crashed or did not end";
    EXPECT_EQ(child.load, c.load);
    if (c.load == StillPictureLoad::kTooLarge) {
      EXPECT_EQ(child.width, c.width);
      EXPECT_EQ(child.height, c.height);
    }
    // Far below what the declared size takes (96 x 3801184 pixels are 1.4 GB).
    EXPECT_LT(child.grown_kb, 64 * 1024) << "kB grown";
  }
}

// A FIFO or a device put where a picture was is refused at once, never
// waited on or read.
TEST_F(StillPictureTest, AFifoOrDeviceInPlaceOfAPictureIsNotWaitedOn) {
  const std::string fifo = dir_.file("p1.png"), device = dir_.file("p2.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  for (const std::string& path : {fifo, device}) {
    SCOPED_TRACE(path);
    StillPicture picture;
    const StillPictureLoad load = kestrova_test::bounded_call(
        [&] { return decode_still_picture(path, &picture); }, std::chrono::seconds(60), "a decode of a FIFO");
    EXPECT_EQ(load, StillPictureLoad::kUnreadable);
  }
}

TEST(StillPicture, StartupIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { ok += still_picture_startup() ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
}

TEST(StillPicture, DrawStretchesBilinearOverWholeOutput) {
  StillPicture picture;
  picture.width = 2;
  picture.height = 2;
  // Blue channel 0, 200 / 100, 40; alpha 255 except the last pixel.
  picture.bgra = {0, 1, 2, 255, 200, 1, 2, 255, 100, 1, 2, 255, 40, 1, 2, 128};
  constexpr int kW = 4, kH = 4, kStride = kW * 4 + 8;
  std::vector<uint8_t> out(kStride * kH, 0xEE);
  draw_still_picture(picture, out.data(), kW, kH, kStride);
  auto blue = [&](int x, int y) { return out[y * kStride + x * 4]; };
  EXPECT_EQ(blue(0, 0), 0);
  EXPECT_EQ(blue(3, 0), 200);
  EXPECT_EQ(blue(0, 3), 100);
  EXPECT_EQ(blue(3, 3), 40);
  EXPECT_EQ(blue(1, 0), 50);   // a quarter of the way from 0 to 200
  EXPECT_EQ(blue(1, 1), 59);   // 0.75 * (0.75*0 + 0.25*200) + 0.25 * (0.75*100 + 0.25*40)
  EXPECT_EQ(out[3 * kStride + 3 * 4 + 3], 128) << "the picture's alpha is kept";
  EXPECT_EQ(out[kW * 4], 0xEE) << "row padding is not written";
  // A picture drawn onto a smaller output.
  std::vector<uint8_t> one(4, 0);
  draw_still_picture(picture, one.data(), 1, 1, 4);
  EXPECT_EQ(one[0], 85);  // the average of 0, 200, 100 and 40
}
