// The option parser driven through real argument vectors (getopt_probe), and
// the list splitter.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "KOLV_Getopt.h"
#include "kolv_testing.h"

namespace {

// One run of the probe: its arguments after the program name, the option string it reads from the
// environment, and the whole standard output expected, one "<letter> {<value>}" line per option
// handed out.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    const char* options;  // null: the probe's default "Bbfhi:o:x:"
    const char* expected;
};

// As these cases expect, a value runs over the following words up to the next dash followed by a
// letter of the option string, so unknown letters, lone dashes and hyphenated names stay inside
// it, and words before the first option are dropped.
const ParseCase kParseCases[] = {
    {"no arguments", {}, nullptr, ""},
    {"input and output", {"-i", "in.bin", "-o", "out.bin"}, "hi:o:", "i {in.bin}\no {out.bin}\n"},
    {"option last has empty value", {"-i", "x", "-o"}, nullptr, "i {x}\no {}\n"},
    {"flag alone", {"-B"}, nullptr, "B {}\n"},
    {"flag directly before option", {"-B", "-i", "x"}, nullptr, "B {}\ni {x}\n"},
    {"dash right after the letter is skipped", {"-B-i", "x"}, nullptr, "B {i x}\n"},
    {"two numbers with a negative", {"-x", "10", "-5"}, nullptr, "x {10 -5}\n"},
    {"value glued to the letter", {"-ifile"}, nullptr, "i {ile}\n"},
    {"several words", {"-i", "a.bin", "b.bin", "-o", "out"}, nullptr, "i {a.bin b.bin}\no {out}\n"},
    {"blank inside one argument", {"-i", "a b", "-o", "c"}, nullptr, "i {a b}\no {c}\n"},
    {"dash inside a word, letter in options", {"-i", "a-b"}, nullptr, "i {a-b}\n"},
    {"hyphenated file name",
     {"-i", "my-file.arff", "-o", "x"},
     nullptr,
     "i {my-file.arff}\no {x}\n"},
    {"name holding option letters", {"-i", "run-b-f-o.dat"}, nullptr, "i {run-b-f-o.dat}\n"},
    {"date value", {"-x", "2003-07-14", "-o", "f"}, nullptr, "x {2003-07-14}\no {f}\n"},
    {"unknown letter stays in value", {"-i", "a", "-z", "b"}, nullptr, "i {a -z b}\n"},
    {"unknown letter before any option", {"-z", "b", "-o", "c"}, nullptr, "o {c}\n"},
    {"words before first option dropped", {"pos1", "pos2", "-o", "x"}, nullptr, "o {x}\n"},
    {"dash at the end of the line", {"-i", "x", "-"}, nullptr, "i {x -}\n"},
    {"lone dash as the only argument", {"-"}, nullptr, ""},
    {"colon never opens an option", {"-:", "a", "-i", "b"}, "hi:o:", "i {b}\n"},
    {"colon inside a value", {"-i", "c:", "-:"}, "hi:o:", "i {c: -:}\n"},
    {"empty argument keeps its blank", {"-i", "", "-o", "x"}, nullptr, "i {}\no {x}\n"},
    {"empty argument in a value", {"-i", "a", "", "b"}, nullptr, "i {a  b}\n"},
    {"repeated option", {"-i", "a", "-i", "b"}, nullptr, "i {a}\ni {b}\n"},
    {"double dash opens nothing", {"--i", "x", "-o", "y"}, nullptr, "o {y}\n"},
    {"option string without flags", {"-B", "-i", "x"}, "i:", "i {x}\n"},
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// The probe runs as a process of its own for each case, because the parser serves one command line
// per run and cannot be reset.
TEST_P(ParseTest, ProbePrintsOptionsInOrder) {
    const ParseCase& c = GetParam();
    kolv_test::RunOptions opts;
    // With no option string given, the variable is removed rather than left as inherited, so the
    // probe falls back to its default "Bbfhi:o:x:".
    if (c.options)
        opts.env["GETOPT_PROBE_OPTIONS"] = c.options;
    else
        opts.unsetEnv.push_back("GETOPT_PROBE_OPTIONS");
    kolv_test::RunResult r = kolv_test::RunPath(KOLV_GETOPT_PROBE, c.args, opts);
    // The probe writes nothing on the standard error and ends with 0 for every case, even for
    // unknown letters.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected) << c.name;
    EXPECT_EQ(r.err, "");
}

// Test names allow only letters, digits and underscores, so "flag alone" becomes "flag_alone"; the
// case names must stay distinct after this change, or the suite cannot be registered.
INSTANTIATE_TEST_SUITE_P(Cases, ParseTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             std::string n = info.param.name;
                             // The cast keeps isalnum defined for bytes above 127, which a plain
                             // char would pass as negative.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A letter is found only when the text starts with one dash followed directly by a letter of the
// option string; the colon only marks a value there, and a digit after the dash reads as a
// negative number.
TEST(MatchOption, OnlyDashFollowedByOptionLetter) {
    EXPECT_EQ(KOLV_MatchOption("-i x", "hi:o:"), 'i');
    EXPECT_EQ(KOLV_MatchOption("-o", "hi:o:"), 'o');
    EXPECT_EQ(KOLV_MatchOption("-:", "hi:o:"), 0);
    EXPECT_EQ(KOLV_MatchOption("-", "hi:o:"), 0);  // must not match the terminator
    EXPECT_EQ(KOLV_MatchOption("-z", "hi:o:"), 0);
    EXPECT_EQ(KOLV_MatchOption("i-", "hi:o:"), 0);
    EXPECT_EQ(KOLV_MatchOption("-5", "hi:o:"), 0);
}

using Tokens = std::vector<std::string>;

// Blanks, tabs, newlines and commas separate tokens and braces are dropped; any other character, a
// semicolon or a carriage return, belongs to its token.
TEST(Partition, SeparatorsAndBraces) {
    struct Case {
        const char* text;
        Tokens expected;
    } cases[] = {
        {"{a, b,c}\n", {"a", "b", "c"}},
        {",,{}", {}},
        {"", {}},
        {"a.bin b.bin", {"a.bin", "b.bin"}},
        {"a.bin,b.bin", {"a.bin", "b.bin"}},
        {"{a.bin, b.bin}", {"a.bin", "b.bin"}},
        {"\ta\t\tb\n\nc ", {"a", "b", "c"}},
        {"x\r,y", {"x\r", "y"}},  // carriage return belongs to the token
        {"u.bin;v.bin", {"u.bin;v.bin"}},
    };
    for (const Case& c : cases) {
        Tokens got;
        KOLV_Partition(c.text, got);
        EXPECT_EQ(got, c.expected) << "text: " << c.text;
    }
}

// Tokens are added behind those already in the list, and empty text adds none.
TEST(Partition, AppendsBehindExistingTokens) {
    Tokens list = {"first"};
    KOLV_Partition("a b", list);
    KOLV_Partition("", list);
    KOLV_Partition("{c}", list);
    EXPECT_EQ(list, (Tokens{"first", "a", "b", "c"}));
}

// The 5000-character token comes back whole as the middle token, with the one after it intact.
TEST(Partition, LongTokensAreKeptWhole) {
    std::string longName(5000, 'q');
    Tokens got;
    KOLV_Partition(("a " + longName + ",b").c_str(), got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], longName);
    EXPECT_EQ(got[2], "b");
}

}  // namespace
