// Times the window filters on a whole scene: a 4096 x 4096 single-plane float
// image (pass another size as the first argument).  Prints one line per
// operation: its best wall time in milliseconds over three runs, so that a
// busy machine disturbs the figures less.
//
// Usage: bench_image_filters [size]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "KOLV_Image.h"
#include "KOLV_WindowFilters.h"
#include "bench_support.h"

namespace {

// Times each window filter on an n x n single-plane image of uniform noise and prints its best
// wall time of three runs, measured by Millis. main builds the noise image. It also makes a copy
// reduced to whole levels, which is the input for the median filter's "levels" lines and for the
// mode filter. Every call writes over one shared output image. Masks and kernels are square images
// holding a single value, made by Solid.
double Millis(const std::function<void()>& run) {
    double best = 0.0;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        // The first run sets the best time, so no sentinel value is needed.
        if (i == 0 || ms < best) best = ms;
    }
    return best;
}

KOLV_Image Solid(int w, int h, float value) {
    KOLV_Image k(KOLV_Point(w, h, 1));
    k.SetPixels(value);
    return k;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "bench_image_filters [size]";
    bench::AtMost(argc, argv, 1, usage);
    // The limit keeps n * n within a 32-bit int: 46340 squared is 2,147,395,600, while 46341
    // squared would exceed the largest int.
    const int n = argc > 1 ? int(bench::Whole(argv[1], 1, 46340, usage)) : 4096;
    KOLV_Image image(KOLV_Point(n, n, 1));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    const size_t count = size_t(n) * n;
    for (size_t i = 0; i < count; ++i) image.mData[i] = value(rng);
    KOLV_Image bytes(image);
    // Each value v below 1 becomes the whole number below 256 v, so 0.5 gives 128 and the levels
    // run from 0 to 255.
    for (size_t i = 0; i < count; ++i) bytes.mData[i] = float(int(image.mData[i] * 256.0f));
    KOLV_Image out(image);

    std::printf("image %d x %d x 1 float\n", n, n);
    for (int w : {3, 5, 9}) {
        std::printf("median %dx%d float   %10.1f ms\n", w, w,
                    Millis([&] { KOLV_MedianFilter(image, out, w); }));
        std::printf("median %dx%d levels  %10.1f ms\n", w, w,
                    Millis([&] { KOLV_MedianFilter(bytes, out, w); }));
    }
    for (int w : {3, 9}) {
        const KOLV_Image mask = Solid(w, w, 1.0f);
        std::printf("erode %dx%d          %10.1f ms\n", w, w,
                    Millis([&] { KOLV_Erode(image, mask, out); }));
        std::printf("dilate %dx%d         %10.1f ms\n", w, w,
                    Millis([&] { KOLV_Dilate(image, mask, out); }));
    }
    for (int w : {3, 9}) {
        // Each weight is 1 / (w * w), so the weights sum to one; for w = 3 that is nine weights of
        // 1/9.
        const KOLV_Image kernel = Solid(w, w, 1.0f / float(w * w));
        std::printf("spatial %dx%d        %10.1f ms\n", w, w,
                    Millis([&] { KOLV_SpatialFilter(image, kernel, out); }));
    }
    std::printf("mode 3x3 levels      %10.1f ms\n",
                Millis([&] { KOLV_ModeFilter(bytes, out, 3); }));
    std::printf("energy 5x5           %10.1f ms\n",
                Millis([&] { KOLV_Energy(image, out, 5, false); }));
    std::printf("boundary             %10.1f ms\n", Millis([&] { KOLV_Boundary(image, out); }));
    return 0;
}
