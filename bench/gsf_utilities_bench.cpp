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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gsf_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a program directly (no shell), its standard output thrown away.
bool Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = 0;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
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
        if (!Spawn(args)) {
            fprintf(stderr, "%s failed\n", args[0].c_str());
            exit(1);
        }
        best = std::min(best, Seconds(start));
    }
    *bytes = RemoveOutputs(prefix);
    return best;
}

// Best of three `cp` of a file of `bytes` bytes that was just read.
double TimeCp(const std::string& stem, uintmax_t bytes) {
    const std::string from = stem + "_cp_from", to = stem + "_cp_to";
    {
        FILE* f = fopen(from.c_str(), "wb");
        std::vector<unsigned char> block(1 << 20);
        for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>(k * 7);
        for (uintmax_t done = 0; done < bytes;) {
            const size_t n = static_cast<size_t>(std::min<uintmax_t>(block.size(), bytes - done));
            fwrite(block.data(), 1, n, f);
            done += n;
        }
        fclose(f);
    }
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        fs::remove(to);
        auto start = std::chrono::steady_clock::now();
        if (!Spawn({"cp", from, to})) exit(1);
        best = std::min(best, Seconds(start));
    }
    fs::remove(from);
    fs::remove(to);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = getenv("TMPDIR");
    const std::string dir = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    const std::string stem = dir + "/bench_gsf_utilities_" + std::to_string(getpid());
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    const std::string exporter = (bin / "gsf_export_channels").string();
    const std::string combiner = (bin / "gsf_combine").string();

    const kolv_test::GsfFixture swath = kolv_test::GsfSwathFixture(490);
    const std::string input = stem + "_swath.gsf";
    kolv_test::WriteGsfFixture(input, swath);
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
        FILE* f = fopen(image.c_str(), "wb");
        const int32_t header[4] = {0xABCD, swath.pixelsPerLine, swath.lines, 4};
        fwrite(header, sizeof header, 1, f);
        std::vector<float> row(static_cast<size_t>(swath.pixelsPerLine));
        for (int band = 0; band < 4; ++band)
            for (int line = 0; line < swath.lines; ++line) {
                for (size_t p = 0; p < row.size(); ++p)
                    row[p] = static_cast<float>((p + static_cast<size_t>(line) * 3 + band) % 17);
                fwrite(row.data(), sizeof(float), row.size(), f);
            }
        fclose(f);
    }
    uintmax_t bytes = 0;
    const double program = TimeProgram({combiner, "-i", input, "-o", out + ".gsf", "-same_res",
                                        "-overwrite", "-mero", image},
                                       out + ".gsf", &bytes);
    const double copy = TimeCp(stem, bytes);
    printf("combine -same_res -mero %7.1f MB in %.3f s, cp %.3f s: %.2f times cp (allowed: 3.00)\n",
           static_cast<double>(bytes) / 1e6, program, copy, program / copy);
    met = met && program <= 3.0 * copy;

    fs::remove(image);
    fs::remove(input);
    return met ? 0 : 1;
}
