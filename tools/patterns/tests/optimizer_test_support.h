// Test helpers for the bit-string optimisers: a scripted sequence of random
// draws in place of rand(), objective scripts written into a directory, and
// running inside a directory (the objective answers in its working directory).
#ifndef OPTIMIZER_TEST_SUPPORT_H
#define OPTIMIZER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "KOLV_Optimizer.h"
#include "kolv_testing.h"

namespace optimizer_test {

// The draw that gives u (u = draw x 2^-31); DrawFor(1) is the largest draw,
// which rounds to u = 1 in floats.
inline int DrawFor(double u) {
    const double d = u * 2147483648.0;
    return d >= 2147483647.0 ? INT_MAX : static_cast<int>(d);
}

// Puts a fixed sequence of draws in place of rand() for its lifetime.  A draw
// past the end of the script is a test failure (and gives 0).
class ScriptedDraws {
public:
    explicit ScriptedDraws(std::vector<int> draws) : mDraws(std::move(draws)) {
        KOLV_SetOptRandSource([this]() {
            if (mNext >= mDraws.size()) {
                ADD_FAILURE() << "more draws than the " << mDraws.size() << " scripted";
                ++mNext;
                return 0;
            }
            return mDraws[mNext++];
        });
    }
    ~ScriptedDraws() { KOLV_SetOptRandSource(nullptr); }
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;

    // Draws taken so far.
    size_t Used() const { return mNext; }

private:
    std::vector<int> mDraws;
    size_t mNext = 0;
};

// Counts the draws made while it lives, passing rand() through.
class CountedDraws {
public:
    CountedDraws() {
        KOLV_SetOptRandSource([this]() {
            ++mCount;
            return std::rand();
        });
    }
    ~CountedDraws() { KOLV_SetOptRandSource(nullptr); }
    CountedDraws(const CountedDraws&) = delete;
    CountedDraws& operator=(const CountedDraws&) = delete;
    long long Count() const { return mCount; }

private:
    long long mCount = 0;
};

// Writes an executable /bin/sh script `name` with the given body into the
// directory and gives its full path.
inline std::string WriteObjective(const kolv_test::TempDir& dir, const std::string& name,
                                  const std::string& body) {
    const std::string path = dir.file(name);
    kolv_test::WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// An objective that logs its arguments, one line per run, to log.txt in the
// working directory, then runs `body`.
inline std::string WriteLoggingObjective(const kolv_test::TempDir& dir, const std::string& name,
                                         const std::string& body) {
    return WriteObjective(dir, name, "echo \"$0 $*\" >> log.txt\n" + body);
}

// Lines of a text (a last line without line end counts).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Makes the directory the working directory for its lifetime.
class InDirectory {
public:
    explicit InDirectory(const std::string& path) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer)) mPrevious = buffer;
        EXPECT_EQ(::chdir(path.c_str()), 0) << path;
    }
    ~InDirectory() {
        if (!mPrevious.empty() && ::chdir(mPrevious.c_str()) != 0) ADD_FAILURE() << mPrevious;
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string mPrevious;
};

}  // namespace optimizer_test

#endif
