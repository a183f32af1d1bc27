// Resize speed of BGRA pictures, single thread, in the same run: our linear
// resize against libswscale (bilinear) and OpenCV's resize (linear), and our
// Catmull-Rom cubic against libswscale's bicubic set to the same kernel
// (B = 0, C = 1/2) and OpenCV's cubic (its kernel, a = -0.75, is fixed).
// Lanczos-3 against libswscale's Lanczos and OpenCV's Lanczos (INTER_LANCZOS4:
// 8 taps, more work per pixel than our 6).
// Prints output megapixels per second and ours / best peer (above 1 = faster).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "resize/resize.h"

namespace {

// Calls per round so that one round lasts at least 50 ms.
int calls_per_round(const std::function<void()>& run) {
  using clock = std::chrono::steady_clock;
  run();  // warm up
  for (int calls = 1;; calls *= 2) {
    auto t0 = clock::now();
    for (int i = 0; i < calls; ++i) run();
    if (std::chrono::duration<double>(clock::now() - t0).count() > 0.05) return calls;
  }
}

// Best seconds per call of each contender, with the rounds of all contenders
// interleaved so that they see the same machine load.
std::vector<double> best_seconds(const std::vector<std::function<void()>>& runs) {
  using clock = std::chrono::steady_clock;
  std::vector<int> calls;
  for (const auto& run : runs) calls.push_back(calls_per_round(run));
  std::vector<double> best(runs.size(), 1e30);
  for (int round = 0; round < 9; ++round)
    for (size_t k = 0; k < runs.size(); ++k) {
      auto t0 = clock::now();
      for (int i = 0; i < calls[k]; ++i) runs[k]();
      double t = std::chrono::duration<double>(clock::now() - t0).count() / calls[k];
      best[k] = std::min(best[k], t);
    }
  return best;
}

struct Case {
  int sw, sh, dw, dh;
};

// One kind of resize in the three libraries.
struct Method {
  const char* name;
  uint32_t ours;
  int swsFlags;
  double swsParams[2];
  int opencv;
};

// Prints one table: every case resized by the method in the three libraries.
bool bench_method(const Method& m) {
  const Case cases[] = {{1920, 1080, 1280, 720}, {1280, 720, 1920, 1080}, {3840, 2160, 640, 360}};
  std::printf("%-24s %10s %10s %10s %8s\n", (std::string("BGRA ") + m.name).c_str(), "ours",
              "swscale", "opencv", "ratio");
  std::printf("%-24s %10s %10s %10s %8s\n", "", "Mpx/s", "Mpx/s", "Mpx/s", "ours/best");
  for (const Case& c : cases) {
    std::vector<uint8_t> src(size_t(c.sw) * c.sh * 4);
    std::mt19937 rng(1);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i / 4 % c.sw) * 3 + (rng() & 15));
    std::vector<uint8_t> dst(size_t(c.dw) * c.dh * 4);

    // Ours, as the controller calls it (with the method's kind).
    kresize::ResizeRect sroi{0, 0, c.sw, c.sh}, droi{0, 0, c.dw, c.dh};
    int32_t size = 0;
    if (kresize::resize_buffer_size_dispatch(sroi, droi, 4, m.ours, &size) != 0) return false;
    auto* work = static_cast<uint8_t*>(kresize::aligned_malloc(size));
    const double fx = double(c.dw) / c.sw, fy = double(c.dh) / c.sh;
    SwsContext* sws = sws_getContext(c.sw, c.sh, AV_PIX_FMT_BGRA, c.dw, c.dh, AV_PIX_FMT_BGRA,
                                     m.swsFlags, nullptr, nullptr, m.swsParams);
    if (!work || !sws) return false;
    const uint8_t* srcPlanes[1] = {src.data()};
    uint8_t* dstPlanes[1] = {dst.data()};
    const int srcStrides[1] = {c.sw * 4}, dstStrides[1] = {c.dw * 4};
    cv::Mat srcMat(c.sh, c.sw, CV_8UC4, src.data()), dstMat(c.dh, c.dw, CV_8UC4, dst.data());

    const std::vector<double> t = best_seconds({
        [&] {
          kresize::resize_8u_c4_dispatch(src.data(), c.sw, c.sh, c.sw * 4, sroi, dst.data(),
                                         c.dw * 4, droi, fx, fy, 0, 0, m.ours, work);
        },
        [&] { sws_scale(sws, srcPlanes, srcStrides, 0, c.sh, dstPlanes, dstStrides); },
        [&] { cv::resize(srcMat, dstMat, cv::Size(c.dw, c.dh), 0, 0, m.opencv); },
    });
    kresize::aligned_free(work);
    sws_freeContext(sws);
    const double ours = t[0], swscale = t[1], opencv = t[2];

    const double mpx = double(c.dw) * c.dh / 1e6;
    char name[64];
    std::snprintf(name, sizeof name, "%dx%d -> %dx%d", c.sw, c.sh, c.dw, c.dh);
    std::printf("%-24s %10.1f %10.1f %10.1f %8.2f\n", name, mpx / ours, mpx / swscale,
                mpx / opencv, std::min(swscale, opencv) / ours);
  }
  std::printf("\n");
  return true;
}

}  // namespace

int main() {
  cv::setNumThreads(1);
  const Method methods[] = {
      {"linear", kresize::INTERP_LINEAR, SWS_BILINEAR, {SWS_PARAM_DEFAULT, SWS_PARAM_DEFAULT},
       cv::INTER_LINEAR},
      {"cubic", kresize::INTERP_CUBIC_CATMULL_ROM, SWS_BICUBIC, {0.0, 0.5}, cv::INTER_CUBIC},
      {"Lanczos (OpenCV: 8 taps)", kresize::INTERP_LANCZOS3, SWS_LANCZOS, {SWS_PARAM_DEFAULT, SWS_PARAM_DEFAULT},
       cv::INTER_LANCZOS4},
  };
  for (const Method& m : methods)
    if (!bench_method(m)) return 1;
  return 0;
}
