// Times the geometric operations and region marking on a 4096 x 4096 image:
// rotation by 45 degrees, resampling by 0.5 and 2, and KOLV_MarkRegion of a
// random 0/1 image.  Peer: bench/opencv_geometry.py (cv2.warpAffine nearest,
// cv2.resize INTER_AREA, cv2.connectedComponents 4-connected).  Goals:
// within 2x of OpenCV, region marking within 3x.
#include <chrono>
#include <cstdio>
#include <functional>

#include "KOLV_Geometry.h"
#include "KOLV_Segmentation.h"
#include "bench_support.h"

namespace {

double Time(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 0, "bench_geometry");
    const int side = 4096;
    KOLV_Image image(KOLV_Point(side, side, 1)), binary(KOLV_Point(side, side, 1));
    unsigned state = 11;
    for (int i = 0; i < side * side; ++i) {
        state = state * 1664525u + 1013904223u;
        image.mData[i] = float(state >> 8) / 16777216.0f;
        binary.mData[i] = float((state >> 20) & 1u);
    }
    std::fflush(stdout);
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    KOLV_Image out;
    const double rotate = Time([&] { KOLV_Rotate(image, 45.0 / 360.0 * 6.283185307, out); });
    const double half = Time([&] { KOLV_Resample(image, 0.5, out); });
    const double twice = Time([&] { KOLV_Resample(image, 2.0, out); });
    KOLV_Image labels(binary);
    const double mark = Time([&] { KOLV_MarkRegion(binary, labels, 1.0f, 1.0f, 0.0f); });
    std::fprintf(stderr,
                 "4096 x 4096: rotate 45 %.3f s, resample 0.5 %.3f s, resample 2 %.3f s, "
                 "mark regions of random 0/1 %.3f s\n",
                 rotate, half, twice, mark);
    return 0;
}
