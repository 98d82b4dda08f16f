// Writes a MODIS 250 m-like swath (38 scaled 16-bit channels, about 200 MB)
// line by line with histograms on, as the ingest program does, timed against
// `cp` of the written file (best of three each), and merges three generated
// 100 MB files into one composite, timed against `cp` of the same three files.  The write should
// take at most four times as long as its cp, the merge at most twice.
//
// Usage: bench_gsf_write [directory for the files, default $TMPDIR or /tmp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GSF.h"
#include "bench_gsf.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// `cp from to`, started directly (no shell).
void Cp(const std::string& from, const std::string& to) {
    bench::Program cp({"cp", from, to});
    cp.out = "";
    bench::RunOrFail(cp);
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_gsf_write [directory]");
    bench::WorkDir work("bench_gsf_write", argc > 1 ? argv[1] : nullptr);
    std::string stem = work.Path("bench");

    // Writing, best of three, each write followed by its cp (best of three
    // as well); the files are removed between rounds, outside the clocks.
    static _GSFType gsf;
    const int pixels = 5416, lines = 490, navPoints = 136;
    std::string written = stem + "_written.gsf";
    std::string copied = stem + "_written_cp.gsf";
    std::vector<float> lat(navPoints), lon(navPoints);
    // The channel values repeat with (13 x line + slot) mod 1000: made
    // before the clock starts, so that only the writing is timed.
    std::vector<std::vector<float>> patterns(1000, std::vector<float>(pixels));
    for (int k = 0; k < 1000; ++k)
        for (int p = 0; p < pixels; ++p)
            patterns[k][p] = static_cast<float>((p * 7 + k) % 1000) / 1000.0f;
    double write = 1e300, copyWritten = 1e300;
    for (int round = 0; round < 3; ++round) {
        GSFInitNewWriteOnlyFile(&gsf, 7, "Modis data", 2003, 100, 1, pixels, navPoints, 4, 40,
                                705.0f, 250.0f);
        for (int slot = 0; slot < 38; ++slot)
            GSFAddSensorBaseChannel(&gsf, slot, 1.0f, 0.0f, GSF_SCALED_SHORT, 16, "band", "",
                                    0.5f + 0.3f * slot, GSF_UNITS_NONE);
        GSFSetOverwritePromptOff(&gsf);
        auto start = std::chrono::steady_clock::now();
        if (GSFOpenWriteOnlyFile(&gsf, written.c_str()) != 0)
            bench::Fail("cannot open %s for writing", written.c_str());
        for (int line = 0; line < lines; ++line) {
            for (int k = 0; k < navPoints; ++k) {
                lat[k] = 40.0f - 0.01f * k - 0.002f * line;
                lon[k] = -100.0f + 0.02f * k;
            }
            for (int slot = 0; slot < 38; ++slot)
                GSFLoadChannel(&gsf, slot, patterns[(line * 13 + slot) % 1000].data());
            GSFLoadNavigation(&gsf, 13.25 + line / 3600.0, lat.data(), lon.data());
            GSFWriteLine(&gsf);
            if (line % 50 == 49) GSFUpdateAllHistograms(&gsf);
        }
        if (GSFFinishWritingFile(&gsf) != 0)
            bench::Fail("cannot finish writing %s", written.c_str());
        write = std::min(write, Seconds(start));
        start = std::chrono::steady_clock::now();
        Cp(written, copied);
        copyWritten = std::min(copyWritten, Seconds(start));
        remove(copied.c_str());
        remove(written.c_str());
    }
    printf("wrote %d lines of 38 channels (%.1f MB) in %.3f s\n", lines,
           (1221.0 + 2040 + 20014 + 1000 * 284 + 38 * 2068.0 +
            static_cast<double>(lines) * (8 * navPoints + 32 + 38 * 2 * pixels)) /
               1e6,
           write);
    printf("cp of the written file %.3f s: the write takes %.2f times cp (allowed: 4.00)\n",
           copyWritten, write / copyWritten);

    // Merging.
    kolv_test::GsfFixture f = kolv_test::GsfSwathFixture(245);
    std::vector<std::string> inputs, copies;
    for (int k = 0; k < 3; ++k) {
        inputs.push_back(stem + "_in" + std::to_string(k) + ".gsf");
        copies.push_back(stem + "_cp" + std::to_string(k) + ".gsf");
        bench::WriteGsf(inputs.back(), f);
    }
    std::string output = stem + "_composite.gsf";
    const char* paths[3] = {inputs[0].c_str(), inputs[1].c_str(), inputs[2].c_str()};
    double merge = 1e300, copy = 1e300;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 3; ++round) {
        start = std::chrono::steady_clock::now();
        for (int k = 0; k < 3; ++k) Cp(inputs[k], copies[k]);
        copy = std::min(copy, Seconds(start));
        start = std::chrono::steady_clock::now();
        if (GSFCreateCompositeFile(paths, 3, 0, -1, output.c_str(), 0) != 0)
            bench::Fail("cannot merge three files into %s", output.c_str());
        merge = std::min(merge, Seconds(start));
    }
    printf("cp of three inputs %.3f s, composite %.3f s: %.2f times cp (allowed: 2.00)\n", copy,
           merge, merge / copy);
    return merge <= 2.0 * copy && write <= 4.0 * copyWritten ? 0 : 1;
}
