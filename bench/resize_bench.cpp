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
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Seconds of one memcpy of the source picture plus one of the destination.
double memcpy_bound(const Case& c) {
  std::vector<uint8_t> src(size_t(c.sw) * c.sh * 4, 1), srcCopy(src.size());
  std::vector<uint8_t> dst(size_t(c.dw) * c.dh * 4, 2), dstCopy(dst.size());
  return kbench::best_seconds({[&] {
                                 std::memcpy(srcCopy.data(), src.data(), src.size());
                                 std::memcpy(dstCopy.data(), dst.data(), dst.size());
                               }},
                              9)[0];
}

// Prints one table: every case resized by the method in the three libraries.
bool bench_method(const Method& m) {
  const Case cases[] = {{1920, 1080, 1280, 720}, {1280, 720, 1920, 1080}, {1920, 1080, 960, 540},
                        {3840, 2160, 960, 540},   {3840, 2160, 640, 360}};
  std::printf("%-30s %10s %10s %10s %8s\n", (std::string("BGRA ") + m.name).c_str(), "ours",
              "swscale", "opencv", "ratio");
  std::printf("%-30s %10s %10s %10s %8s\n", "", "Mpx/s", "Mpx/s", "Mpx/s", "ours/best");
  for (const Case& c : cases) {
    // The antialiased kinds only reduce; the 2:1 and 4:1 cases are theirs
    // alone.
    if (m.reductions ? c.dw > c.sw : c.dw * 2 == c.sw || c.dw * 4 == c.sw) continue;
    std::vector<uint8_t> src = kbench::source_picture(c);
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

    const std::vector<double> t = kbench::best_seconds({
        [&] {
          if (kresize::resize_8u_c4_dispatch(src.data(), c.sw, c.sh, c.sw * 4, sroi, dst.data(),
                                             c.dw * 4, droi, fx, fy, 0, 0, m.ours, work) < 0)
            std::abort();
        },
        [&] { sws_scale(sws, srcPlanes, srcStrides, 0, c.sh, dstPlanes, dstStrides); },
        [&] { cv::resize(srcMat, dstMat, cv::Size(c.dw, c.dh), 0, 0, m.opencv); },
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
      const double bound = memcpy_bound(c);
      std::printf("%-30s %10.1f %10s %10s %8.2f  (ours / bound: %.2f)\n", "  memcpy src + dst",
                  mpx / bound, "", "", bound / ours, ours / bound);
    }
  }
  std::printf("\n");
  return true;
}

}  // namespace

int main() {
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
  for (const Method& m : methods)
    if (!bench_method(m)) return 1;
  return 0;
}
