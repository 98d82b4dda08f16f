// KOLV_Polynomial and KOLV_Fish against a replay of the C library's rand(),
// and the two comparison programs with their messages and statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "KOLV_FileCompare.h"
#include "KOLV_Pages.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

// Runs the program with the temporary directory as its working directory, so relative names such
// as "p.bin" are written there and found again through dir.file.
RunResult Exec(const std::string& program, const std::vector<std::string>& args,
               const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

// --- Polynomial --------------------------------------------------------------------

TEST(Polynomial, SeededPointsReplayRand) {
    TempDir dir;
    // Asks for 200 patterns from seed 42. The test then replays x as the first draw, scaled into
    // [-1, 2], and y as the second, scaled from 0.5 toward -3.
    RunResult r = Exec("KOLV_Polynomial",
                       {"-o", "p.bin", "-p", "200", "-s", "42", "-x", "-1", "2", "-y", "0.5", "-3", "-B"},
                       dir);
    // Streams the program's stderr into the failure message, so a nonzero status shows its cause.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("p.bin").c_str(), "class", nullptr));
    ASSERT_EQ(set.NumPatterns(), 200);
    EXPECT_EQ(set.mRelation, "generated");
    EXPECT_EQ(set.mAttributes[0]->mName, "x0");
    EXPECT_EQ(set.mAttributes[1]->mName, "x1");
    // Re-seeding rand() in this process with the program's seed only reproduces its points if both
    // use the same C library generator and make their draws in the same order.
    std::srand(42);
    int ones = 0;
    for (int i = 0; i < 200; ++i) {
        // A draw of half of 2147483647 gives 0.5 x 3 + -1 = 0.5.
        double x = std::rand() / 2147483647.0 * (2.0 - -1.0) + -1.0;
        // The scale is -3.5, so a draw of 0 gives 0.5 and the largest draw gives -3. Each pattern
        // takes two draws: x first, then y.
        double y = std::rand() / 2147483647.0 * (-3.0 - 0.5) + 0.5;
        // The set holds floats, so the replayed double is rounded once to float before the exact
        // comparison.
        EXPECT_EQ(set.mPatterns[i][0], float(x)) << i;
        EXPECT_EQ(set.mPatterns[i][1], float(y)) << i;
        // Class 1 marks points above the line y = x. For example, x = 0.5 and y = 0.8 gives 1, and
        // x = 0.5 and y = -1 gives 0.
        EXPECT_EQ(set.GetClass(i), y > x ? 1 : 0) << i;
        ones += set.GetClass(i);
    }
    // Both classes must occur, or the class check above could pass with a constant label.
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 200);
}

TEST(Polynomial, RangesAndRefusals) {
    TempDir dir;
    // With no -p the set holds 1000 patterns. Every y in [2, 3] lies above every x in [0, 1], so
    // each class must be 1.
    RunResult r = Exec("KOLV_Polynomial", {"-o", "p.arff", "-x", "0", "1", "-y", "2", "3"}, dir);
    ASSERT_EQ(r.status, 0);
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("p.arff").c_str(), "class", nullptr));
    EXPECT_EQ(set.NumPatterns(), 1000);
    for (int i = 0; i < set.NumPatterns(); ++i) ASSERT_EQ(set.GetClass(i), 1);

    // A negative count is refused before the output file is created, so no partial file is left
    // behind.
    r = Exec("KOLV_Polynomial", {"-o", "n.arff", "-p", "-1"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Number of patterns must not be negative\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.arff")));

    // The help request, a run with no -o, and two other argument lists the program rejects all
    // exit with 1 and print its usage.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"-p", "3"},
          std::vector<std::string>{"-o", "x", "-m", "2"}, std::vector<std::string>{"-o", "x", "-n"}}) {
        r = Exec("KOLV_Polynomial", args, dir);
        EXPECT_EQ(r.status, 1);
        // rfind(prefix, 0) == 0 holds only when stderr begins with the prefix.
        EXPECT_EQ(r.err.rfind("Program: KOLV_Polynomial\n", 0), 0u);
    }
}

// Counts whose rows the machine cannot hold are refused with the memory
// message before a row is made, and with no address-space limit that the
// program could go by: the rows were once made one by one until the system
// ended the run.  A row of the set takes 40 bytes (its three values in a
// block of 32, and its pointer): 2^30 rows take 43 GB where their values
// alone take 13 GB, which a machine of 16 or 32 GB would let through.  The
// watch ends a run that grows.
TEST(Polynomial, PatternsBeyondTheMemoryAreRefusedAtOnce) {
    for (const char* count : {"2147483647", "1073741824"}) {
        // 40 x 1073741824 is about 4.3e10 bytes. A machine that reports room for that would let
        // the program start building rows, so the count is only reported as skipped.
        if (KOLV_FitsInMemory(40.0 * std::atof(count))) {
            std::printf("skipped %s: this machine could hold the rows\n", count);
            continue;
        }
        TempDir dir;
        RunOptions o;
        o.workdir = dir.path();
        // 1 << 20 KB is 1 GiB of resident memory. Together with the 60-second limit, it bounds a
        // run that starts making rows anyway.
        o.residentLimitKb = 1 << 20;
        o.timeLimitSeconds = 60;
        const RunResult r = kolv_test::Run("KOLV_Polynomial", {"-o", "big.arff", "-p", count}, o);
        EXPECT_EQ(r.status, 1) << count;
        EXPECT_EQ(r.out, "") << count;
        EXPECT_EQ(r.err, "Error: Not enough memory in KOLV_Polynomial\n") << count;
        // A refused run must leave no output file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("big.arff"))) << count;
    }
}

// --- Fish --------------------------------------------------------------------------

const char kFishHeader[] =
    "@relation fish\n\n"
    "@attribute season {Winter, Spring, Summer, Autumn}\n"
    "@attribute locale {NorthAtlantic, SouthAtlantic}\n"
    "@attribute lightness {Light_, Medium, Dark__}\n"
    "@attribute thickness {Wide, Thin}\n"
    "@attribute fish {Salmon_, SeaBass}\n"
    "\n@data\n";

// Takes one rand() draw u in [0, 1] and returns the first index whose running sum reaches u. For
// example, with {0.6, 0.4} and u = 0.7: 0.6 < 0.7, then 1.0 >= 0.7, so it returns 1. Each call
// uses exactly one draw, so the order of calls must match the program's.
int Draw(std::vector<double> p) {
    double u = std::rand() / 2147483647.0, sum = 0.0;
    for (size_t c = 0; c < p.size(); ++c)
        if ((sum += p[c]) >= u) return int(c);
    // Returns the last index when rounding leaves the running sum just below u.
    return int(p.size()) - 1;
}

TEST(Fish, RecordsReplayRandInDrawOrder) {
    TempDir dir;
    RunResult r = Exec("KOLV_Fish", {"-o", "fish.arff", "-p", "300", "-s", "7"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const char* seasons[] = {"Winter", "Spring", "Summer", "Autumn"};
    const char* locales[] = {"NorthAtlantic", "SouthAtlantic"};
    const char* light[] = {"Light_", "Medium", "Dark__"};
    const char* thick[] = {"Wide", "Thin"};
    const char* fishes[] = {"Salmon_", "SeaBass"};
    // Gives the chance of Salmon_, indexed by [season][locale]. For example, Summer in
    // SouthAtlantic gives 0.1, so a draw above 0.1 picks SeaBass.
    const double salmon[4][2] = {{0.5, 0.7}, {0.6, 0.8}, {0.4, 0.1}, {0.2, 0.3}};
    std::string expected = kFishHeader;
    std::srand(7);
    for (int i = 0; i < 300; ++i) {
        // Draws in the order season, locale, fish, lightness, thickness: five draws per record.
        // The written line puts the fish last instead.
        int s = Draw({0.25, 0.25, 0.25, 0.25});
        int l = Draw({0.6, 0.4});
        int f = Draw({salmon[s][l], 1.0 - salmon[s][l]});
        // Lightness and thickness follow a different distribution for each fish drawn just before
        // them.
        int li = Draw(f == 0 ? std::vector<double>{0.6, 0.2, 0.2} : std::vector<double>{0.2, 0.3, 0.5});
        int t = Draw(f == 0 ? std::vector<double>{0.3, 0.7} : std::vector<double>{0.6, 0.4});
        expected += std::string(seasons[s]) + ", " + locales[l] + ", " + light[li] + ", " + thick[t] +
                    ", " + fishes[f] + "\n";
    }
    // Compares the whole file byte for byte, header included, so any change in draw order or
    // spacing shows.
    EXPECT_EQ(ReadFile(dir.file("fish.arff")), expected);
}

TEST(Fish, NoRecordsAndFailures) {
    TempDir dir;
    // A count of 0 still writes the header and succeeds.
    RunResult r = Exec("KOLV_Fish", {"-o", "fish.arff", "-p", "0"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir.file("fish.arff")), kFishHeader);
    // The directory does not exist, so opening for write fails and the run exits with 1.
    r = Exec("KOLV_Fish", {"-o", "no/dir/fish.arff"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not open file no/dir/fish.arff for write\n");
    // Opening /dev/full succeeds, but writes fail for lack of space, so the write message is
    // expected rather than the open one.
    r = Exec("KOLV_Fish", {"-o", "/dev/full", "-p", "5000"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not write to /dev/full\n");
    // Without -o the program prints its usage and exits with 1.
    r = Exec("KOLV_Fish", {"-p", "3"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Program: KOLV_Fish\n", 0), 0u);
}

// --- Number reader -----------------------------------------------------------------

TEST(CompareAscii, NumberReader) {
    struct Case {
        const char* text;
        // Holds the number of bytes the reader is expected to consume for this case.
        size_t length;  // consumed; 0: no number
        double value;
    };
    // For example, "2.5E-2," consumes 6 bytes and stops at the comma, giving 0.025. "3e-x"
    // consumes only "3", because an exponent sign with no digit is left as text. In "1\xb5", a
    // byte above 0x7f ends the number after one digit.
    const std::vector<Case> cases = {
        {"-1.5", 4, -1.5},   {"+2", 2, 2.0},        {"12.", 3, 12.0},   {".5x", 2, 0.5},
        {"1e3", 3, 1000.0},  {"2.5E-2,", 6, 0.025}, {"7e+1", 4, 70.0},  {"3e", 1, 3.0},
        {"3e-", 1, 3.0},     {"3e-x", 1, 3.0},      {"4e0", 3, 4.0},    {"-", 0, 0.0},
        {"-.", 0, 0.0},      {"abc", 0, 0.0},       {"0012", 4, 12.0},  {"1\xb5", 1, 1.0},
        // An exponent needs a mantissa digit before it: "e5" is text.
        {"e5", 0, 0.0},      {"-e5", 0, 0.0},       {".e5", 0, 0.0},    {".5e1", 4, 5.0},
        // A zero mantissa stays 0 whatever its exponent (not 0 x inf).
        {"0e400", 5, 0.0},   {"-0.0E+99999", 11, 0.0},
        {"1e400", 5, HUGE_VAL},
    };
    for (const Case& c : cases) {
        // The value is only checked when n > 0, so what the reader leaves in v otherwise is not
        // tested.
        double v = -99.0;
        std::string text = c.text;
        size_t n = Strtod(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &v);
        EXPECT_EQ(n, c.length) << c.text;
        if (n > 0) {
            // EXPECT_DOUBLE_EQ treats two equal infinities as equal, which the HUGE_VAL case
            // relies on.
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // The reader stops where the data ends, not at a terminator.
    double v = 0.0;
    // Given a length of 3, the reader must stop after "123" even though more digits follow in
    // memory.
    EXPECT_EQ(Strtod(reinterpret_cast<const unsigned char*>("123456"), 3, &v), 3u);
    EXPECT_EQ(v, 123.0);
}

// --- CompareAscii ------------------------------------------------------------------

TEST(CompareAscii, Outcomes) {
    // The expected statuses are 0 for a match, 3 for a differing text byte and 4 for a number
    // outside the tolerance. Each message names the first line that differs.
    struct Case {
        std::string first, second;
        std::vector<std::string> extra;
        int status;
        std::string out;
    };
    // The default tolerance accepts 1.0 against 1.001 but not 1.02, and "-m 0.05" lets 1.02
    // through. A file that ends early ("1 2" against "1 2 3") still gives status 0.
    const std::vector<Case> cases = {
        {"1.0\n", "1.001\n", {}, 0, ""},
        {"1.0\n", "1.02\n", {}, 4, "Files differ at line 1 [1.000000 - 1.020000].\n"},
        {"x -1.5 y", "x -1.5 y", {}, 0, ""},
        {"-1.5", "1.5", {}, 4, "Files differ at line 1 [-1.500000 - 1.500000].\n"},
        {"-1.5", "-0.5", {}, 4, "Files differ at line 1 [-1.500000 - -0.500000].\n"},
        {"1.0\n", "1.02\n", {"-m", "0.05"}, 0, ""},
        {"abc\nabd\n", "abc\nabe\n", {}, 3, "Files differ at line 2 [d - e].\n"},
        // The newline right after a number counts.
        {"a 1\n2\nz", "a 1\n2\ny", {}, 3, "Files differ at line 3 [z - y].\n"},
        {"a 1\n5", "a 1\n6", {}, 4, "Files differ at line 2 [5.000000 - 6.000000].\n"},
        {"1 2 3", "1 2", {}, 0, ""},
        {"abc", "abcdef", {}, 0, ""},
        {"x1", "x+", {}, 3, "Files differ at line 1 [1 - +].\n"},
        // 'e' without a digit after it is text.
        {"2e x", "2f x", {}, 3, "Files differ at line 1 [e - f].\n"},
        {"1e2", "100", {}, 0, ""},
        // Words ending in e or E before digits: the digits are compared.
        {"frame12", "frame13", {}, 4, "Files differ at line 1 [12.000000 - 13.000000].\n"},
        {"type1", "type9", {}, 4, "Files differ at line 1 [1.000000 - 9.000000].\n"},
        {"TYPE1 x", "TYPE1 x", {}, 0, ""},
        {"0e400", "7", {}, 4, "Files differ at line 1 [0.000000 - 7.000000].\n"},
        {"0e400", "0", {}, 0, ""},
        // Equal infinities are the same; opposite ones and NaN differ.
        {"1e400 a", "2e999 a", {}, 0, ""},
        {"1e400", "-1e400", {}, 4, "Files differ at line 1 [inf - -inf].\n"},
        {std::string(1, '1') + std::string(400, '0') + "e-400", "1", {}, 4,
         "Files differ at line 1 [-nan - 1.000000].\n"},  // inf / inf
        {std::string(400, '9') + "e-400 x", std::string(400, '9') + "e-400 x", {}, 0, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("a"), c.first);
        WriteFile(dir.file("b"), c.second);
        // The extra options follow the file names, so "-m 0.05" is appended after "-t b".
        std::vector<std::string> args = {"-o", "a", "-t", "b"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = Exec("KOLV_CompareAscii", args, dir);
        EXPECT_EQ(r.status, c.status) << c.first << " / " << c.second;
        EXPECT_EQ(r.out, c.out) << c.first << " / " << c.second;
        // Differences are reported on stdout, and stderr stays empty in every case.
        EXPECT_EQ(r.err, "");
    }
}

// Status 1 blames the -o file and status 2 the -t file. An empty file counts as unreadable. When
// both files are empty, the -o file is the one reported. The directory "." passes stat but cannot
// be read.
TEST(CompareAscii, UnreadableFilesAndHelp) {
    TempDir dir;
    WriteFile(dir.file("a"), "1\n");
    WriteFile(dir.file("empty"), "");
    WriteFile(dir.file("empty2"), "");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"-o", "empty", "-t", "empty2"}, 1, "Could not read file empty\n"},
        {{"-o", "a", "-t", "empty"}, 2, "Could not read file empty\n"},
        {{"-o", "missing", "-t", "a"}, 1, "Could not stat file missing\n"},
        {{"-o", "a", "-t", "missing"}, 2, "Could not stat file missing\n"},
        {{"-o", "a", "-t", "."}, 2, "Could not read file .\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Exec("KOLV_CompareAscii", c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args[3];
        EXPECT_EQ(r.out, c.out);
    }
    // Help, or a missing -o or -t, gives status 5 with nothing on stdout.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"-o", "a"},
          std::vector<std::string>{"-t", "a"}}) {
        RunResult r = Exec("KOLV_CompareAscii", args, dir);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Program: KOLV_CompareAscii\n", 0), 0u);
        EXPECT_NE(r.err.find("  5  invalid command line"), std::string::npos);
        // "frame12" reads no exponent: the help must say that an 'e' needs a
        // mantissa digit before it, not only a digit after it.
        EXPECT_NE(r.err.find("only after a digit of the number's\n  mantissa"),
                  std::string::npos);
    }
}

// --- CompareBinary -----------------------------------------------------------------

std::string Bytes(size_t n, char fill = 'a') { return std::string(n, fill); }

TEST(CompareBinary, Outcomes) {
    // Builds a file of four signature bytes followed by 400 bytes of 'a'.
    const std::string hdf4 = std::string("\x0e\x03\x13\x01", 4) + Bytes(400);
    std::string hdf4Header = hdf4;
    // Changes at offsets 10 and 294 go unreported when both files carry the signature, so that
    // span is skipped. The change at 295 is reported.
    hdf4Header[294] = 'z';
    hdf4Header[10] = 'q';
    std::string hdf4Body = hdf4;
    hdf4Body[295] = 'z';
    // The 200000-byte file, with its difference at offset 70000, checks that comparison continues
    // beyond the first part read.
    std::string big = Bytes(200000);
    std::string bigLate = big;
    bigLate[70000] = 'b';
    std::string high = Bytes(10);
    // Bytes 0x80 and 0x7f check that a byte above 0x7f prints as 0x80, not as a negative value.
    high[3] = '\x80';
    std::string low = Bytes(10);
    low[3] = '\x7f';
    struct Case {
        const char* name;
        std::string first, second;
        int status;
        std::string out;
    };
    // A size mismatch gives status 3 before any content is compared. Bytes print in hex without
    // zero padding, for example 0x1.
    const std::vector<Case> cases = {
        {"identical", big, big, 0, ""},
        {"empty", "", "", 0, ""},
        {"sizes", "abc", "abcd", 3, "Files are not the same size\n"},
        {"HDF4 header only", hdf4, hdf4Header, 0, ""},
        {"HDF4 body", hdf4, hdf4Body, 4, "Files differ at 295 [0x61 - 0x7a].\n"},
        {"offset 0", "xbc", "ybc", 4, "Files differ at 0 [0x78 - 0x79].\n"},
        // Only one of the two is an HDF4 file: everything is compared.
        {"one signature", hdf4, std::string("\x0e\x03\x13\x02", 4) + Bytes(400), 4,
         "Files differ at 3 [0x1 - 0x2].\n"},
        {"high bit", high, low, 4, "Files differ at 3 [0x80 - 0x7f].\n"},
        {"past the first block", big, bigLate, 4, "Files differ at 70000 [0x61 - 0x62].\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("a"), c.first);
        WriteFile(dir.file("b"), c.second);
        RunResult r = Exec("KOLV_CompareBinary", {"-o", "a", "-t", "b"}, dir);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// A file that cannot be stat'ed gives status 1 or 2 by its side, and the message goes to stdout.
TEST(CompareBinary, UnreadableFilesAndHelp) {
    TempDir dir;
    WriteFile(dir.file("a"), "abc");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"-o", "missing", "-t", "a"}, 1, "Could not stat file missing\n"},
        {{"-o", "a", "-t", "missing"}, 2, "Could not stat file missing\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Exec("KOLV_CompareBinary", c.args, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"-o", "a"},
          std::vector<std::string>{"-t", "a"}}) {
        RunResult r = Exec("KOLV_CompareBinary", args, dir);
        // Help, or a missing file option, gives status 5, as for the text comparison.
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.err.rfind("Program: KOLV_CompareBinary\n", 0), 0u);
        EXPECT_NE(r.err.find("  5  invalid command line"), std::string::npos);
    }
}

}  // namespace
