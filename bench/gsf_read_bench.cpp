// Reads a generated MODIS 250 m-like swath (38 scaled 16-bit channels, about
// 200 MB) line by line with decoding, and compares the time with that of
// `cat file > /dev/null` with the file in the page cache.  The reader (open,
// read and decode) should reach at least half the speed of cat.
//
// Usage: bench_gsf_read [directory for the file, default $TMPDIR or /tmp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GSFInternal.h"
#include "bench_gsf.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// `cat file > /dev/null`, started directly (no shell), timed from start to
// end as a user would time it.
double Cat(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    bench::RunOrFail({{"cat", path}});
    return Seconds(start);
}

void Open(_GSFType* gsf, const std::string& path) {
    if (OpenReadOnlyFile(gsf, path.c_str(), 0, 0) != 0) bench::Fail("cannot open %s", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_gsf_read [directory]");
    bench::WorkDir work("bench_gsf_read", argc > 1 ? argv[1] : nullptr);
    std::string path = work.Path("swath.gsf");
    kolv_test::GsfFixture f = kolv_test::GsfSwathFixture(490);
    bench::WriteGsf(path, f);

    Cat(path);  // into the page cache
    double copy = Cat(path);

    static _GSFType gsf;
    // The first open of a process also looks for the ancillary grids; that
    // once-per-process cost is not reading.
    Open(&gsf, path);
    ReleaseReadHandle(&gsf);

    double read = 1e300, raw = 1e300, sum = 0.0;
    int lines = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        Open(&gsf, path);
        sum = 0.0;
        lines = 0;
        while (ReadLine(&gsf, 1) > 0) {
            sum += gsf.Channels[lines % 38].Data[lines % f.pixelsPerLine];
            ++lines;
        }
        read = std::min(read, Seconds(start));
        ReleaseReadHandle(&gsf);
        if (lines != f.lines)
            bench::Fail("%d lines of %d read from %s", lines, f.lines, path.c_str());
        // The same without decoding, to tell reading from decoding.
        start = std::chrono::steady_clock::now();
        Open(&gsf, path);
        while (ReadLine(&gsf, 0) > 0) {
        }
        raw = std::min(raw, Seconds(start));
        ReleaseReadHandle(&gsf);
    }

    long bytes = kolv_test::GsfHeaderSize(f) + static_cast<long>(lines) * kolv_test::GsfLineSize(f);
    printf("%d lines, %.1f MB (check %.3f)\n", lines, bytes / 1e6, sum);
    printf(
        "cat %.3f s, read without decoding %.3f s, read and decode %.3f s: %.2f of the "
        "speed of cat (needed: 0.50)\n",
        copy, raw, read, copy / read);
    return copy / read >= 0.5 ? 0 : 1;
}
