// Speed and accuracy of velto's fast colour conversion (BGRA to 4:2:0 YUV at
// the same size) against libswscale's bilinear conversion set up with the
// same matrix and limited range, single thread, in the same run, for both
// matrices the encoder uses. Prints milliseconds per picture, the ratio
// swscale / fast (above 1 = the fast path is faster) and the largest
// difference of any Y, U or V sample between the two.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench_timing.h"
#include "bgra_to_yuv420.h"

namespace {

using velto::YuvMatrix;

struct Planes {
  std::vector<uint8_t> y, u, v;
  uint8_t* data[3];
  int steps[3];
  Planes(int w, int h) : y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4) {
    data[0] = y.data(), data[1] = u.data(), data[2] = v.data();
    steps[0] = w, steps[1] = w / 2, steps[2] = w / 2;
  }
};

int largest_difference(const Planes& a, const Planes& b) {
  int d = 0;
  for (auto [p, q] : {std::pair{&a.y, &b.y}, std::pair{&a.u, &b.u}, std::pair{&a.v, &b.v}})
    for (size_t i = 0; i < p->size(); ++i) d = std::max(d, std::abs((*p)[i] - (*q)[i]));
  return d;
}

}  // namespace

int main() {
  const kbench::Case cases[] = {{640, 480, 640, 480}, {1280, 720, 1280, 720}, {1920, 1080, 1920, 1080}};
  std::printf("%-10s %-7s %10s %10s %8s %8s\n", "size", "matrix", "fast ms", "swscale ms", "ratio", "max diff");
  for (const kbench::Case& c : cases) {
    const std::vector<uint8_t> src = kbench::source_picture(c);
    for (YuvMatrix matrix : {YuvMatrix::bt601, YuvMatrix::bt709}) {
      SwsContext* sws = sws_getContext(c.sw, c.sh, AV_PIX_FMT_BGRA, c.sw, c.sh, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                       nullptr, nullptr, nullptr);
      if (!sws) return 1;
      sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                               sws_getCoefficients(matrix == YuvMatrix::bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601), 0, 0,
                               1 << 16, 1 << 16);
      Planes fast(c.sw, c.sh), peer(c.sw, c.sh);
      const uint8_t* sws_src[4] = {src.data(), nullptr, nullptr, nullptr};
      const int sws_step[4] = {c.sw * 4, 0, 0, 0};
      const auto best = kbench::best_seconds(
          {[&] { velto::bgra_to_yuv420(src.data(), c.sw, c.sh, fast.data, fast.steps, matrix); },
           [&] { sws_scale(sws, sws_src, sws_step, 0, c.sh, peer.data, peer.steps); }},
          7);
      std::printf("%4dx%-5d %-7s %10.3f %10.3f %8.2f %8d\n", c.sw, c.sh,
                  matrix == YuvMatrix::bt709 ? "BT.709" : "BT.601", best[0] * 1e3, best[1] * 1e3, best[1] / best[0],
                  largest_difference(fast, peer));
      sws_freeContext(sws);
    }
  }
  return 0;
}
