// Times reading and writing a 4096 x 4096 binary image file against a plain
// fread of the same bytes, so the image reader's overhead stays visible.
// The file is written in a directory of the bench's own in $TMPDIR (or the
// system's temporary directory), removed at the end.
//
// Usage: bench_image_io
#include "KOLV_Image.h"
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

const int kSide = 4096;
const int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Best of kRounds runs of `op`, in seconds; false from `op` aborts.
template <class Op>
bool Best(Op op, double* best) {
    *best = 1e300;
    for (int i = 0; i < kRounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!op()) return false;
        double t = Seconds(start);
        if (t < *best) *best = t;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 0, "bench_image_io");
    bench::WorkDir work("bench_image_io", nullptr);
    std::string path = work.Path("image.bin");

    KOLV_Image image(KOLV_Point(kSide, kSide, 1));
    for (int i = 0; i < kSide * kSide; ++i) image.mData[i] = float(i % 65521) * 0.25f;
    const double megabytes = double(kSide) * kSide * sizeof(float) / (1024.0 * 1024.0);

    double writeTime = 0, readTime = 0, freadTime = 0;
    bool ok = Best([&] { return image.WriteBinFile(path.c_str(), true); }, &writeTime);
    if (!ok) bench::Fail("cannot write %s", path.c_str());

    ok = ok && Best(
                   [&] {
                       KOLV_Image in;
                       return in.ReadBinFile(path.c_str()) && in.mSize.mX == kSide;
                   },
                   &readTime);

    ok = ok && Best(
                   [&] {
                       FILE* f = std::fopen(path.c_str(), "rb");
                       if (!f) return false;
                       std::fseek(f, 0, SEEK_END);
                       const long bytes = std::ftell(f);
                       std::fseek(f, 0, SEEK_SET);
                       char* buffer = new char[bytes];
                       const bool got = std::fread(buffer, 1, size_t(bytes), f) == size_t(bytes);
                       std::fclose(f);
                       delete[] buffer;
                       return got;
                   },
                   &freadTime);

    if (!ok) bench::Fail("cannot read %s", path.c_str());

    std::printf("image %d x %d floats, %.1f MB, best of %d\n", kSide, kSide, megabytes, kRounds);
    std::printf("WriteBinFile      %8.2f ms  %8.1f MB/s\n", writeTime * 1e3, megabytes / writeTime);
    std::printf("ReadBinFile       %8.2f ms  %8.1f MB/s\n", readTime * 1e3, megabytes / readTime);
    std::printf("fopen+fread       %8.2f ms  %8.1f MB/s\n", freadTime * 1e3, megabytes / freadTime);
    std::printf("read ratio (ReadBinFile / fread) %.2f\n", readTime / freadTime);
    return 0;
}
