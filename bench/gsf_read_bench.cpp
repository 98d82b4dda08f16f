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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GSFInternal.h"
#include "gsf_fixture.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// `cat file > /dev/null`, started directly (no shell), timed from start to
// end as a user would time it.
double Cat(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0)
        fprintf(stderr, "cat failed\n");
    double seconds = Seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = getenv("TMPDIR");
    std::string dir = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    std::string path = dir + "/bench_gsf_read_" + std::to_string(getpid()) + ".gsf";
    kolv_test::GsfFixture f = kolv_test::GsfSwathFixture(490);
    kolv_test::WriteGsfFixture(path, f);

    Cat(path);  // into the page cache
    double copy = Cat(path);

    static _GSFType gsf;
    // The first open of a process also looks for the ancillary grids; that
    // once-per-process cost is not reading.
    if (OpenReadOnlyFile(&gsf, path.c_str(), 0, 0) != 0) return 1;
    ReleaseReadHandle(&gsf);

    double read = 1e300, raw = 1e300, sum = 0.0;
    int lines = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        if (OpenReadOnlyFile(&gsf, path.c_str(), 0, 0) != 0) return 1;
        sum = 0.0;
        lines = 0;
        while (ReadLine(&gsf, 1) > 0) {
            sum += gsf.Channels[lines % 38].Data[lines % f.pixelsPerLine];
            ++lines;
        }
        read = std::min(read, Seconds(start));
        ReleaseReadHandle(&gsf);
        // The same without decoding, to tell reading from decoding.
        start = std::chrono::steady_clock::now();
        if (OpenReadOnlyFile(&gsf, path.c_str(), 0, 0) != 0) return 1;
        while (ReadLine(&gsf, 0) > 0) {
        }
        raw = std::min(raw, Seconds(start));
        ReleaseReadHandle(&gsf);
    }
    remove(path.c_str());

    long bytes = kolv_test::GsfHeaderSize(f) + static_cast<long>(lines) * kolv_test::GsfLineSize(f);
    printf("%d lines, %.1f MB (check %.3f)\n", lines, bytes / 1e6, sum);
    printf(
        "cat %.3f s, read without decoding %.3f s, read and decode %.3f s: %.2f of the "
        "speed of cat (needed: 0.50)\n",
        copy, raw, read, copy / read);
    return copy / read >= 0.5 ? 0 : 1;
}
