// The test helpers themselves: every command-line test relies on them to keep
// the streams apart, feed standard input and report exit statuses as the
// shell sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kolv_testing.h"

namespace {

using kolv_test::RunOptions;
using kolv_test::RunPath;
using kolv_test::RunResult;

// The input has no final newline, so cat prints it bare and the next echo ends it; pwd and the
// variable show that the working directory and environment reach the child.
TEST(RunPath, SeparatesStreamsFeedsStdinAndUsesWorkdir) {
    kolv_test::TempDir dir;
    RunOptions opts;
    opts.input = "line one\nline two";
    opts.workdir = dir.path();
    opts.env["KOLV_HELPER_CHECK"] = "set";
    RunResult r =
        RunPath("/bin/sh",
                {"-c", "cat; echo; pwd; echo \"$KOLV_HELPER_CHECK\"; echo oops >&2; exit 3"}, opts);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "line one\nline two\n" + dir.path() + "\nset\n");
    EXPECT_EQ(r.err, "oops\n");
}

TEST(RunPath, NegativeStatusesAndEofOnStdin) {
    // With no input given, read meets end of file at once and fails, so "eof" is printed.
    RunResult r = RunPath("/bin/sh", {"-c", "read answer || echo eof; exit 255"});
    EXPECT_EQ(r.status, 255);  // a program's exit(-1)
    EXPECT_EQ(r.out, "eof\n");
}

TEST(RunPath, LargeOutputOnBothStreamsDoesNotBlock) {
    // 20000 lines go to each stream; a helper that drained one pipe before the other would leave
    // the child blocked on the full one. The streams end equal in size because "out" and "err"
    // have the same length.
    RunResult r = RunPath("/bin/sh", {"-c",
                                      "i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; "
                                      "i=$((i+1)); done"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), r.err.size());
    EXPECT_NE(r.out.find("out19999\n"), std::string::npos);
}

TEST(RunPath, ATimeLimitEndsARunThatOverstaysIt) {
    RunOptions limited;
    limited.timeLimitSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    // exec makes sleep itself the process, so the signal ends it; under 20 seconds shows the run
    // was cut short rather than waited out.
    RunResult r = RunPath("/bin/sh", {"-c", "echo started; exec sleep 30"}, limited);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 128 + 14);  // SIGALRM
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(seconds, 20.0);
    // A run that ends in time keeps its own status.
    limited.timeLimitSeconds = 30;
    EXPECT_EQ(RunPath("/bin/sh", {"-c", "exit 4"}, limited).status, 4);
}

TEST(ByteWriter, ReversedItemsAndFiles) {
    kolv_test::ByteWriter native, reversed(true);
    native.i32(0x01020304).i16(0x0506).f32(1.0f);
    reversed.i32(0x01020304).i16(0x0506).f32(1.0f);
    // The reversed writer puts each item's most significant byte first: 0x01020304 as 01 02 03 04,
    // and 1.0f as its bits 0x3f800000.
    EXPECT_EQ(reversed.bytes(), std::string("\x01\x02\x03\x04\x05\x06\x3f\x80\x00\x00", 10));
    // Reversing the native writer's first 4-byte item must give the reversed writer's bytes for
    // it.
    EXPECT_EQ(kolv_test::ReverseItems(native.bytes().substr(0, 4), 4),
              reversed.bytes().substr(0, 4));

    kolv_test::TempDir dir;
    reversed.save(dir.file("x.bin"));
    EXPECT_EQ(kolv_test::ReadFile(dir.file("x.bin")), reversed.bytes());
}

}  // namespace
