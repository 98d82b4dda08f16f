// Ingests a generated 1 km MODIS Level 1B granule of full size (203 scans of
// 1354 frames: 2030 lines of 1354 pixels in 39 bands) with the program
// modis_l1b_to_gsf, and compares the time with that of reading the same earth
// view data sets whole with the HDF4 SD interface alone.  Both rates are the
// earth view bytes over the time, so their ratio is the cost of the ingest
// (navigation, calibration, GSF writing) over bare reading.  The granule is
// in the page cache for both.
//
// The program is taken from the same build: <build>/bench/../bin.
//
// Usage: bench_ingest [directory for the files, default $TMPDIR or the
// system's temporary directory]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <mfhdf.h>

#include "bench_support.h"
#include "l1b_generator.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads every named data set whole; returns the bytes read, or -1.
long ReadDataSets(const std::string& path, const std::vector<kolv_test::L1BDataSet>& sets,
                  std::vector<unsigned char>& buffer, uint64_t* check) {
    int32 sd = SDstart(path.c_str(), DFACC_READ);
    if (sd == FAIL) return -1;
    long bytes = 0;
    for (const kolv_test::L1BDataSet& set : sets) {
        int32 index = SDnametoindex(sd, set.name.c_str());
        int32 id = index == FAIL ? FAIL : SDselect(sd, index);
        if (id == FAIL) {
            SDend(sd);
            return -1;
        }
        char name[H4_MAX_NC_NAME];
        int32 rank = 0, dims[H4_MAX_VAR_DIMS], type = 0, attributes = 0;
        int32 start[H4_MAX_VAR_DIMS] = {0};
        long size = 0;
        if (SDgetinfo(id, name, &rank, dims, &type, &attributes) != FAIL) {
            size = DFKNTsize(type | DFNT_NATIVE);
            for (int i = 0; i < rank; ++i) size *= dims[i];
            buffer.resize(static_cast<size_t>(size));
        }
        if (size <= 0 || SDreaddata(id, start, nullptr, dims, buffer.data()) == FAIL) {
            SDendaccess(id);
            SDend(sd);
            return -1;
        }
        // Touch the data so that nothing of the read can be left out.
        for (long i = 0; i < size; i += 4096) *check += buffer[static_cast<size_t>(i)];
        bytes += size;
        SDendaccess(id);
    }
    SDend(sd);
    return bytes;
}

fs::path ProgramPath(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path() / ".." / "bin" / "modis_l1b_to_gsf";
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_ingest [directory]");
    const fs::path program = ProgramPath(argv[0]);
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        fprintf(stderr, "Error: %s not found; build the target modis_l1b_to_gsf\n",
                program.c_str());
        return 1;
    }
    bench::WorkDir work("bench_ingest", argc > 1 ? argv[1] : nullptr);
    const fs::path dir = work.Dir();

    kolv_test::L1BOptions options;
    options.resolution = 1000;
    options.scans = 203;
    options.frames = 1354;
    const std::string granule = (dir / kolv_test::L1BFileName(options)).string();
    const std::string output = (dir / "granule.gsf").string();
    std::string error;
    auto start = std::chrono::steady_clock::now();
    if (!kolv_test::WriteL1B(granule, options, &error))
        bench::Fail("%s: %s", granule.c_str(), error.c_str());
    const double generate = Seconds(start);

    const std::vector<kolv_test::L1BDataSet> sets = kolv_test::L1BDataSets(options);
    std::vector<unsigned char> buffer;
    uint64_t check = 0;
    long bytes = ReadDataSets(granule, sets, buffer, &check);  // warm the cache
    if (bytes <= 0) bench::Fail("cannot read the earth view data sets of %s", granule.c_str());
    double read = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        start = std::chrono::steady_clock::now();
        if (ReadDataSets(granule, sets, buffer, &check) != bytes)
            bench::Fail("cannot read the earth view data sets of %s", granule.c_str());
        read = std::min(read, Seconds(start));
    }

    bench::Program ingestRun({program.string(), "-i", granule, "-o", output, "-overwrite"});
    ingestRun.in = "/dev/null";
    double ingest = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        start = std::chrono::steady_clock::now();
        bench::RunOrFail(ingestRun);
        ingest = std::min(ingest, Seconds(start));
    }

    const double granuleMB = static_cast<double>(fs::file_size(granule, ec)) / 1e6;
    const double outputMB = static_cast<double>(fs::file_size(output, ec)) / 1e6;
    const double dataMB = static_cast<double>(bytes) / 1e6;
    int bands = 0, lines = 0, pixels = 0;
    for (const kolv_test::L1BDataSet& set : sets) {
        bands += static_cast<int>(set.bands.size());
        lines = set.lines;
        pixels = set.pixels;
    }

    printf("granule %d scans x %d frames: %d lines x %d pixels, %d bands in %zu data sets\n",
           options.scans, options.frames, lines, pixels, bands, sets.size());
    printf("file %.1f MB (generated in %.2f s), earth view data %.1f MB, GSF output %.1f MB\n",
           granuleMB, generate, dataMB, outputMB);
    printf("HDF4 SD read of the earth view data sets: %.3f s, %.1f MB/s (check %llu)\n", read,
           dataMB / read, static_cast<unsigned long long>(check % 1000));
    printf("modis_l1b_to_gsf:                         %.3f s, %.1f MB/s\n", ingest,
           dataMB / ingest);
    printf("ingest / read: %.1f (best of %d each)\n", ingest / read, kRounds);
    return 0;
}
