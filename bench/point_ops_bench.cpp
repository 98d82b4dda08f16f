// Times the point and range operations on a whole scene: a 4096 x 4096
// single-plane float image of uniform values in [0, 1) (pass another size as
// the first argument).  Prints one line per operation on stderr, its best
// wall time in milliseconds over three runs; the operations' own lines go to
// stdout (send them to /dev/null).  The colour table of the quantisation is
// written in a directory of the bench's own in $TMPDIR (or the system's
// temporary directory), removed at the end.
//
// Usage: bench_point_ops [size]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "KOLV_ColorTable.h"
#include "KOLV_Histogram.h"
#include "KOLV_Image.h"
#include "KOLV_PointOps.h"
#include "bench_support.h"

namespace {

double Millis(const std::function<void()>& run) {
    double best = 0.0;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        if (i == 0 || ms < best) best = ms;
    }
    return best;
}

void Report(const char* name, double ms) { std::fprintf(stderr, "%-22s %10.1f ms\n", name, ms); }

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "bench_point_ops [size]";
    bench::AtMost(argc, argv, 1, usage);
    const int n = argc > 1 ? int(bench::Whole(argv[1], 1, 46340, usage)) : 4096;
    bench::WorkDir work("bench_point_ops", nullptr);
    KOLV_Image image(KOLV_Point(n, n, 1));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    const size_t count = size_t(n) * n;
    for (size_t i = 0; i < count; ++i) image.mData[i] = value(rng);
    KOLV_Image second(image);
    for (size_t i = 0; i < count; ++i) second.mData[i] = value(rng);
    KOLV_Image out(image);

    const std::string table = work.Path("colors.txt");
    if (!KOLV_WriteColorTableFile(table.c_str(), 0.0f, 1.0f))
        bench::Fail("cannot write the colour table %s", table.c_str());

    std::fprintf(stderr, "image %d x %d x 1 float\n", n, n);
    Report("make region", Millis([&] { KOLV_MakeRegion(image, 0.25f, 0.75f, out); }));
    Report("scale", Millis([&] { KOLV_Scale(image, 2.5f, out); }));
    Report("inverse", Millis([&] { KOLV_Inverse(image, out); }));
    Report("add", Millis([&] { KOLV_Arithmetic(image, second, 'a', out); }));
    Report("divide", Millis([&] { KOLV_Arithmetic(image, second, 'd', out); }));
    Report("image diff", Millis([&] { KOLV_ImageDiff(image, second, 0.1f, out); }));
    Report("quantize 8", Millis([&] { KOLV_Quantize(image, out, 0.0f, 1.0f, 8, false); }));
    Report("quantize table", Millis([&] {
               if (!KOLV_QuantizeMap(image, out, table.c_str()))
                   bench::Fail("cannot quantise through %s", table.c_str());
           }));
    Report("stats", Millis([&] { KOLV_ImageStats(image); }));
    Report("normalize", Millis([&] { KOLV_ImageNormalize(image, out); }));
    Report("equalize 256", Millis([&] {
               const KOLV_Histogram histogram(image, 0.0f, 1.0f, 256);
               histogram.Equalize(image, out);
           }));
    Report("compare", Millis([&] { KOLV_CompareImages(image, image, 0.01f); }));
    Report("window xfrm", Millis([&] { KOLV_WindowXfrm(image, out); }));
    Report("rel level 10", Millis([&] { KOLV_RelLevel(image, out, 0.2f, 10, false); }));
    Report("rel level sdev 5", Millis([&] { KOLV_RelLevelSdev(image, out, 5); }));
    return 0;
}
