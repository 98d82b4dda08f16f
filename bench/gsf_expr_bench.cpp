// Evaluates three expressions of the feature language on 10,000,000 pixel
// records each, as the feature and mask programs do (compiled once, one
// evaluation per pixel), and prints the time per pixel and per list element.
// bench/numpy_expr.py times the same formulas on whole float32 arrays.
//
// Usage: bench_gsf_expr [pixels, default 10000000]
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GSFFeature.h"
#include "bench_support.h"

namespace {

const char* const kTexts[] = {
    "(ch2-ch1)/(ch2+ch1)",
    "(ch2-ch1)/(ch2+ch1) > 0.3 && lat > 60 && ch5 < 250",
    "sqrt(pow(ch1,2)+pow(ch2,2)) + saferatio(ch3,ch4)*0.5 - ch5/100 + lat*0.01",
};

// Pixels cycle through a block of distinct values that stays in the cache,
// so the figure is the evaluator's, not the memory's.
const int kBlock = 1 << 16;
const int kChannels = 5;

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "bench_gsf_expr [pixels]";
    bench::AtMost(argc, argv, 1, usage);
    const long pixels = argc > 1 ? bench::Whole(argv[1], 1, LONG_MAX, usage) : 10000000L;
    std::vector<float> channels(static_cast<size_t>(kBlock) * kChannels);
    std::vector<float> latitudes(kBlock);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xffff) / 65536.0f;
    };
    for (float& v : channels) v = 1.0f + 300.0f * next();
    for (float& v : latitudes) v = -90.0f + 180.0f * next();

    printf("%-76s %8s %10s %12s\n", "expression", "elements", "ns/pixel", "ns/element");
    for (const char* text : kTexts) {
        GSFStackStruct e = {};
        if (GSFParseExpression(text, &e, 1, nullptr) != 0) {
            fprintf(stderr, "cannot compile %s\n", text);
            return 1;
        }
        GSFFeaturePixel pixel = {};
        pixel.numChannels = kChannels;
        double best = 1e30, sum = 0.0;
        for (int run = 0; run < 3; ++run) {
            auto start = std::chrono::steady_clock::now();
            double s = 0.0;
            for (long i = 0; i < pixels; ++i) {
                const size_t k = static_cast<size_t>(i & (kBlock - 1));
                pixel.Channels = &channels[k * kChannels];
                pixel.Latitude = latitudes[k];
                s += GSFEvaluateStack(&e, &pixel);
            }
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds < best) best = seconds;
            sum = s;
        }
        const double perPixel = best * 1e9 / static_cast<double>(pixels);
        printf("%-76s %8d %10.2f %12.3f\n", text, e.Count, perPixel, perPixel / e.Count);
        // The sum keeps the evaluations from being optimised away.
        fprintf(stderr, "checksum %.6g\n", sum);
        GSFFreeStackElements(&e);
    }
    return 0;
}
