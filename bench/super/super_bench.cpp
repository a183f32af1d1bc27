// Speed of BGRA reductions by area averaging, single thread: our
// super-sampling resize against libswscale's area filter and OpenCV's area
// resize, in the same run. Prints output megapixels per second and
// ours / best peer (above 1 = faster).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "../bench_timing.h"
#include "resize/resize.h"

using kbench::Case;

int main() {
  // Keeps OpenCV's resize on the calling thread, so its times compare with the other two
  // single-threaded contenders.
  cv::setNumThreads(1);
  // Whole ratios (2, 6) and fractional ones (1.5, 3.2 x 2.7).
  const Case cases[] = {{1920, 1080, 960, 540},
                        {3840, 2160, 640, 360},
                        {1920, 1080, 1280, 720},
                        {1920, 1080, 600, 400}};
  std::printf("%-24s %10s %10s %10s %10s\n", "BGRA reduction", "ours", "swscale", "opencv",
              "ratio");
  std::printf("%-24s %10s %10s %10s %10s\n", "", "Mpx/s", "Mpx/s", "Mpx/s", "ours/best");
  for (const Case& c : cases) {
    std::vector<uint8_t> src = kbench::source_picture(c);
    std::vector<uint8_t> dst(size_t(c.dw) * c.dh * 4);

    kresize::ResizeRect sroi{0, 0, c.sw, c.sh}, droi{0, 0, c.dw, c.dh};
    int32_t size = 0;
    // The work buffer's size depends on both rectangles and the kind, so it is asked for anew for
    // each case.
    if (kresize::resize_buffer_size_dispatch(sroi, droi, 4, kresize::INTERP_SUPER, &size) != 0)
      return 1;
    auto* work = static_cast<uint8_t*>(kresize::aligned_malloc(size));
    // Scale factors are destination over source, below 1 for a reduction: 1280 / 1920 gives about
    // 0.667.
    const double fx = double(c.dw) / c.sw, fy = double(c.dh) / c.sh;
    SwsContext* sws = sws_getContext(c.sw, c.sh, AV_PIX_FMT_BGRA, c.dw, c.dh, AV_PIX_FMT_BGRA,
                                     SWS_AREA, nullptr, nullptr, nullptr);
    if (!work || !sws) return 1;
    const uint8_t* srcPlanes[1] = {src.data()};
    uint8_t* dstPlanes[1] = {dst.data()};
    const int srcStrides[1] = {c.sw * 4}, dstStrides[1] = {c.dw * 4};
    // Both Mats wrap the vectors without copying. The destination already has the size and type
    // that cv::resize needs, so it writes into `dst` and no allocation enters the timing.
    cv::Mat srcMat(c.sh, c.sw, CV_8UC4, src.data()), dstMat(c.dh, c.dw, CV_8UC4, dst.data());

    // All three contenders read the same source and overwrite the same destination. The times come
    // back in the order of the lambdas: ours, swscale, OpenCV.
    const std::vector<double> t = kbench::best_seconds({
        [&] {
          // A failed call ends the run, since one that returned early would be timed as a very
          // fast resize.
          if (kresize::resize_8u_c4_dispatch(src.data(), c.sw, c.sh, c.sw * 4, sroi, dst.data(),
                                             c.dw * 4, droi, fx, fy, 0, 0, kresize::INTERP_SUPER,
                                             work) != 0)
            std::abort();
        },
        [&] { sws_scale(sws, srcPlanes, srcStrides, 0, c.sh, dstPlanes, dstStrides); },
        [&] { cv::resize(srcMat, dstMat, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_AREA); },
    }, 7);
    kresize::aligned_free(work);
    sws_freeContext(sws);

    // Counted on the destination: 960x540 is 0.5184 megapixels, so 1 ms per call prints as 518.4
    // Mpx/s.
    const double mpx = double(c.dw) * c.dh / 1e6;
    char name[64];
    std::snprintf(name, sizeof name, "%dx%d -> %dx%d", c.sw, c.sh, c.dw, c.dh);
    // The faster peer is the one with fewer seconds: peers at 3 and 2 ms against ours at 1 ms give
    // a ratio of 2.00.
    std::printf("%-24s %10.1f %10.1f %10.1f %10.2f\n", name, mpx / t[0], mpx / t[1], mpx / t[2],
                std::min(t[1], t[2]) / t[0]);
  }
  return 0;
}
