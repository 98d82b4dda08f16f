// Times the GSF utility programs on a MODIS 250 m-like swath (38 scaled
// 16-bit channels, about 200 MB): gsf_export_channels with -af, -ab and
// -a -mero_single, and gsf_combine -same_res adding a 4-band image binary
// file of the swath's size.  Each run is set against `cp` (coreutils) of a
// file of as many bytes as the program wrote, page cache warm, best of three.
// Goals: the exports within 2 times cp, the combination within 3 times.
//
// Usage: bench_gsf_utilities [directory for the files, default $TMPDIR or /tmp]
// The programs are taken from ../bin beside this executable.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_gsf.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Every file whose name starts with `prefix` in its directory.
std::vector<fs::path> Outputs(const std::string& prefix) {
    std::vector<fs::path> found;
    const fs::path p(prefix);
    const std::string stem = p.filename().string();
    for (const fs::directory_entry& e : fs::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(stem, 0) == 0) found.push_back(e.path());
    return found;
}

uintmax_t RemoveOutputs(const std::string& prefix) {
    uintmax_t bytes = 0;
    for (const fs::path& p : Outputs(prefix)) {
        bytes += fs::file_size(p);
        fs::remove(p);
    }
    return bytes;
}

// Best of three runs of the program; the bytes it wrote.
double TimeProgram(const std::vector<std::string>& args, const std::string& prefix,
                   uintmax_t* bytes) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        RemoveOutputs(prefix);
        auto start = std::chrono::steady_clock::now();
        bench::RunOrFail({args});
        best = std::min(best, Seconds(start));
    }
    *bytes = RemoveOutputs(prefix);
    return best;
}

// Best of three `cp` of a file of `bytes` bytes that was just read.
double TimeCp(const std::string& stem, uintmax_t bytes) {
    const std::string from = stem + "_cp_from", to = stem + "_cp_to";
    {
        bench::Output f(from);
        std::vector<unsigned char> block(1 << 20);
        for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>(k * 7);
        for (uintmax_t done = 0; done < bytes;) {
            const size_t n = static_cast<size_t>(std::min<uintmax_t>(block.size(), bytes - done));
            f.Put(block.data(), n);
            done += n;
        }
        f.Close();
    }
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        fs::remove(to);
        auto start = std::chrono::steady_clock::now();
        bench::RunOrFail({{"cp", from, to}});
        best = std::min(best, Seconds(start));
    }
    fs::remove(from);
    fs::remove(to);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_gsf_utilities [directory]");
    bench::WorkDir work("bench_gsf_utilities", argc > 1 ? argv[1] : nullptr);
    const std::string stem = work.Path("bench");
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    const std::string exporter = (bin / "gsf_export_channels").string();
    const std::string combiner = (bin / "gsf_combine").string();

    const kolv_test::GsfFixture swath = kolv_test::GsfSwathFixture(490);
    const std::string input = stem + "_swath.gsf";
    bench::WriteGsf(input, swath);
    printf("swath: %d channels, %d pixels, %d lines, %.1f MB\n",
           static_cast<int>(swath.channels.size()), swath.pixelsPerLine, swath.lines,
           static_cast<double>(fs::file_size(input)) / 1e6);

    bool met = true;
    const std::string out = stem + "_out";
    struct Run {
        const char* name;
        std::vector<std::string> options;
    } exports[] = {
        {"-af", {"-af"}},
        {"-ab", {"-ab"}},
        {"-a -mero_single", {"-a", "-mero_single"}},
    };
    for (const Run& run : exports) {
        std::vector<std::string> args = {exporter, "-i", input, "-o", out};
        args.insert(args.end(), run.options.begin(), run.options.end());
        uintmax_t bytes = 0;
        const double program = TimeProgram(args, out + ".", &bytes);
        const double copy = TimeCp(stem, bytes);
        printf("export %-16s %7.1f MB in %.3f s, cp %.3f s: %.2f times cp (allowed: 2.00)\n",
               run.name, static_cast<double>(bytes) / 1e6, program, copy, program / copy);
        met = met && program <= 2.0 * copy;
    }

    // Four bands of the swath's size.
    const std::string image = stem + "_image.bin";
    {
        bench::Output f(image);
        const int32_t header[4] = {0xABCD, swath.pixelsPerLine, swath.lines, 4};
        f.Put(header, sizeof header);
        std::vector<float> row(static_cast<size_t>(swath.pixelsPerLine));
        for (int band = 0; band < 4; ++band)
            for (int line = 0; line < swath.lines; ++line) {
                for (size_t p = 0; p < row.size(); ++p)
                    row[p] = static_cast<float>((p + static_cast<size_t>(line) * 3 + band) % 17);
                f.Put(row.data(), sizeof(float) * row.size());
            }
        f.Close();
    }
    uintmax_t bytes = 0;
    const double program = TimeProgram({combiner, "-i", input, "-o", out + ".gsf", "-same_res",
                                        "-overwrite", "-mero", image},
                                       out + ".gsf", &bytes);
    const double copy = TimeCp(stem, bytes);
    printf("combine -same_res -mero %7.1f MB in %.3f s, cp %.3f s: %.2f times cp (allowed: 3.00)\n",
           static_cast<double>(bytes) / 1e6, program, copy, program / copy);
    met = met && program <= 3.0 * copy;

    return met ? 0 : 1;
}
