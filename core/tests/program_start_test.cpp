// What every program sets up at its start, and the comparison of two output
// paths of one run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "KOLV_Pages.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "kolv_testing.h"

namespace {

namespace fs = std::filesystem;

bool OnNull(int fd) {
    struct stat a;
    struct stat b;
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev;
}

// The address space lowered to 3 GB (in a child only: the sanitizer build
// needs its whole space): the memory counted is the limit.
bool CountsALowerLimit(rlim_t max) {
    struct rlimit lower;
    lower.rlim_cur = rlim_t(3) << 30;
    lower.rlim_max = max;
    if (setrlimit(RLIMIT_AS, &lower) != 0) return false;
    return KOLV_MemoryBytes() == double(rlim_t(3) << 30) && KOLV_FitsInMemory(2e9) &&
           !KOLV_FitsInMemory(4e9);
}

// A file opened while a standard descriptor is closed must not get its
// number: the program's messages would be written into it.
TEST(ProgramStartDeathTest, ClosedStandardStreamsAreOpenedOnNullFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int closed : {0, 1, 2}) {
        SCOPED_TRACE(closed);
        EXPECT_EXIT(
            {
                close(closed);
                KOLV_OpenStandardStreams();
                const int fd = open("/dev/null", O_RDONLY);
                _exit(fd > 2 && OnNull(closed) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Writes a line on a standard output opened on `device`, then ends with
// `status` through exit(), as a program's main does.
void WriteAndExit(const char* device, int status) {
    KOLV_CheckStandardOutputAtExit(7);
    if (!std::freopen(device, "w", stdout)) _exit(99);
    std::printf("result\n");
    std::exit(status);
}

// A run whose standard output cannot be written fails, with the reason; a
// run that already ends with another status keeps it.
TEST(ProgramStartDeathTest, AnUnwritableStandardOutputFailsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The reason is the device's, also where an earlier flush (here the test
    // runner's own streams at exit) already met the failure.
    const char* failed = "^Error: cannot write the standard output: No space left on device\n$";
    const struct {
        const char* device;
        int status, ends;
        const char* err;
    } cases[] = {
        {"/dev/full", 0, 7, failed},
        {"/dev/full", 3, 3, failed},
        {"/dev/null", 0, 0, "^$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.status));
        EXPECT_EXIT(WriteAndExit(c.device, c.status), ::testing::ExitedWithCode(c.ends), c.err);
    }
}

// Makes the standard output a pipe whose reader has gone, with SIGPIPE
// ignored: every write on it fails with EPIPE.
void ReaderGone() {
    int gone[2];
    if (pipe(gone) != 0 || dup2(gone[1], STDOUT_FILENO) < 0) _exit(99);
    close(gone[0]);
    close(gone[1]);
    signal(SIGPIPE, SIG_IGN);
}

// Makes the standard output a file at the file-size limit, with SIGXFSZ
// ignored: every write on it fails with EFBIG.
void AtFileSizeLimit() {
    // The limit leaves room for the standard error, which the death test
    // captures in a file.
    const off_t size = 1 << 20;
    std::FILE* file = std::tmpfile();
    struct rlimit limit;
    if (!file || ftruncate(fileno(file), size) != 0 || lseek(fileno(file), size, SEEK_SET) != size ||
        dup2(fileno(file), STDOUT_FILENO) < 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0)
        _exit(99);
    limit.rlim_cur = rlim_t(size);
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
}

// A line written and flushed during the run, another at the end: the flush
// during the run meets the failure and drops its bytes, and the stream keeps
// no reason, so the check at exit, whose own flush of the second line fails
// too (or has nothing to write), must give the one the first flush met.
void FlushDuringTheRunAndExit(void (*unwritable)(), bool lastLine) {
    KOLV_CheckStandardOutputAtExit(7);
    unwritable();
    std::printf("progress\n");
    KOLV_FlushStandardOutput();
    if (lastLine) std::printf("result\n");
    std::exit(0);
}

TEST(ProgramStartDeathTest, TheReasonIsTheOneTheFirstFailedFlushMet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        void (*unwritable)();
        const char* err;
    } cases[] = {
        {ReaderGone, "^Error: cannot write the standard output: Broken pipe\n$"},
        {AtFileSizeLimit, "^Error: cannot write the standard output: File too large\n$"},
    };
    for (const auto& c : cases) {
        for (const bool lastLine : {false, true}) {
            SCOPED_TRACE(std::string(c.err) + (lastLine ? " with a last line" : ""));
            EXPECT_EXIT(FlushDuringTheRunAndExit(c.unwritable, lastLine),
                        ::testing::ExitedWithCode(7), c.err);
        }
    }
}

// A flush that failed outside the one way (here a plain fflush) leaves no
// reason, and a pipe answers an empty write without one: the message gives
// none rather than one guessed.
TEST(ProgramStartDeathTest, NoReasonIsGivenWhereNoneIsKnown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KOLV_CheckStandardOutputAtExit(7);
            ReaderGone();
            std::printf("progress\n");
            std::fflush(stdout);
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "^Error: cannot write the standard output\n$");
}

// The memory handler writes its line on the stream it was given and ends
// with the given status, after what the program had written.
TEST(ProgramStartDeathTest, MemoryFailureEndsWithTheGivenMessageAndStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KOLV_EndOnMemoryFailureWith(stderr, "prog: out of memory", 255);
            std::fprintf(stderr, "before\n");
            std::thread([] { throw std::bad_alloc(); }).join();
        },
        ::testing::ExitedWithCode(255), "^before\nprog: out of memory\n$");
}

// What a program registered runs before the memory handler's message, once,
// however the run comes to that end: an allocation failure that nothing
// catches, one whose exception could not even be had (the runtime ends the
// program with no exception, ENOMEM left behind), or a library's failure for
// want of memory that the program ends the run on.
void WriteCleaned() {
    const char text[] = "cleaned\n";
    if (write(STDERR_FILENO, text, sizeof text - 1) < 0) _exit(99);
}

TEST(ProgramStartDeathTest, MemoryFailureRunsTheCleanupsFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        void (*fail)();
    } cases[] = {
        {"bad_alloc", [] { std::thread([] { throw std::bad_alloc(); }).join(); }},
        {"no exception",
         [] {
             errno = ENOMEM;
             std::terminate();
         }},
        {"ended by the program", [] { KOLV_EndRunForWantOfMemory(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                KOLV_EndOnMemoryFailureWith(stderr, "prog: out of memory", 255);
                KOLV_CleanUpOnMemoryFailure(WriteCleaned);
                KOLV_CleanUpOnMemoryFailure(WriteCleaned);
                std::fprintf(stderr, "before\n");
                c.fail();
            },
            ::testing::ExitedWithCode(255), "^before\ncleaned\nprog: out of memory\n$");
    }
}

TEST(ProgramStart, MemoryCountsTheAddressSpaceLimit) {
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const double before = KOLV_MemoryBytes();
    if (old.rlim_cur != RLIM_INFINITY && double(old.rlim_cur) < 8e9)
        GTEST_SKIP() << "already under a small address-space limit";
    EXPECT_GT(before, 0.0);
    EXPECT_EXIT(_exit(CountsALowerLimit(old.rlim_max) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Two outputs of one run are one file when their paths lead to one place,
// whether or not the file is there yet.
TEST(SameOutput, PathsThatLeadToOneFile) {
    kolv_test::TempDir dir;
    const std::string d = dir.path() + "/";
    kolv_test::WriteFile(d + "there", "x");
    fs::create_symlink("there", d + "to_there");
    fs::create_symlink("later", d + "to_later");
    fs::create_symlink("to_later", d + "to_to_later");
    fs::create_directory(d + "sub");
    const struct {
        std::string first, second;
        bool same;
    } cases[] = {
        {d + "later", d + "later", true},
        {d + "later", d + "./later", true},
        {d + "later", d + "sub/../later", true},
        {d + "later", d + "to_later", true},
        {d + "to_to_later", d + "later", true},
        {d + "there", d + "to_there", true},
        {d + "later", d + "other", false},
        {d + "there", d + "later", false},
        {d + "to_there", d + "to_later", false},
        {d + "sub/later", d + "later", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KOLV_SameOutput(c.first.c_str(), c.second.c_str()), c.same)
            << c.first << " " << c.second;
    }
    EXPECT_FALSE(fs::exists(d + "later"));
}

// Only a regular file or a directory is one place for two outputs: a
// device, a pipe or a socket named twice (directly, through links, or as
// /proc/self/fd entries, the way /dev/stdout names a pipe) loses nothing to
// the second open, while nothing can be written into a directory under its
// name, and a regular file reached through its descriptor is still the file
// itself.
TEST(SameOutput, OnlyAFileOrADirectoryIsOnePlaceForTwoOutputs) {
    kolv_test::TempDir dir;
    const std::string d = dir.path() + "/";
    kolv_test::WriteFile(d + "file", "x");
    fs::create_hard_link(d + "file", d + "hard");
    fs::create_symlink("/dev/null", d + "null.lnk");
    fs::create_symlink("/dev/null", d + "null2.lnk");
    ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", d + "fifo.lnk");
    fs::create_directory(d + "sub");
    fs::create_directory(d + "other");
    fs::create_directory_symlink("sub", d + "sub.lnk");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int regular = open((d + "file").c_str(), O_WRONLY);
    ASSERT_GE(regular, 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = d + "sock";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string pipeEnd = "/proc/self/fd/" + std::to_string(ends[1]);
    const std::string fileEnd = "/proc/self/fd/" + std::to_string(regular);
    const struct {
        std::string first, second;
        bool same;
    } cases[] = {
        {"/dev/null", "/dev/null", false},
        {d + "null.lnk", "/dev/null", false},
        {d + "null.lnk", d + "null2.lnk", false},
        {d + "null.lnk", d + "./null.lnk", false},
        {d + "fifo", d + "fifo", false},
        {d + "fifo", d + "fifo.lnk", false},
        {d + "sub", d + "sub/.", true},
        {d + "sub", d + "sub.lnk", true},
        {d + "sub", d + "other", false},
        {socketPath, d + "./sock", false},
        {pipeEnd, pipeEnd, false},
        {pipeEnd, "/dev/fd/" + std::to_string(ends[1]), false},
        {fileEnd, fileEnd, true},
        {fileEnd, d + "file", true},
        {d + "hard", d + "file", true},
        {d + "null.lnk", d + "file", false},
        {"/dev/null", d + "later", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KOLV_SameOutput(c.first.c_str(), c.second.c_str()), c.same)
            << c.first << " " << c.second;
    }
    const std::string err = kolv_test::Captured([&] {
        EXPECT_TRUE(KOLV_CheckOutputsDiffer(
            stdout, {"/dev/null", (d + "null.lnk").c_str(), pipeEnd.c_str(), pipeEnd.c_str(),
                     (d + "later").c_str(), "/dev/null"}));
    });
    EXPECT_EQ(err, "");
    close(ends[0]);
    close(ends[1]);
    close(regular);
    close(listener);
}

TEST(SameOutput, TheRefusalNamesBothOutputs) {
    kolv_test::TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b");
    std::string err = kolv_test::Captured([&] {
        EXPECT_FALSE(KOLV_CheckOutputsDiffer(stdout, {a.c_str(), nullptr, b.c_str(), a.c_str()}));
    });
    EXPECT_EQ(err, "Error: Output files " + a + " and " + a + " are the same file\n");
    err = kolv_test::Captured(
        [&] { EXPECT_TRUE(KOLV_CheckOutputsDiffer(stdout, {a.c_str(), nullptr, b.c_str()})); });
    EXPECT_EQ(err, "");
}

}  // namespace
