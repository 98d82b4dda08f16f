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
// Usage: bench_ingest [directory for the files, default the system's
// temporary directory]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <mfhdf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "l1b_generator.h"

extern char** environ;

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

// Runs the program with its standard output discarded; returns its exit
// status, or -1 when it cannot be started or does not end normally.
int Run(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = 0;
    int result = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result = WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

fs::path ProgramPath(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path() / ".." / "bin" / "modis_l1b_to_gsf";
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path program = ProgramPath(argv[0]);
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        fprintf(stderr, "Error: %s not found; build the target modis_l1b_to_gsf\n",
                program.c_str());
        return 1;
    }
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path(ec);
    const fs::path dir = base / ("bench_ingest_" + std::to_string(getpid()));
    if (!fs::create_directories(dir, ec)) {
        fprintf(stderr, "Error: cannot create %s\n", dir.c_str());
        return 1;
    }
    auto fail = [&](const std::string& message) {
        fprintf(stderr, "Error: %s\n", message.c_str());
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return 1;
    };

    kolv_test::L1BOptions options;
    options.resolution = 1000;
    options.scans = 203;
    options.frames = 1354;
    const std::string granule = (dir / kolv_test::L1BFileName(options)).string();
    const std::string output = (dir / "granule.gsf").string();
    std::string error;
    auto start = std::chrono::steady_clock::now();
    if (!kolv_test::WriteL1B(granule, options, &error)) return fail(granule + ": " + error);
    const double generate = Seconds(start);

    const std::vector<kolv_test::L1BDataSet> sets = kolv_test::L1BDataSets(options);
    std::vector<unsigned char> buffer;
    uint64_t check = 0;
    long bytes = ReadDataSets(granule, sets, buffer, &check);  // warm the cache
    if (bytes <= 0) return fail("cannot read the earth view data sets of " + granule);
    double read = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        start = std::chrono::steady_clock::now();
        if (ReadDataSets(granule, sets, buffer, &check) != bytes)
            return fail("cannot read the earth view data sets of " + granule);
        read = std::min(read, Seconds(start));
    }

    const std::vector<std::string> args = {"-i", granule, "-o", output, "-overwrite"};
    double ingest = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        start = std::chrono::steady_clock::now();
        int status = Run(program.string(), args);
        double seconds = Seconds(start);
        if (status != 0)
            return fail(program.string() + " ended with status " + std::to_string(status));
        ingest = std::min(ingest, seconds);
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
    fs::remove_all(dir, ec);
    if (ec) fprintf(stderr, "warning: cannot remove %s: %s\n", dir.c_str(), ec.message().c_str());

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
