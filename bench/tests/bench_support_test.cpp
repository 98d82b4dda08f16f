// Where the benches write, how they refuse what they cannot use and what
// they leave after a failed step: the shared helper on its own, and the
// built benches on the arguments that end before any timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kolv_testing.h"

namespace fs = std::filesystem;
using kolv_test::TempDir;

namespace {

// TMPDIR set for the scope, then as it was.
class ScopedTmpdir {
public:
    // Records whether TMPDIR was set, and its value, before overwriting it; the comma expression
    // sets both fields only when getenv returned a value.
    explicit ScopedTmpdir(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) mOld = old, mHad = true;
        setenv("TMPDIR", value.c_str(), 1);
    }
    // Puts back the recorded value, or removes TMPDIR when it had none, so a test that began
    // without it also ends without it.
    ~ScopedTmpdir() {
        if (mHad)
            setenv("TMPDIR", mOld.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Meaningful only when mHad is true.
    std::string mOld;
    bool mHad = false;
};

// A regular expression for a death test's standard error: `text` there
// whole, or at its start.
std::string Matching(const std::string& text, bool whole = true) {
    // Escapes every regular-expression metacharacter so the text matches literally, then anchors
    // it; "a.b" becomes "^a\.b$", or "^a\.b" when whole is false.
    std::string re = "^";
    for (char c : text) re += (std::strchr(".[]()*+?{}|^$\\", c) ? "\\" : "") + std::string(1, c);
    return whole ? re + "$" : re;
}

// File names only, sorted so the comparisons do not depend on the order in which the directory is
// iterated.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Location of a built bench, taken relative to the directory that kolv_test::BinDir reports.
std::string Bench(const std::string& name) {
    return kolv_test::BinDir() + "/../bench/" + name;
}

// TMPDIR is set to tmp in both cases, so the nullptr case shows the fallback to TMPDIR and the
// named case shows that TMPDIR is ignored when a directory is given.
TEST(BenchWorkDir, OwnDirectoryInTheGivenOneElseTmpdirRemovedAtTheEnd) {
    TempDir given, tmp;
    struct Case {
        bool named;
        const TempDir& base;
    } cases[] = {{true, given}, {false, tmp}};
    for (const Case& c : cases) {
        ScopedTmpdir env(tmp.path());
        std::string own;
        {
            // The inner scope makes the WorkDir's destructor run before the checks at the end of
            // the loop body.
            bench::WorkDir work("bench_x", c.named ? given.path().c_str() : nullptr);
            own = work.Dir();
            EXPECT_EQ(fs::path(own).parent_path(), fs::path(c.base.path()));
            // rfind with position 0 is a starts-with test, so the own directory must be named
            // "bench_x." plus some suffix.
            EXPECT_EQ(fs::path(own).filename().string().rfind("bench_x.", 0), 0u) << own;
            kolv_test::WriteFile(work.Path("scratch"), "x");
            kolv_test::WriteFile(work.Keep("peer"), "y");
            // Keep places the peer's file beside the own directory in the named case, and inside
            // the own directory otherwise, which is why the TMPDIR case ends with nothing left.
            EXPECT_EQ(work.Keep("peer"), c.named ? given.file("peer") : work.Path("peer"));
            work.Done();
        }
        EXPECT_FALSE(fs::exists(own));
        EXPECT_EQ(Entries(c.base.path()),
                  c.named ? std::vector<std::string>{"peer"} : std::vector<std::string>{});
        // Empties the given directory for the next case; in the TMPDIR case there is no such file,
        // and remove simply returns false.
        fs::remove(given.file("peer"));
    }
}

void Throw() {
    throw std::runtime_error("no room");
}

// What an exception nobody catches comes to (the death test would catch it).
void Uncaught() noexcept {
    // Because this function is noexcept, the exception cannot propagate out of it and reaches
    // std::terminate inside the child process, instead of being caught around the death test's
    // statement.
    Throw();
}

// A run that ends early, by Fail, by exit or by an exception nobody caught,
// leaves neither its own directory nor the peer's files it made.
TEST(BenchWorkDir, EndingEarlyRemovesWhatTheRunMade) {
    // The end field is a plain function pointer, so the lambdas must capture nothing. An empty err
    // becomes just "^", which accepts any standard error.
    struct Case {
        const char* how;
        void (*end)();
        const char* err;
    } cases[] = {
        {"Fail", [] { bench::Fail("step %d failed", 3); }, "Error: step 3 failed\n"},
        {"exit", [] { std::exit(1); }, ""},
        {"exception", Uncaught, "Error: no room\n"},
    };
    for (const Case& c : cases) {
        TempDir given;
        // A file the run did not make, to show that cleanup removes only what the run itself
        // created.
        kolv_test::WriteFile(given.file("old"), "left by someone else");
        // The block runs in a child process, and none of the three endings leaves the WorkDir's
        // scope normally, so the check after it shows what each ending path cleans up.
        EXPECT_EXIT(
            {
                bench::WorkDir work("bench_x", given.path().c_str());
                kolv_test::WriteFile(work.Path("scratch"), "x");
                kolv_test::WriteFile(work.Keep("peer"), "y");
                c.end();
            },
            ::testing::ExitedWithCode(1), Matching(c.err, false))
            << c.how;
        // Both the run's own directory and the peer's file made through Keep are gone; only the
        // pre-existing file remains.
        EXPECT_EQ(Entries(given.path()), std::vector<std::string>{"old"}) << c.how;
    }
}

TEST(BenchWorkDir, RefusesADirectoryItCannotUse) {
    TempDir tmp;
    kolv_test::WriteFile(tmp.file("file"), "");
    struct Case {
        std::string given;  // "" : none, TMPDIR names the missing one
        std::string err;
    } cases[] = {
        {tmp.file("missing"),
         "Error: cannot use directory " + tmp.file("missing") + ": No such file or directory\n"},
        {tmp.file("file"),
         "Error: cannot use directory " + tmp.file("file") + ": Not a directory\n"},
        {"", "Error: cannot use directory " + tmp.file("gone") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // Every case points TMPDIR at a path that does not exist, but only the case with no given
        // directory falls back to it.
        ScopedTmpdir env(tmp.file("gone"));
        EXPECT_EXIT(bench::WorkDir("bench_x", c.given.empty() ? nullptr : c.given.c_str()),
                    ::testing::ExitedWithCode(1), Matching(c.err));
    }
    // No failed attempt may create anything in tmp.
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"file"});
}

// Run returns an empty string on success, and otherwise one line naming the real cause: exit
// status, signal, failure to start, or failure to open the output file. "kill -9 $$" makes the
// shell kill itself.
TEST(BenchRun, GivesTheTrueReasonOfAFailure) {
    TempDir tmp;
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string why;
    } cases[] = {
        {{"true"}, "/dev/null", ""},
        {{"sh", "-c", "exit 3"}, "/dev/null", "sh ended with status 3"},
        {{"sh", "-c", "kill -9 $$"}, "/dev/null", "sh was ended by signal 9"},
        {{tmp.file("none")},
         "/dev/null",
         "cannot start " + tmp.file("none") + ": No such file or directory"},
        {{"true"},
         tmp.file("no/out"),
         "cannot open " + tmp.file("no/out") + " for true: No such file or directory"},
    };
    for (const Case& c : cases) {
        bench::Program p(c.args);
        p.out = c.out;
        EXPECT_EQ(bench::Run(p), c.why) << c.args[0];
    }
}

// The shell prints the variable and its working directory into the output file, which shows the
// entry added to the environment, the directory change and the output redirection together.
TEST(BenchRun, SetsTheDirectoryTheEnvironmentAndTheOutput) {
    TempDir tmp;
    bench::Program p({"sh", "-c", "echo \"$KOLV_BENCH_X $(pwd)\""});
    p.out = tmp.file("out");
    p.dir = tmp.path();
    p.env = {"KOLV_BENCH_X=set"};
    EXPECT_EQ(bench::Run(p), "");
    EXPECT_EQ(kolv_test::ReadFile(tmp.file("out")), "set " + tmp.path() + "\n");
}

// Writes to /dev/full fail with ENOSPC. The 65536 bytes and the Close make sure the data reaches
// the device whichever of the two calls does the writing, and the error must name the file.
TEST(BenchOutput, AFullDiskEndsTheBenchNamingTheFile) {
    EXPECT_EXIT(
        {
            bench::Output out("/dev/full");
            out.Put(std::string(1 << 16, 'x'));
            out.Close();
        },
        ::testing::ExitedWithCode(1),
        Matching("Error: cannot write /dev/full: No space left on device\n"));
}

TEST(BenchArguments, RefusesWhatABenchDoesNotTake) {
    const char* usage = "bench_x [size]";
    char name[] = "bench_x", extra[] = "extra", one[] = "1";
    char* argv[] = {name, one, extra, nullptr};
    // argv holds two arguments and the limit is 1, so "extra", the first argument beyond the
    // limit, is reported before the usage.
    EXPECT_EXIT(bench::AtMost(3, argv, 1, usage), ::testing::ExitedWithCode(1),
                Matching("Error: unknown argument extra\nusage: bench_x [size]\n"));
    EXPECT_EQ(bench::Whole("4096", 1, 46340, usage), 4096);
    // Refused in turn: empty text, no digits, trailing characters, below the minimum, above the
    // maximum, and a value too large for any integer type.
    for (const char* text : {"", "abc", "12x", "0", "46341", "99999999999999999999"})
        EXPECT_EXIT(
            bench::Whole(text, 1, 46340, usage), ::testing::ExitedWithCode(1),
            Matching(std::string("Error: ") + text + " is no whole number from 1 to 46340\n",
                     false))
            << text;
    EXPECT_EQ(bench::Between("1e-7", 0, 1, usage), 1e-7);
    // Both bounds are exclusive, so 0 and 1 are refused along with nan, a negative value and text
    // that is not a number.
    for (const char* text : {"0", "1", "nan", "-1e-7", "x"})
        EXPECT_EXIT(
            bench::Between(text, 0, 1, usage), ::testing::ExitedWithCode(1),
            Matching(std::string("Error: ") + text + " is no number above 0 and below 1\n", false))
            << text;
}

// The built benches, on what they refuse before any work: one line (and the
// usage) on stderr, status 1, nothing on stdout, nothing left behind.
TEST(Benches, RefuseBeforeTheWork) {
    TempDir tmp, named;
    const std::string missing = tmp.file("nodir");
    struct Case {
        std::string bench;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"bench_svm",
         {missing, "classify"},
         "Error: cannot use directory " + missing + ": No such file or directory\n"},
        {"bench_svm",
         {missing, "retrain"},
         "Error: cannot use directory " + missing + ": No such file or directory\n"},
        {"bench_svm",
         {named.path(), "retrian"},
         "Error: unknown part retrian\n"
         "usage: bench_svm <directory> [classify] [train] [gsf] [retrain] [apply]\n"},
        {"bench_clustering",
         {missing},
         "Error: cannot use directory " + missing + ": No such file or directory\n"},
        {"bench_gsf_feature",
         {missing},
         "Error: cannot use directory " + missing + ": No such file or directory\n"},
        {"bench_gif",
         {"16", missing},
         "Error: cannot use directory " + missing + ": No such file or directory\n"},
        {"bench_vfdt",
         {"10", "2"},
         "Error: 2 is no number above 0 and below 1\nusage: bench_vfdt [patterns] [delta]\n"},
        {"bench_fft", {"extra"}, "Error: unknown argument extra\nusage: bench_fft\n"},
        {"bench_classify_trainers",
         {"10", named.file("c.arff"), tmp.file("nobin")},
         "Error: cannot start " + tmp.file("nobin") +
             "/KOLV_BayesClassifierTrain: No such file or directory\n"},
    };
    // Each bench runs with TMPDIR set to tmp and a 60-second limit; after refusing it must leave
    // both tmp and the named directory empty.
    for (const Case& c : cases) {
        kolv_test::RunOptions options;
        options.env["TMPDIR"] = tmp.path();
        options.timeLimitSeconds = 60;
        const kolv_test::RunResult r = kolv_test::RunPath(Bench(c.bench), c.args, options);
        EXPECT_EQ(r.status, 1) << c.bench;
        EXPECT_EQ(r.out, "") << c.bench;
        EXPECT_EQ(r.err, c.err) << c.bench;
        EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{}) << c.bench;
        EXPECT_EQ(Entries(named.path()), std::vector<std::string>{}) << c.bench;
    }
    {
        // With no arguments, bench_image_io works under TMPDIR, so a missing TMPDIR alone must
        // make it refuse.
        kolv_test::RunOptions options;
        options.env["TMPDIR"] = missing;
        const kolv_test::RunResult r = kolv_test::RunPath(Bench("bench_image_io"), {}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Error: cannot use directory " + missing + ": No such file or directory\n");
    }
}

// A whole run leaves the peer's files in the directory named, and nothing in
// $TMPDIR; with no directory named it leaves nothing at all.
TEST(Benches, WholeRunLeavesOnlyThePeersFiles) {
    TempDir tmp, named;
    kolv_test::RunOptions options;
    options.env["TMPDIR"] = tmp.path();
    options.timeLimitSeconds = 120;
    // With a directory named, only the two files meant for the peer remain there, and TMPDIR is
    // left empty.
    kolv_test::RunResult r = kolv_test::RunPath(Bench("bench_gif"), {"16", named.path()}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(named.path()), (std::vector<std::string>{"grey.gif", "table.gif"}));
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{});
    // Without a directory the run falls back to TMPDIR and must still leave nothing there.
    r = kolv_test::RunPath(Bench("bench_gif"), {"16"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{});
}

}  // namespace
