// Test helpers shared by the conversion family's tests and those of the
// families built on it (the texture features): capturing what a library call
// prints, running the programs in a temporary directory, image binary bytes
// and the check of a help text run.
#ifndef KOLV_TOOL_TEST_UTIL_H
#define KOLV_TOOL_TEST_UTIL_H

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kolv_testing.h"

namespace tool_test {

// What a call printed on stdout and stderr.
struct Captured {
    std::string out;
    std::string err;
};

inline Captured Capture(const std::function<void()>& op) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    op();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

// Runs a program with dir as its working directory.
inline kolv_test::RunOptions In(const kolv_test::TempDir& dir) {
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    return o;
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// An image binary file: the magic number, width, height and depth, then the
// values as 32-bit floats.
inline std::string ImageBytes(int w, int h, int d, const std::vector<float>& v) {
    kolv_test::ByteWriter b;
    b.i32(0xABCD).i32(w).i32(h).i32(d);
    for (float f : v) b.f32(f);
    return b.bytes();
}

// A program run with arguments that must end in its help text.
struct HelpCase {
    const char* program;
    std::vector<std::string> args;
};

inline void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.program;
    for (const std::string& a : c.args) *os << " " << a;
}

// The run showed the help text of `program` on stderr only, ended with
// status 1 and wrote no file `out` in dir.
inline void ExpectHelpRun(const kolv_test::RunResult& r, const std::string& program,
                          const kolv_test::TempDir& dir) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Program: " + program + "\n\nOptions:\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nDescription:\n"), std::string::npos);
    EXPECT_FALSE(Exists(dir.file("out")));
}

}  // namespace tool_test

#endif
