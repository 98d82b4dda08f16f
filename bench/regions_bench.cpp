// Times region outlines, hulls and moments on scene-sized images: 4096 x 4096
// with 10,000 discs and rings of distinct values in [0, 0.1] on 1.0
// (outlines, then hulls), 2048 x 2048 concentric rings (the hole search's
// worst case), and moments of 1,000 regions of a 256 x 256 x 100 label
// image at orders 4 4 4, with the per-axis power tables and with pow() for
// every power.  With a directory, the images are left there as raw float32
// files for the peer script (bench/opencv_regions.py); all else is written
// in a directory of the bench's own (in the one given, else in $TMPDIR or
// the system's temporary directory), removed at the end.  Progress lines go
// to /dev/null.
//
// Usage: bench_regions [directory]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KOLV_RegionMoments.h"
#include "KOLV_Regions.h"
#include "bench_support.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

KOLV_Image Discs(int side, int count) {
    KOLV_Image image(KOLV_Point(side, side, 1));
    image.SetPixels(1.0f);
    uint32_t state = 12345;
    for (int k = 0; k < count; ++k) {
        const int cx = int(Next(state) % uint32_t(side)), cy = int(Next(state) % uint32_t(side));
        const int r = 3 + int(Next(state) % 12u);
        const bool ring = k % 2 == 1;
        const float value = 0.1f * float(k) / float(count);
        for (int y = std::max(0, cy - r); y <= std::min(side - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(side - 1, cx + r); ++x) {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 <= r * r && (!ring || d2 >= (r - 2) * (r - 2)))
                    image.mData[x + y * side] = value;
            }
    }
    return image;
}

KOLV_Image Rings(int side) {
    KOLV_Image image(KOLV_Point(side, side, 1));
    const int c = side / 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int ring = std::max(std::abs(x - c), std::abs(y - c)) / 4;
            image.mData[x + y * side] = (ring % 2) ? 1.0f : 0.05f;
        }
    return image;
}

void Save(const KOLV_Image& image, const std::string& path) {
    const size_t n = size_t(image.mSize.mX) * image.mSize.mY * image.mSize.mZ;
    bench::WriteBytes(path, image.mData, sizeof(float) * n);
}

template <class Regions>
double Outline(const KOLV_Image& image, const std::string& out) {
    Regions regions(0.0f, 0.1f, 0.0001f, false, 100, 1, 1);
    auto start = std::chrono::steady_clock::now();
    const bool done = regions.ProcessCollection(image, out.c_str());
    const double seconds = Seconds(start);
    if (!done) bench::Fail("cannot outline the regions into %s", out.c_str());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_regions [directory]");
    bench::WorkDir work("bench_regions", argc > 1 ? argv[1] : nullptr);
    const std::string out = work.Path("kolv_regions_out.txt");
    std::fflush(stdout);
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;

    const KOLV_Image discs = Discs(4096, 10000);
    Save(discs, work.Keep("kolv_regions_discs.f32"));
    const double polygons = Outline<KOLV_Polygon>(discs, out);
    const double hulls = Outline<KOLV_ConvexHull>(discs, out);
    const KOLV_Image rings = Rings(2048);
    Save(rings, work.Keep("kolv_regions_rings.f32"));
    const double ringPolygons = Outline<KOLV_Polygon>(rings, out);

    // 1,000 boxes of labels 0 .. 999 in a 256 x 256 x 100 volume.
    KOLV_Image labels(KOLV_Point(256, 256, 100));
    labels.SetPixels(-1.0f);
    for (int k = 0; k < 1000; ++k) {
        const int bx = (k % 10) * 25, by = ((k / 10) % 10) * 25, bz = (k / 100) * 10;
        for (int z = bz; z < bz + 9; ++z)
            for (int y = by; y < by + 24; ++y)
                for (int x = bx; x < bx + 24; ++x) labels.mData[x + 256 * (y + 256 * z)] = float(k);
    }
    Save(labels, work.Keep("kolv_regions_labels.f32"));
    KOLV_Image values(labels);
    for (size_t i = 0; i < size_t(256) * 256 * 100; ++i)
        values.mData[i] = float((i * 2654435761u) % 1000u) / 1000.0f;
    const std::string momentsPath = work.Path("kolv_regions_m.arff");
    auto start = std::chrono::steady_clock::now();
    const bool measured = KOLV_Moments(values, labels, KOLV_Point(4, 4, 4), momentsPath.c_str());
    const double moments = Seconds(start);
    if (!measured) bench::Fail("cannot write the moments into %s", momentsPath.c_str());
    // The same regions with pow() for every power.
    std::vector<int> region;
    KOLV_RegionMomentTables tables;
    start = std::chrono::steady_clock::now();
    for (int k = 0; k < 1000; ++k) {
        region.clear();
        const int bx = (k % 10) * 25, by = ((k / 10) % 10) * 25, bz = (k / 100) * 10;
        for (int z = bz; z < bz + 9; ++z)
            for (int y = by; y < by + 24; ++y)
                for (int x = bx; x < bx + 24; ++x) region.push_back(x + 256 * (y + 256 * z));
        KOLV_ComputeRegionMoments(values, region, KOLV_Point(4, 4, 4), tables, true);
    }
    const double literal = Seconds(start);

    std::fprintf(stderr, "4096 x 4096, 10000 discs and rings: polygons %.3f s, hulls %.3f s\n",
                 polygons, hulls);
    std::fprintf(stderr, "2048 x 2048 concentric rings: polygons %.3f s\n", ringPolygons);
    std::fprintf(stderr,
                 "moments of 1000 regions, 256 x 256 x 100, orders 4 4 4: %.3f s "
                 "(pow for every power: %.3f s, %.1fx)\n",
                 moments, literal, literal / moments);
    if (work.Keeps())
        std::fprintf(stderr, "raw images for the peer: %s/kolv_regions_{discs,rings,labels}.f32\n",
                     argv[1]);
    work.Done();
    return 0;
}
