// The rule programs run as built: KOLV_RuleUnion, KOLV_EvaluateRulesets,
// KOLV_RuleSelect and KOLV_RuleFeatures, with stdout, stderr, exit status
// and the files they write checked apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "KOLV_RuleTileFeatures.h"
#include "kolv_testing.h"
#include "tool_test_util.h"

using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Exists;
using tool_test::HelpCase;
using tool_test::ImageBytes;
using tool_test::In;

namespace {

// Runs the built program with the options that In builds for dir. The tests pass bare names such
// as "rules", "img" and "out" and then look for them through dir.file, so those names are taken
// relative to dir.
RunResult RunIn(const TempDir& dir, const char* program, const std::vector<std::string>& args) {
    return kolv_test::Run(program, args, In(dir));
}

// --- help texts and rejected options ----------------------------------------

class Help : public ::testing::TestWithParam<HelpCase> {};

// The rule file and the image are written first, so each case is refused for its options and not
// for a missing input. Every case must print the help text and end with status 1.
TEST_P(Help, ShowsTheHelpTextWithStatus1) {
    TempDir dir;
    WriteFile(dir.file("rules"), "* [0 0 1] : . 0.1 0.1 0.1 0.1\n");
    WriteFile(dir.file("img"), ImageBytes(2, 2, 1, {0, 1, 1, 0}));
    const RunResult r = RunIn(dir, GetParam().program, GetParam().args);
    tool_test::ExpectHelpRun(r, GetParam().program, dir);
}

// Most cases leave out a required option: -o for the union, -I for the evaluator, -i for the
// selector, -r for the features. Others ask for -h or give a tile size the evaluator cannot use.
INSTANTIATE_TEST_SUITE_P(
    RulePrograms, Help,
    ::testing::Values(
        HelpCase{"KOLV_RuleUnion", {}}, HelpCase{"KOLV_RuleUnion", {"-h"}},
        HelpCase{"KOLV_RuleUnion", {"-i", "rules"}},
        // No first set to add to.
        HelpCase{"KOLV_RuleUnion", {"-i", "-o", "out"}},
        HelpCase{"KOLV_EvaluateRulesets", {"-i", "rules", "-o", "out"}},
        HelpCase{"KOLV_EvaluateRulesets", {"-h", "-i", "rules", "-o", "out", "-I", "img"}},
        // "20" reads as 20 x 0, and a tile of width 0 would divide by 0.
        HelpCase{"KOLV_EvaluateRulesets", {"-i", "rules", "-o", "out", "-I", "img", "-s", "20"}},
        HelpCase{"KOLV_EvaluateRulesets",
                 {"-i", "rules", "-o", "out", "-I", "img", "-s", "-3 4"}},
        HelpCase{"KOLV_RuleSelect", {"-o", "out"}}, HelpCase{"KOLV_RuleSelect", {"-c", "-h"}},
        HelpCase{"KOLV_RuleFeatures", {"-i", "img", "-o", "out"}},
        HelpCase{"KOLV_RuleFeatures", {"-h", "-i", "img", "-o", "out", "-r", "rules"}}));

// The files img and m are never written here. The check uses rfind at 0, so stderr must begin with
// the odd-size message and the program line, ahead of anything about the absent inputs. No output
// file may be created.
TEST(RuleFeaturesProgram, NegativeTileIsMadeOddThenRefused) {
    TempDir dir;
    const RunResult r =
        RunIn(dir, "KOLV_RuleFeatures", {"-i", "img", "-o", "out", "-r", "m", "-t", "-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("RuleFeatures tile size must be odd\nProgram: KOLV_RuleFeatures\n", 0),
              0u)
        << r.err;
    EXPECT_FALSE(Exists(dir.file("out")));
}

// --- KOLV_RuleUnion ------------------------------------------------------------

const char* const kFirst =
    "* [0 0 1] : [1 0 1] . 0.50000 0.00000 0.60000 0.10000\n"
    "text between rules\n"
    "* [0 0 1] : [1 0 1] . 0.40000 0.20000 0.30000 0.00100\n"
    "* [0 1 2] : [1 0 2] . 0.30000 0.05000 0.40000 0.05000\n";

// Reading "a a" reads kFirst twice. Each read reports 3 rules, because the "text between rules"
// line is skipped and not counted. The union adds 0 of 3, yet the first file's two rules with the
// same pattern and different numbers both stay.
TEST(RuleUnionProgram, SameFileTwiceAddsNothingAndKeepsItsOwnDuplicates) {
    TempDir dir;
    WriteFile(dir.file("a"), kFirst);
    WriteFile(dir.file("b"),
              "* [1 0 1] : [0 0 1] . 0.1 0.1 0.1 0.1\n"
              "* [1 0 1] : [0 0 1] . 0.2 0.2 0.2 0.2\n"
              "* [0 1 2] : [1 0 2] . 0.9 0.9 0.9 0.9\n");
    // The -i option takes one argument that holds the whole space-separated list of rule-set
    // files.
    RunResult r = RunIn(dir, "KOLV_RuleUnion", {"-i", "a a", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n"
              "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n"
              "KOLV_ImageARSet::Union - added 0 of 3 rules.\n");
    // The spreads read as 0.00000 and 0.00100 are written back as 0.00500. The 0.05000 spread,
    // being above that, is kept.
    const std::string first =
        "* [0 0 1] : [1 0 1] . 0.50000 0.00500 0.60000 0.10000\n"
        "* [0 0 1] : [1 0 1] . 0.40000 0.20000 0.30000 0.00500\n"
        "* [0 1 2] : [1 0 2] . 0.30000 0.05000 0.40000 0.05000\n";
    EXPECT_EQ(ReadFile(dir.file("out")), first);

    // A later file's duplicates are added once; its rules equal to earlier
    // ones are not.
    r = RunIn(dir, "KOLV_RuleUnion", {"-i", "a b", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(kolv_test::Contains(r.out, "KOLV_ImageARSet::Union - added 1 of 3 rules.\n"));
    EXPECT_EQ(ReadFile(dir.file("out")),
              first + "* [1 0 1] : [0 0 1] . 0.10000 0.10000 0.10000 0.10000\n");
}

TEST(RuleUnionProgram, UnreadableInputOrOutputEndsWith1AfterDoingTheRest) {
    TempDir dir;
    WriteFile(dir.file("a"), kFirst);
    // A file that cannot be opened is reported but acts as an empty set ("added 0 of 0"), and the
    // output is still written. That output is kFirst's 3 rules, each written line being 54
    // characters, for example "* [0 0 1] : [1 0 1] . 0.50000 0.00500 0.60000 0.10000\n".
    RunResult r = RunIn(dir, "KOLV_RuleUnion", {"-i", "a missing", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open rule file missing.\n");
    EXPECT_TRUE(kolv_test::Contains(r.out, "added 0 of 0 rules.\n"));
    EXPECT_EQ(ReadFile(dir.file("out")).size(), 3 * 54u);

    // The directory "no" does not exist in dir, so the output file cannot be created, and the run
    // must end with status 1.
    r = RunIn(dir, "KOLV_RuleUnion", {"-i", "a", "-o", "no/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file no/out.\n");

    // A malformed rule ends the program before anything is written.
    WriteFile(dir.file("bad"), "* [0 0 1] . 1 1 1 1\n");
    // Unlike a missing file, a rule with no ":" stops the run before out2 is written at all.
    r = RunIn(dir, "KOLV_RuleUnion", {"-i", "a bad", "-o", "out2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Expected separator inside association rule.\n");
    EXPECT_FALSE(Exists(dir.file("out2")));
}

// --- KOLV_EvaluateRulesets -----------------------------------------------------

// 20 x 20, value 1 in the even columns left of 14, else 0.
std::string StripeImage() {
    std::vector<float> v;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) v.push_back(x % 2 == 0 && x < 14 ? 1.0f : 0.0f);
    return ImageBytes(20, 20, 1, v);
}

// The -s "4 4" option sets a 4 × 4 tile and -t "2 2" a grid of 2 × 2 tiles. A rule that never
// holds gets zero for every statistic, confidence included. A rule that reaches past the image
// keeps its read values, with spreads raised to 0.005. The run still ends with status 0, and only
// the first rule's progress line is printed.
TEST(EvaluateRulesetsProgram, TileStatisticsOfATwoByTwoGrid) {
    TempDir dir;
    WriteFile(dir.file("img"), StripeImage());
    WriteFile(dir.file("rules"),
              "* [0 0 1] : [0 1 1] . 0.9 0.9 0.9 0.9\n"   // down from a 1 stays 1
              "* [0 0 1] : [1 0 1] . 0.9 0.9 0.9 0.9\n"   // right of a 1 never is
              "* [0 0 1] : [3 0 1] . 0.7 0.0 0.7 0.0\n");  // reaches beyond the image
    const RunResult r = RunIn(dir, "KOLV_EvaluateRulesets",
                            {"-i", "rules", "-o", "out", "-s", "4 4", "-t", "2 2", "-I", "img"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n"
              "Rule 0 of 3\n");
    EXPECT_EQ(r.err, "ComputeStatistics - X size specified is too large for image.\n");
    // Tiles centred at x = 10 (positions 8 .. 12: three stripes of five rows)
    // and x = 14 (12 .. 16: one stripe), each divided by 4 x 4: supports
    // 15/16 and 5/16, mean 0.625 and spread 0.3125; confidence always 1.
    EXPECT_EQ(ReadFile(dir.file("out")),
              "* [0 0 1] : [0 1 1] . 0.62500 0.31250 1.00000 0.00000\n"
              "* [0 0 1] : [1 0 1] . 0.00000 0.00000 0.00000 0.00000\n"
              "* [0 0 1] : [3 0 1] . 0.70000 0.00500 0.70000 0.00500\n");
}

TEST(EvaluateRulesetsProgram, DefaultsZeroTilesAndFailures) {
    TempDir dir;
    WriteFile(dir.file("img"), StripeImage());
    WriteFile(dir.file("rules"), "* [0 0 1] : [0 1 1] . 0.9 0.9 0.9 0.9\n");
    // The default grid of 10 x 10 tiles of 20 needs 210 pixels.
    RunResult r = RunIn(dir, "KOLV_EvaluateRulesets", {"-i", "rules", "-o", "out", "-I", "img"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ComputeStatistics - X size specified is too large for image.\n");
    EXPECT_EQ(ReadFile(dir.file("out")), "* [0 0 1] : [0 1 1] . 0.90000 0.90000 0.90000 0.90000\n");

    // A grid with 0 tiles across is not refused. It yields all-zero statistics.
    r = RunIn(dir, "KOLV_EvaluateRulesets",
            {"-i", "rules", "-o", "out", "-I", "img", "-s", "4 4", "-t", "0 2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir.file("out")), "* [0 0 1] : [0 1 1] . 0.00000 0.00000 0.00000 0.00000\n");

    // With the image unreadable, stdout stays empty, so the rule file is never reported as read.
    r = RunIn(dir, "KOLV_EvaluateRulesets", {"-i", "rules", "-o", "out", "-I", "noimg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");

    // The out file no longer holds the previous run's rule. It reads back empty after the rule
    // file fails to open.
    r = RunIn(dir, "KOLV_EvaluateRulesets",
            {"-i", "missing", "-o", "out", "-I", "img", "-s", "4 4", "-t", "2 2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open rule file missing.\n");
    EXPECT_EQ(ReadFile(dir.file("out")), "");
}

// --- KOLV_RuleSelect -----------------------------------------------------------

const char* const kClass0 =
    "* [0 1 1] : [1 0 1] . 0.50000 0.10000 0.60000 0.10000\n"
    "* [0 1 2] : [1 0 2] . 0.30000 0.05000 0.40000 0.05000\n"
    "* [1 1 0] : [0 0 1] . 0.04000 0.01000 0.50000 0.10000\n"
    "* [2 0 1] : [0 2 1] . 0.20000 0.02000 0.90000 0.02000\n";
// Class 1 lacks rule [2 0 1] : [0 2 1] and class 2 lacks [0 1 2] : [1 0 2]. Rules also appear in a
// different order in each class. The matrix follows class 0's order and writes kAbsent cells for a
// rule that a class lacks.
const char* const kClass1 =
    "* [0 1 1] : [1 0 1] . 0.10000 0.05000 0.60000 0.10000\n"
    "* [1 1 0] : [0 0 1] . 0.35000 0.05000 0.20000 0.10000\n"
    "* [0 1 2] : [1 0 2] . 0.30000 0.05000 0.80000 0.05000\n";
const char* const kClass2 =
    "* [0 1 1] : [1 0 1] . 0.45000 0.10000 0.10000 0.10000\n"
    "* [2 0 1] : [0 2 1] . 0.60000 0.05000 0.50000 0.05000\n"
    "* [1 1 0] : [0 0 1] . 0.30000 0.10000 0.30000 0.10000\n";

// Three sets are read (4, 3 and 3 rules). The matrix then holds 4 rules, the distinct patterns
// over all classes.
const char* const kReadLines =
    "KOLV_ImageARSet::KOLV_ImageARSet - read 4 rules\n"
    "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n"
    "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n"
    "KOLV_ImageARMatrix::KOLV_ImageARMatrix - 4 rules\n";

// These are the four rules as the matrix writes them, in class 0's order, each followed by its
// cells.
const char* const kRule0 = "* [0 1 1] : [1 0 1] . 0.50000 0.10000 0.60000 0.10000\n";
const char* const kRule1 = "* [0 1 2] : [1 0 2] . 0.30000 0.05000 0.40000 0.05000\n";
const char* const kRule2 = "* [1 1 0] : [0 0 1] . 0.04000 0.01000 0.50000 0.10000\n";
const char* const kRule3 = "* [2 0 1] : [0 2 1] . 0.20000 0.02000 0.90000 0.02000\n";
// This is the cell line for a class that lacks the rule, with all four statistics set to -1.
const char* const kAbsent = "-1.00000 -1.00000 -1.00000 -1.00000\n";

// The cells of each rule with the given support and confidence spreads
// ("" keeps the stored one).
std::string Cells(int rule, const std::string& ssd, const std::string& csd) {
    struct Cell {
        const char *sm, *ssd, *cm, *csd;
    };
    // Rows are rules and columns are classes, with values copied from kClass0..2. A nullptr row
    // marks rule 1 missing from class 2 and rule 3 missing from class 1.
    static const Cell cells[4][3] = {
        {{"0.50000", "0.10000", "0.60000", "0.10000"},
         {"0.10000", "0.05000", "0.60000", "0.10000"},
         {"0.45000", "0.10000", "0.10000", "0.10000"}},
        {{"0.30000", "0.05000", "0.40000", "0.05000"},
         {"0.30000", "0.05000", "0.80000", "0.05000"},
         {nullptr, nullptr, nullptr, nullptr}},
        {{"0.04000", "0.01000", "0.50000", "0.10000"},
         {"0.35000", "0.05000", "0.20000", "0.10000"},
         {"0.30000", "0.10000", "0.30000", "0.10000"}},
        {{"0.20000", "0.02000", "0.90000", "0.02000"},
         {nullptr, nullptr, nullptr, nullptr},
         {"0.60000", "0.05000", "0.50000", "0.05000"}}};
    std::string text;
    for (const Cell& c : cells[rule]) {
        // An absent cell is written as kAbsent whatever spreads are asked for.
        if (!c.sm) {
            text += kAbsent;
            continue;
        }
        // For example, Cells(0, "", "100.00000") gives "0.50000 0.10000 0.60000 100.00000" for
        // class 0. It replaces only the confidence spread in each present cell.
        text += std::string(c.sm) + " " + (ssd.empty() ? c.ssd : ssd) + " " + c.cm + " " +
                (csd.empty() ? c.csd : csd) + "\n";
    }
    return text;
}

// Here method is the value given to -s, printed is the stdout expected after kReadLines, and
// matrix is the expected out file.
struct SelectCase {
    const char* method;
    const char* printed;
    std::string matrix;
};

// The matrix header starts with the rule count and the class count ("4 3", "2 3", "0 0"), and its
// thresholds follow. The printed differences match the gap between two classes' means over the
// larger spread. For example, rule 2 for class 1 against 0: (0.35 − 0.04) / 0.05 = 6.2. Where
// class 1 lacks rule 3, 7.5 matches (0.2 − 0.05) / 0.02, with 0.05 being the header's first
// threshold.
TEST(RuleSelectProgram, GoldenFilesOfTheFourMethods) {
    TempDir dir;
    WriteFile(dir.file("c0"), kClass0);
    WriteFile(dir.file("c1"), kClass1);
    WriteFile(dir.file("c2"), kClass2);
    // This is the spread written into the cells of a statistic that the golden matrices show as
    // set aside, such as the confidence spreads of rules chosen for support.
    const std::string m = "100.00000";
    const SelectCase cases[] = {
        {"1",
         "Class  0 -  1 +++ Rule      1 has difference 8.000000, type 2\n"
         "Class  0 -  1 +++ Rule      3 has difference 7.500000, type 1\n"
         "Class  0 -  1 +++ Rule      0 has difference 4.000000, type 1\n"
         "Class  0 -  2 +++ Rule      3 has difference 8.000001, type 1\n"
         "Class  0 -  2 +++ Rule      0 has difference 5.000000, type 2\n"
         "Class  0 -  2 +++ Rule      1 has difference 5.000000, type 1\n"
         "Class  1 -  0 +++ Rule      1 has difference 8.000000, type 2\n"
         "Class  1 -  0 +++ Rule      2 has difference 6.200000, type 1\n"
         "Class  1 -  0 +++ Rule      0 has difference 4.000000, type 1\n"
         "Class  1 -  2 +++ Rule      0 has difference 5.000000, type 2\n"
         "Class  1 -  2 +++ Rule      1 has difference 5.000000, type 1\n"
         "Class  1 -  2 +++ Rule      2 has difference 1.000000, type 2\n"
         "Class  2 -  0 +++ Rule      3 has difference 8.000001, type 1\n"
         "Class  2 -  0 +++ Rule      0 has difference 5.000000, type 2\n"
         "Class  2 -  0 +++ Rule      2 has difference 2.600000, type 1\n"
         "Class  2 -  1 +++ Rule      3 has difference 11.000000, type 1\n"
         "Class  2 -  1 +++ Rule      0 has difference 5.000000, type 2\n"
         "Class  2 -  1 +++ Rule      2 has difference 1.000000, type 2\n",
         // Rule 1 was first selected for its confidence, the others for
         // their support.
         std::string("4 3 0.05000 0.50000\n") + kRule0 + Cells(0, "", m) + kRule1 +
             Cells(1, m, "") + kRule2 + Cells(2, "", m) + kRule3 + Cells(3, "", m)},
        {"2",
         "Class  0 +++ Rule      3 has difference 7.500000\n"
         "Class  1 +++ Rule      1 has difference 5.000000\n"
         "Class  2 +++ Rule      3 has difference 8.000001\n",
         std::string("2 3 0.05000 0.50000\n") + kRule1 + Cells(1, "", "") + kRule3 +
             Cells(3, "", "")},
        // The threshold falls in float steps: 4.900003, not 4.9.
        {"3",
         "Rule 3 satisfied 3 pairs at 8.000000\n"
         "Rule 1 satisfied 2 pairs at 8.000000\n"
         "Rule 0 satisfied 1 pairs at 4.900003\n",
         std::string("3 3 0.05000 0.50000\n") + kRule0 + Cells(0, "", "") + kRule1 +
             Cells(1, "", "") + kRule3 + Cells(3, "", "")},
        {"4",
         "Min Rule 0 performance (4.000000 4.666667)\n"
         "Min Rule 1 performance (5.000000 6.000000)\n"
         "Avg Rule 3 performance (5.000000 7.833333)\n",
         std::string("3 3 0.05000 0.50000\n") + kRule0 + Cells(0, "", "") + kRule1 +
             Cells(1, "", "") + kRule3 + Cells(3, "", "")},
    };
    // Every case writes the same out file, so each comparison sees only that case's run.
    for (const SelectCase& c : cases) {
        const RunResult r =
            RunIn(dir, "KOLV_RuleSelect", {"-i", "c0 c1 c2", "-o", "out", "-s", c.method});
        EXPECT_EQ(r.status, 0) << c.method;
        EXPECT_EQ(r.err, "") << c.method;
        EXPECT_EQ(r.out, std::string(kReadLines) + c.printed) << c.method;
        EXPECT_EQ(ReadFile(dir.file("out")), c.matrix) << c.method;
    }

    // Method 3 is the default; -c writes -1 as the minimum confidence and
    // leaves confidence out of the differences.
    RunResult r = RunIn(dir, "KOLV_RuleSelect", {"-c", "-i", "c0 c1 c2", "-o", "out"});
    EXPECT_EQ(r.status, 0);
    // Rule 3 comes back at 7.5 for the pair (0, 1) but is selected already
    // and not printed again.
    EXPECT_EQ(r.out, std::string(kReadLines) +
                         "Rule 3 satisfied 3 pairs at 8.000000\n"
                         "Rule 2 satisfied 1 pairs at 6.100002\n"
                         "Rule 1 satisfied 1 pairs at 4.900003\n");
    // The header line "3 3 0.05000 -1.00000\n" is 21 characters long, so only the header is
    // compared.
    EXPECT_EQ(ReadFile(dir.file("out")).substr(0, 21), "3 3 0.05000 -1.00000\n");
}

TEST(RuleSelectProgram, UndefinedMethodWritesEveryRuleAndFails) {
    TempDir dir;
    WriteFile(dir.file("c0"), kClass0);
    WriteFile(dir.file("c1"), kClass1);
    WriteFile(dir.file("c2"), kClass2);
    // An unknown method still writes every rule, with each confidence spread set to m, and then
    // ends with status 1. Its message carries no newline.
    RunResult r = RunIn(dir, "KOLV_RuleSelect", {"-i", "c0 c1 c2", "-o", "out", "-s", "7", "-c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Undefined rule selection method 7");
    EXPECT_EQ(r.out, kReadLines);
    const std::string m = "100.00000";
    EXPECT_EQ(ReadFile(dir.file("out")), std::string("4 3 0.05000 -1.00000\n") + kRule0 +
                                             Cells(0, "", m) + kRule1 + Cells(1, "", m) + kRule2 +
                                             Cells(2, "", m) + kRule3 + Cells(3, "", m));

    // An empty list: a matrix of no classes.  A class file that cannot be
    // opened is a class without rules, and the run fails after writing.
    r = RunIn(dir, "KOLV_RuleSelect", {"-i", "-o", "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir.file("out")), "0 0 0.05000 0.50000\n");
    // The header "3 2" still counts two classes, so the missing file is kept as one of them.
    r = RunIn(dir, "KOLV_RuleSelect", {"-i", "c0 missing", "-o", "out", "-s", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open rule file missing.\n");
    EXPECT_EQ(ReadFile(dir.file("out")).substr(0, 20), "3 2 0.05000 0.50000\n");
    // As with the union, an output in a directory that does not exist fails with status 1.
    r = RunIn(dir, "KOLV_RuleSelect", {"-i", "c0", "-o", "no/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file no/out.\n");
}

// --- rule-set files read by every rule program -----------------------------------

// A run of a program that reads a rule-set file, named RULES in its
// arguments; the stripe image `img` and a second rule-set file `a` lie
// beside it.
struct ReaderRun {
    const char* program;
    std::vector<std::string> args;
};

// Only the first "RULES" in each argument is replaced (5 is its length). For example, "a RULES"
// with "d" becomes "a d".
std::vector<std::string> WithRules(const ReaderRun& run, const std::string& rules) {
    std::vector<std::string> args;
    for (const std::string& a : run.args) {
        std::string arg = a;
        const size_t at = arg.find("RULES");
        if (at != std::string::npos) arg.replace(at, 5, rules);
        args.push_back(arg);
    }
    return args;
}

// The union appears twice so that the rule-set file is read both as the first set and as the one
// added. The 1 × 1 grid of 1 × 1 tiles keeps the evaluator's run small.
const ReaderRun kReaderRuns[] = {
    {"KOLV_RuleUnion", {"-i", "RULES a", "-o", "out"}},
    {"KOLV_RuleUnion", {"-i", "a RULES", "-o", "out"}},
    {"KOLV_EvaluateRulesets", {"-i", "RULES", "-o", "out", "-I", "img", "-s", "1 1", "-t", "1 1"}},
    {"KOLV_RuleSelect", {"-i", "a RULES", "-o", "out"}},
};

TEST(RuleSetFiles, ADirectoryIsAFileThatCannotBeRead) {
    // Opening a directory succeeds; only reading it fails.  That failure
    // must not pass for the end of an empty file.
    for (const ReaderRun& run : kReaderRuns) {
        TempDir dir;
        WriteFile(dir.file("img"), StripeImage());
        WriteFile(dir.file("a"), kFirst);
        std::filesystem::create_directory(dir.file("d"));
        const RunResult missing = RunIn(dir, run.program, WithRules(run, "missing"));
        // A run that fails early may write no out at all, so an absent file compares as "".
        const std::string missingOut = Exists(dir.file("out")) ? ReadFile(dir.file("out")) : "";
        // The file is removed so that the directory run's out is judged on its own.
        std::filesystem::remove(dir.file("out"));
        const RunResult directory = RunIn(dir, run.program, WithRules(run, "d"));
        // The name adds the second argument, which tells the two union runs apart in a failure
        // message.
        const std::string name = run.program + (" " + run.args[1]);
        EXPECT_EQ(directory.status, 1) << name;
        EXPECT_EQ(directory.err, "Could not open rule file d.\n") << name;
        EXPECT_EQ(missing.err, "Could not open rule file missing.\n") << name;
        // Apart from the name in stderr, a directory must give the same stdout and the same out
        // file as a missing file.
        EXPECT_EQ(directory.out, missing.out) << name;
        EXPECT_EQ(Exists(dir.file("out")) ? ReadFile(dir.file("out")) : "", missingOut) << name;
    }
}

TEST(RuleSetFiles, ALongRuleIsReadInTimeInProportionToItsLength) {
    // 300,000 items (a file of 2.4 MB) with offsets that keep the grid of
    // one tile inside the image.
    std::string left, right;
    // Each item "[x y 0] " is 8 characters, and the left side uses x 1..5, y 0..2 while the right
    // uses x 1..3, y 0..4. That gives 300,000 items in 2.4 MB.
    for (int i = 0; i < 150000; ++i) {
        left += "[" + std::to_string(i % 5 + 1) + " " + std::to_string(i % 3) + " 0] ";
        right += "[" + std::to_string(i % 3 + 1) + " " + std::to_string(i % 5) + " 0] ";
    }
    const std::string items = "* " + left + ": " + right + ". ";
    for (const ReaderRun& run : kReaderRuns) {
        TempDir dir;
        WriteFile(dir.file("img"), StripeImage());
        WriteFile(dir.file("a"), kFirst);
        WriteFile(dir.file("long"), items + "0.5 0.1 0.6 0.1\n");
        kolv_test::RunOptions options = In(dir);
        // The 60-second limit is the check on reading time, since the run is not timed in any
        // other way.
        options.timeLimitSeconds = 60;
        const RunResult r = kolv_test::Run(run.program, WithRules(run, "long"), options);
        const std::string name = run.program + (" " + run.args[1]);
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
        EXPECT_EQ(r.err, "") << name;
        const std::string out = ReadFile(dir.file("out"));
        // The whole item text must come back unchanged inside the output, which checks every item
        // and its order.
        EXPECT_TRUE(kolv_test::Contains(out, items)) << name;
    }

    // The rule-matrix reader reads its rules the same way.
    TempDir dir;
    WriteFile(dir.file("img"), StripeImage());
    // The layout matches kMatrix: a header with 1 rule, 1 class and confidence -1, then the rule
    // with its own four numbers, then one cell line.
    WriteFile(dir.file("m"), "1 1 0.05000 -1.00000\n" + items +
                                 "0.5 0.1 0.5 0.1\n0.50000 0.10000 0.50000 100.00000\n");
    kolv_test::RunOptions options = In(dir);
    options.timeLimitSeconds = 60;
    const RunResult r = kolv_test::Run("KOLV_RuleFeatures",
                                       {"-i", "img", "-o", "out", "-r", "m", "-t", "1"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Exists(dir.file("out")));
}

TEST(RuleSetFiles, ALongRuleBeyondAMemoryLimitEndsWithTheMemoryMessage) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves terabytes of address space, so an address-space
    // limit cannot be set under it, and its operator new reports and aborts
    // where the program's would throw: this failure can only be met in a
    // build without it.
    GTEST_SKIP() << "needs an address-space limit, which the sanitizer build cannot run under";
#else
    // 2,000,000 items (16 MB of text) need about 47 MB of item arrays while
    // they grow, far beyond a limit of 24 MB that a short rule runs within.
    std::string items = "* ";
    // There are 2,000,000 items of 8 characters each, which makes 16 MB of text.
    for (int i = 0; i < 2000000; ++i) items += "[0 0 1] ";
    items += ": [1 0 1] . 0.5 0.1 0.6 0.1\n";
    const std::string matrixHead = "1 2 0.05000 0.50000\n";
    const std::string matrixTail = "0.5 0.1 0.6 0.1\n0.50000 0.10000 0.60000 0.10000\n";
    TempDir dir;
    WriteFile(dir.file("img"), StripeImage());
    WriteFile(dir.file("a"), kFirst);
    WriteFile(dir.file("long"), items);
    WriteFile(dir.file("short-m"), matrixHead + "* [0 0 1] : [1 0 1] . 0 0 0 0\n" + matrixTail);
    WriteFile(dir.file("long-m"), matrixHead + items + matrixTail);
    struct Case {
        ReaderRun run;
        const char* shortRules;
        const char* longRules;
    };
    std::vector<Case> cases;
    for (const ReaderRun& run : kReaderRuns) cases.push_back({run, "a", "long"});
    cases.push_back({{"KOLV_RuleFeatures", {"-i", "img", "-o", "out", "-r", "RULES", "-t", "1"}},
                     "short-m",
                     "long-m"});
    for (const Case& c : cases) {
        for (const char* rules : {c.shortRules, c.longRules}) {
            const std::string name = c.run.program + (" " + c.run.args[1]) + " with " + rules;
            std::filesystem::remove(dir.file("out"));
            // The shell sets an address-space limit of 24000 KB and then execs the program with
            // the remaining arguments. The limit therefore applies to the program itself and not
            // to the test.
            std::vector<std::string> args = {"-c", "ulimit -v 24000; exec \"$0\" \"$@\"",
                                             kolv_test::BinDir() + "/" + c.run.program};
            for (const std::string& a : WithRules(c.run, rules)) args.push_back(a);
            kolv_test::RunOptions options = In(dir);
            options.timeLimitSeconds = 60;
            const RunResult r = kolv_test::RunPath("/bin/sh", args, options);
            // The short rules must succeed under the same limit, which shows that the limit alone
            // is not what fails.
            if (rules == c.shortRules) {
                EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 1) << name;
            EXPECT_EQ(r.err, std::string("Error: Not enough memory in ") + c.run.program + "\n")
                << name;
            // A file before the long one is read and counted.
            EXPECT_EQ(r.out, c.run.args[1] == "a RULES"
                                 ? "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n"
                                 : "")
                << name;
            EXPECT_FALSE(Exists(dir.file("out"))) << name;
        }
    }
#endif
}

// --- KOLV_EvaluateRulesets and memory ----------------------------------------------

TEST(EvaluateRulesetsProgram, AGridBeyondMemoryIsRefusedWithoutOutput) {
    // Offsets far to the left and above pass the size test, which looks at
    // the box maxima only, for any number of tiles; the statistics of 10^10
    // tiles cannot be held.
    TempDir dir;
    WriteFile(dir.file("img"), StripeImage());
    // The box maxima of this rule stay near -2·10⁹, far inside the image's bounds.
    WriteFile(dir.file("rules"), "* [-2000000000 -2000000000 1] : . 0.5 0.1 0.5 0.1\n");
    kolv_test::RunOptions options = In(dir);
    options.timeLimitSeconds = 60;
    const RunResult r = kolv_test::Run(
        "KOLV_EvaluateRulesets",
        {"-i", "rules", "-o", "out", "-I", "img", "-s", "1 1", "-t", "100000 100000"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Not enough memory for the statistics of 100000 x 100000 tiles\n");
    // The rule is read and its progress line printed before the refusal, and no out file is
    // created.
    EXPECT_EQ(r.out, "KOLV_ImageARSet::KOLV_ImageARSet - read 1 rules\nRule 0 of 1\n");
    EXPECT_FALSE(Exists(dir.file("out")));
}

// --- KOLV_RuleFeatures ---------------------------------------------------------

// Two rules, supports only, and the same with confidences.
const char* const kMatrix =
    "2 1 0.05000 -1.00000\n"
    "* [0 0 1] : [1 0 0] . 0.5 0.1 0.5 0.1\n"
    "0.50000 0.10000 0.50000 100.00000\n"
    "* [-1 0 0] [0 -1 1] : [1 1 1] . 0.5 0.1 0.5 0.1\n"
    "0.50000 0.10000 0.50000 100.00000\n";

// Value p sits at x = p % 4 and y = p / 4, which is the layout the tests use when they fill
// image.mData.
std::vector<float> Pixels43() {
    return {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0};
}

TEST(RuleFeaturesProgram, SmallImageArffWithClassValueAndOddTile) {
    TempDir dir;
    WriteFile(dir.file("img"), ImageBytes(4, 3, 1, Pixels43()));
    WriteFile(dir.file("m"), kMatrix);
    RunResult r = RunIn(dir, "KOLV_RuleFeatures",
                      {"-i", "img", "-o", "out11", "-r", "m", "-c", "3", "-t", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "KOLV_ImageARMatrix::KOLV_ImageARMatrix - read 2 rules\n");
    const std::string text = ReadFile(dir.file("out11"));
    // With -1 as the header's second threshold, there is one attribute per rule. That gives two
    // here, followed by the class attribute.
    EXPECT_EQ(text.rfind("@relation image_4_3_1\n\n@attribute RuleFeatures_000 real\n"
                         "@attribute RuleFeatures_001 real\n@attribute class real\n\n@data\n",
                         0),
              0u)
        << text;

    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("out11").c_str(), "class", nullptr));
    ASSERT_EQ(set.NumPatterns(), 12);
    // The values are those of the library's tile-by-tile computation.
    KOLV_Image image(KOLV_Point(4, 3, 1));
    for (int i = 0; i < 12; ++i) image.mData[i] = Pixels43()[i];
    std::unique_ptr<KOLV_RuleFeatures> f;
    // The constructor prints its read line, which is why it is built inside Capture.
    tool_test::Capture([&] { f.reset(new KOLV_RuleFeatures(dir.file("m").c_str(), 3)); });
    KOLV_Matrix column(2, 1);
    for (int p = 0; p < 12; ++p) {
        f->ComputeFeatures(image, KOLV_Point(p % 4, p / 4, 0), column);
        // The text output is compared within 1e-6, while the binary test below demands exact
        // equality.
        EXPECT_NEAR(set.mPatterns[p][0], column.mData[0], 1e-6) << p;
        EXPECT_NEAR(set.mPatterns[p][1], column.mData[1], 1e-6) << p;
        EXPECT_EQ(set.GetClass(p), 3);
    }

    // An even tile is reported and made odd: -t 10 writes what -t 11 does.
    r = RunIn(dir, "KOLV_RuleFeatures", {"-i", "img", "-o", "out10", "-r", "m", "-t", "10"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "RuleFeatures tile size must be odd\n");
    r = RunIn(dir, "KOLV_RuleFeatures", {"-i", "img", "-o", "out11", "-r", "m", "-t", "11"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.file("out10")), ReadFile(dir.file("out11")));
    // -t 0 becomes 1.
    r = RunIn(dir, "KOLV_RuleFeatures", {"-i", "img", "-o", "out0", "-r", "m", "-t", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "RuleFeatures tile size must be odd\n");
    r = RunIn(dir, "KOLV_RuleFeatures", {"-i", "img", "-o", "out1", "-r", "m", "-t", "1"});
    EXPECT_EQ(ReadFile(dir.file("out0")), ReadFile(dir.file("out1")));
}

TEST(RuleFeaturesProgram, BinaryOutputWithConfidencesReadsBack) {
    TempDir dir;
    // The image is 4 × 3 with two planes, and plane 1 is filled with 7.
    WriteFile(dir.file("img"), ImageBytes(4, 3, 2, [] {
                  std::vector<float> v = Pixels43();
                  v.resize(24, 7.0f);  // plane 1 is not looked at
                  return v;
              }()));
    std::string matrix = kMatrix;
    // The first "-1.00000" is the header's second threshold. Setting it to 0.5 gives each rule two
    // features, making 4 attributes and, with the class, a data size of 5.
    matrix.replace(matrix.find("-1.00000"), 8, "0.50000");
    WriteFile(dir.file("m"), matrix);
    const RunResult r =
        RunIn(dir, "KOLV_RuleFeatures", {"-B", "-i", "img", "-o", "out", "-r", "m", "-t", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("out").c_str(), "class", nullptr));
    // The relation name carries the three image sizes.
    EXPECT_EQ(set.mRelation, "image_4_3_2");
    ASSERT_EQ(set.NumPatterns(), 12);
    ASSERT_EQ(set.mDataSize, 5);
    EXPECT_EQ(set.mAttributes[3]->mName, "RuleFeatures_003");
    KOLV_Image image(KOLV_Point(4, 3, 2));
    for (int i = 0; i < 12; ++i) image.mData[i] = Pixels43()[i];
    for (int i = 12; i < 24; ++i) image.mData[i] = 7.0f;
    std::unique_ptr<KOLV_RuleFeatures> f;
    tool_test::Capture([&] { f.reset(new KOLV_RuleFeatures(dir.file("m").c_str(), 5)); });
    KOLV_Matrix column(4, 1);
    for (int p = 0; p < 12; ++p) {
        f->ComputeFeatures(image, KOLV_Point(p % 4, p / 4, 0), column);
        EXPECT_EQ(std::vector<float>(set.mPatterns[p].get(), set.mPatterns[p].get() + 4),
                  std::vector<float>(column.mData, column.mData + 4))
            << p;
        // Without -c, every pattern gets class 0.
        EXPECT_EQ(set.GetClass(p), 0);
    }
}

struct MatrixCase {
    const char* name;
    const char* text;  // nullptr: no file
    const char* err;   // with %s for the path
};

TEST(RuleFeaturesProgram, UnreadableCutShortAndHostileMatrixFiles) {
    // Each case must fail with status 1, print nothing on stdout and create no out file. In
    // "huge", 2·10⁹ × 2·10⁹ cells cannot fit in the file. In "product", 30 × 30 = 900 cells are
    // declared but only 3 cell lines follow. In "short", a header for 2 rules holds only 1, and
    // messages from several readers run together.
    const MatrixCase cases[] = {
        {"missing", nullptr, "Could not open rule file m.\n"},
        {"header", "two rules\n", "Error: Invalid rule-matrix file m: unreadable header\n"},
        {"negative", "-1 2 0.05 0.5\n", "Error: Invalid rule-matrix file m: rule count -1\n"},
        {"classes", "1 0 0.05 0.5\n* : . 0 0 0 0\n",
         "Error: Invalid rule-matrix file m: class count 0\n"},
        {"huge", "2000000000 2000000000 0.05 0.5\n* : . 0 0 0 0\n0 0 0 0\n",
         "Error: Invalid rule-matrix file m: counts beyond the file's size\n"},
        {"product", "30 30 0.05 0.5\n* [0 0 1] : . 0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n",
         "Error: Invalid rule-matrix file m: counts beyond the file's size\n"},
        {"cell", "1 2 0.05 0.5\n* [0 0 1] : . 0 0 0 0\n0.1 0.1 0.1 0.1\n0.1 x 0.1 0.1\n",
         "Error: Invalid rule-matrix file m: statistics of rule 0, class 1 unreadable\n"},
        {"short", "2 1 0.05 0.5\n* [0 0 1] : . 0 0 0 0\n0.1 0.1 0.1 0.1\n",
         "Unexpected EOF in m\nUnexpected end of file in rule file."
         "Error: Expected separator inside association rule.\n"},
    };
    TempDir dir;
    WriteFile(dir.file("img"), ImageBytes(2, 2, 1, {0, 1, 1, 0}));
    for (const MatrixCase& c : cases) {
        // The file is removed before each case so that "missing" really has no file and the other
        // cases start fresh.
        std::remove(dir.file("m").c_str());
        if (c.text) WriteFile(dir.file("m"), c.text);
        const RunResult r = RunIn(dir, "KOLV_RuleFeatures", {"-i", "img", "-o", "out", "-r", "m"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_FALSE(Exists(dir.file("out"))) << c.name;
    }
    // An unreadable image ends before the matrix is read.
    WriteFile(dir.file("m"), kMatrix);
    // The matrix's read line never appears, so a bad image stops the run before the matrix is
    // opened.
    const RunResult r = RunIn(dir, "KOLV_RuleFeatures", {"-i", "noimg", "-o", "out", "-r", "m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Exists(dir.file("out")));
}

}  // namespace
