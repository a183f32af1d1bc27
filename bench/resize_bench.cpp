// Resize speed of BGRA pictures, single thread, in the same run: our linear
// resize against libswscale (bilinear) and OpenCV's resize (linear), and our
// Catmull-Rom cubic against libswscale's bicubic set to the same kernel
// (B = 0, C = 1/2) and OpenCV's cubic (its kernel, a = -0.75, is fixed).
// Lanczos-3 against libswscale's Lanczos and OpenCV's Lanczos (INTER_LANCZOS4:
// 8 taps, more work per pixel than our 6). Antialiased reductions against
// libswscale's filter of the same kind (it widens its filters on reduction)
// and OpenCV's area filter (its antialiased reduction).
// Prints output megapixels per second and ours / best peer (above 1 = faster);
// the linear 1080p -> 720p case also prints the memory-traffic bound: one
// memcpy of the source plus one of the destination.
//
// The linear kind is also measured cold, as the conversion meets it: there the
// source is a slot of the decoder's picture ring and the destination one of
// the encoder's, so each call reads a source and writes a destination that
// are in no cache. Here every call takes the next of a set of sources and
// destinations larger than the last-level cache.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench_timing.h"
#include "resize/resize.h"

namespace {

using kbench::Case;

// One kind of resize in the three libraries.
struct Method {
  const char* name;
  uint32_t ours;
  int swsFlags;
  double swsParams[2];
  int opencv;
  bool reductions;  // only the reducing cases (the antialiased kinds)
};

// The source and destination pictures of a case, `count` of each, taken in
// turn by the calls: one of each is hot, a set larger than the caches cold.
struct Pictures {
  std::vector<std::vector<uint8_t>> src, dst;
  size_t next = 0;
  Pictures(const Case& c, size_t count)
      : src(count, kbench::source_picture(c)), dst(count, std::vector<uint8_t>(size_t(c.dw) * c.dh * 4)) {}
  size_t turn() { return next = (next + 1) % src.size(); }
};

// Bytes of the largest cache the processor reports (64 MiB if none).
size_t last_level_cache_bytes() {
  size_t most = size_t(64) << 20;
  for (int i = 0; i < 8; ++i) {
    std::ifstream f("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/size");
    size_t kib = 0;
    if (f >> kib) most = std::max(most, kib << 10);
  }
  return most;
}

// Seconds of one memcpy of the source picture plus one of the destination,
// each into the picture half a turn away (a copy of it when there is one).
double memcpy_bound(Pictures& p) {
  const size_t n = p.src.size();
  std::vector<uint8_t> srcCopy, dstCopy;
  if (n == 1) srcCopy = p.src[0], dstCopy = p.dst[0];
  auto copy = [n](std::vector<std::vector<uint8_t>>& set, std::vector<uint8_t>& spare, size_t k) {
    std::memcpy(n == 1 ? spare.data() : set[(k + n / 2) % n].data(), set[k].data(), set[k].size());
  };
  return kbench::best_seconds({[&] {
                                 const size_t k = p.turn();
                                 copy(p.src, srcCopy, k);
                                 copy(p.dst, dstCopy, k);
                               }},
                              9)[0];
}

// Sources and destinations of a case that together fill 1.5 times the
// last-level cache, at least as many as the conversion's rings hold.
size_t cold_slots(const Case& c) {
  static const size_t cache = last_level_cache_bytes();
  return std::max<size_t>(8, cache * 3 / 2 / (size_t(c.sw) * c.sh * 4 + size_t(c.dw) * c.dh * 4));
}

// Prints one table: every case resized by the method in the three libraries,
// hot (one source and destination) or cold (each call the next of
// cold_slots).
bool bench_method(const Method& m, bool cold) {
  const Case cases[] = {{1920, 1080, 1280, 720}, {1280, 720, 1920, 1080}, {1920, 1080, 960, 540},
                        {3840, 2160, 960, 540},   {3840, 2160, 640, 360}};
  std::printf("%-30s %10s %10s %10s %8s\n", (std::string("BGRA ") + m.name + (cold ? ", cold" : "")).c_str(),
              "ours", "swscale", "opencv", "ratio");
  std::printf("%-30s %10s %10s %10s %8s\n", "", "Mpx/s", "Mpx/s", "Mpx/s", "ours/best");
  for (const Case& c : cases) {
    // The antialiased kinds only reduce; the 2:1 and 4:1 cases are theirs
    // alone.
    if (m.reductions ? c.dw > c.sw : c.dw * 2 == c.sw || c.dw * 4 == c.sw) continue;
    Pictures p(c, cold ? cold_slots(c) : 1);

    // Ours, as the controller calls it (with the method's kind).
    kresize::ResizeRect sroi{0, 0, c.sw, c.sh}, droi{0, 0, c.dw, c.dh};
    int32_t size = 0;
    if (kresize::resize_buffer_size_dispatch(sroi, droi, 4, m.ours, &size) != 0) return false;
    auto* work = static_cast<uint8_t*>(kresize::aligned_malloc(size));
    const double fx = double(c.dw) / c.sw, fy = double(c.dh) / c.sh;
    SwsContext* sws = sws_getContext(c.sw, c.sh, AV_PIX_FMT_BGRA, c.dw, c.dh, AV_PIX_FMT_BGRA,
                                     m.swsFlags, nullptr, nullptr, m.swsParams);
    if (!work || !sws) return false;
    const int srcStrides[1] = {c.sw * 4}, dstStrides[1] = {c.dw * 4};

    const std::vector<double> t = kbench::best_seconds({
        [&] {
          const size_t k = p.turn();
          if (kresize::resize_8u_c4_dispatch(p.src[k].data(), c.sw, c.sh, c.sw * 4, sroi,
                                             p.dst[k].data(), c.dw * 4, droi, fx, fy, 0, 0,
                                             m.ours, work) < 0)
            std::abort();
        },
        [&] {
          const size_t k = p.turn();
          const uint8_t* srcPlanes[1] = {p.src[k].data()};
          uint8_t* dstPlanes[1] = {p.dst[k].data()};
          sws_scale(sws, srcPlanes, srcStrides, 0, c.sh, dstPlanes, dstStrides);
        },
        [&] {
          const size_t k = p.turn();
          cv::Mat srcMat(c.sh, c.sw, CV_8UC4, p.src[k].data());
          cv::Mat dstMat(c.dh, c.dw, CV_8UC4, p.dst[k].data());
          cv::resize(srcMat, dstMat, cv::Size(c.dw, c.dh), 0, 0, m.opencv);
        },
    }, 9);
    kresize::aligned_free(work);
    sws_freeContext(sws);
    const double ours = t[0], swscale = t[1], opencv = t[2];

    const double mpx = double(c.dw) * c.dh / 1e6;
    char name[64];
    std::snprintf(name, sizeof name, "%dx%d -> %dx%d", c.sw, c.sh, c.dw, c.dh);
    std::printf("%-30s %10.1f %10.1f %10.1f %8.2f\n", name, mpx / ours, mpx / swscale,
                mpx / opencv, std::min(swscale, opencv) / ours);
    if (m.ours == kresize::INTERP_LINEAR && c.sw == 1920 && c.dw == 1280) {
      const double bound = memcpy_bound(p);
      std::printf("%-30s %10.1f %10s %10s %8.2f  (ours / bound: %.2f)\n", "  memcpy src + dst",
                  mpx / bound, "", "", bound / ours, ours / bound);
    }
  }
  std::printf("\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  const double deflt[2] = {SWS_PARAM_DEFAULT, SWS_PARAM_DEFAULT};
  const Method methods[] = {
      {"linear", kresize::INTERP_LINEAR, SWS_BILINEAR, {deflt[0], deflt[1]}, cv::INTER_LINEAR,
       false},
      {"cubic", kresize::INTERP_CUBIC_CATMULL_ROM, SWS_BICUBIC, {0.0, 0.5}, cv::INTER_CUBIC, false},
      {"Lanczos (OpenCV: 8 taps)", kresize::INTERP_LANCZOS3, SWS_LANCZOS, {deflt[0], deflt[1]},
       cv::INTER_LANCZOS4, false},
      {"antialiased linear", kresize::INTERP_LINEAR | kresize::RESIZE_ANTIALIAS, SWS_BILINEAR,
       {deflt[0], deflt[1]}, cv::INTER_AREA, true},
      {"antialiased cubic", kresize::INTERP_CUBIC_CATMULL_ROM | kresize::RESIZE_ANTIALIAS,
       SWS_BICUBIC, {0.0, 0.5}, cv::INTER_AREA, true},
      {"antialiased Lanczos", kresize::INTERP_LANCZOS3 | kresize::RESIZE_ANTIALIAS, SWS_LANCZOS,
       {deflt[0], deflt[1]}, cv::INTER_AREA, true},
  };
  // An argument names the one kind to measure (e.g. linear).
  const std::string only = argc > 1 ? argv[1] : "";
  for (const Method& m : methods)
    if ((only.empty() || only == m.name) && !bench_method(m, false)) return 1;
  if ((only.empty() || only == methods[0].name) && !bench_method(methods[0], true)) return 1;
  return 0;
}
