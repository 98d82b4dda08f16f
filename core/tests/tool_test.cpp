// The tool frame: help text layout and exit, and number conversions of option
// values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "KOLV_Tool.h"

namespace {

// Captures exactly what KOLV_WriteHelp writes. The text goes to an anonymous temporary file, which
// is rewound, read back one character at a time, and then closed, which also removes it.
std::string HelpToString(const KOLV_HelpText& help) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    KOLV_WriteHelp(f, help);
    std::string out;
    // Writing leaves the position at the end; without the rewind, fgetc would hit EOF at once and
    // the result would be empty.
    std::rewind(f);
    int ch;
    while ((ch = std::fgetc(f)) != EOF) out.push_back(static_cast<char>(ch));
    std::fclose(f);
    return out;
}

// Shared by the help tests and by the option binder's child process, which shows it when parsing
// fails. The empty braces leave out the Arguments block.
const KOLV_HelpText kApplyHelp = {
    "KOLV_Example",
    {},
    {{"-c <class>", "Name of the class attribute"},
     {"-h", "Print this message"},
     {"-i <filename>", "Name of the input pattern file"},
     {"-p <maxPrototypes>", "Maximum number of prototypes to use"}},
    {"Reads a pattern set and writes", "a labelled one."},
};

// The column is counted from one. "  -p <maxPrototypes>" is 20 characters and gets 7 spaces, so
// every description starts after 27 characters. Description lines are indented two spaces, like
// the entries.
TEST(Help, StandardLayoutWithDescriptionColumn28) {
    EXPECT_EQ(HelpToString(kApplyHelp),
              "Program: KOLV_Example\n"
              "\n"
              "Options:\n"
              "  -c <class>               Name of the class attribute\n"
              "  -h                       Print this message\n"
              "  -i <filename>            Name of the input pattern file\n"
              "  -p <maxPrototypes>       Maximum number of prototypes to use\n"
              "\n"
              "Description:\n"
              "  Reads a pattern set and writes\n"
              "  a labelled one.\n");
}

// With column 12, "  <in>" (6 characters) gets 5 spaces. "  -x <a-very-long-placeholder>" already
// runs past the column and gets a single space. An empty description list drops its heading and
// the blank line before it.
TEST(Help, ArgumentsBlockOtherColumnNoDescription) {
    KOLV_HelpText help;
    help.program = "KOLV_Positional";
    help.arguments = {{"<in>", "Input"}};
    help.options = {{"-h", "Help"}, {"-x <a-very-long-placeholder>", "Long"}};
    help.column = 12;
    EXPECT_EQ(HelpToString(help),
              "Program: KOLV_Positional\n"
              "\n"
              "Arguments:\n"
              "  <in>     Input\n"
              "\n"
              "Options:\n"
              "  -h       Help\n"
              "  -x <a-very-long-placeholder> Long\n");
}

// The help goes to stderr, where it is matched as a regular expression. The status is 1 unless a
// second argument gives another.
TEST(Help, ShowHelpWritesStderrAndExits) {
    EXPECT_EXIT(KOLV_ShowHelp(kApplyHelp), ::testing::ExitedWithCode(1),
                "Program: KOLV_Example\n\nOptions:\n");
    EXPECT_EXIT(KOLV_ShowHelp(kApplyHelp, 4), ::testing::ExitedWithCode(4), "Description:");
}

// Leading blanks are skipped and text after the digits is ignored, so "  -7x" gives -7. Input
// without digits, and a null pointer, give 0. Values past the int range clamp to INT_MAX or
// INT_MIN instead of wrapping.
TEST(Conversions, StringToInt) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(KOLV_StringToInt(c.text), c.expected) << c.text;
    EXPECT_EQ(KOLV_StringToInt(nullptr), 0);
}

TEST(Conversions, TwoNumbersInOneValue) {
    struct Case {
        const char* text;
        int a, b;
    } cases[] = {
        {"10 -5", 10, -5},
        {"3", 3, 0},
        {"", 0, 0},
        {"  7   8 9", 7, 8},
        {"1,2", 1, 0},  // the second conversion starts at the comma
        {"99999999999 -99999999999", INT_MAX, INT_MIN},
    };
    for (const Case& c : cases) {
        // Both outputs start at -1, so a case expecting 0 shows that a missing number is written
        // as 0 rather than left untouched.
        int a = -1, b = -1;
        KOLV_StringToTwoInts(c.text, &a, &b);
        EXPECT_EQ(a, c.a) << c.text;
        EXPECT_EQ(b, c.b) << c.text;
    }
    double x = -1, y = -1;
    KOLV_StringToTwoDoubles("0.5 -1e3", &x, &y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, -1000.0);
    KOLV_StringToTwoDoubles("2.25", &x, &y);
    EXPECT_EQ(x, 2.25);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(KOLV_StringToDouble("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(KOLV_StringToDouble("x"), 0.0);
}

// Truncation goes toward zero (3.9 gives 3, -3.9 gives -3), NaN gives 0, and anything beyond the
// int range saturates. The two half values truncate exactly onto INT_MAX and INT_MIN.
TEST(Conversions, FloatToIntIsDefinedForEveryValue) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int expected;
    } cases[] = {
        {3.9, 3},
        {-3.9, -3},
        {0.0, 0},
        {std::nan(""), 0},
        {inf, INT_MAX},
        {-inf, INT_MIN},
        {1e10, INT_MAX},
        {-1e10, INT_MIN},
        {2147483647.5, INT_MAX},
        {-2147483648.5, INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(KOLV_FloatToInt(c.v), c.expected) << c.v;
}

}  // namespace

// The option binder, run in a child process per command line (the parser
// reads its command line once per process).  The child writes what was
// stored to stderr and exits 0, or shows the help and exits 1.
namespace {

struct BoundValues {
    const char* text = "-";
    char* mutableText = nullptr;
    bool flag = false;
    int number = -1;
    float real = -1.0f;
};

// The words are taken by value, so the strings argv points into stay alive until exit; "prog"
// fills argv[0]. 'B' is bound to null. With withL false, the last entry's letter is '\0', which
// leaves L unbound. The function ends only by exit: in the binder's help path, or after the
// report.
[[noreturn]] void ReadAndReport(std::vector<std::string> words, const char* optstring, bool withL) {
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (std::string& w : words) argv.push_back(&w[0]);
    BoundValues v;
    KOLV_ReadOptions(int(argv.size()), argv.data(), optstring,
                     {{'i', &v.text},
                      {'o', &v.mutableText},
                      {'a', &v.flag},
                      {'w', &v.number},
                      {'d', &v.real},
                      {'B', nullptr},
                      {withL ? 'L' : '\0', &v.flag}},
                     kApplyHelp);
    // mutableText prints as "null" when nothing was stored, because passing a null pointer to %s
    // is undefined.
    std::fprintf(stderr, "i={%s} o={%s} a=%d w=%d d=%g\n", v.text,
                 v.mutableText ? v.mutableText : "null", int(v.flag), v.number, double(v.real));
    std::exit(0);
}

}  // namespace

// The reports are regular expressions, so the braces are escaped. The first case shows a value
// gathering every word up to the next option letter: "a b" for -i.
TEST(Options, ValuesGoWhereTheirLettersAreBound) {
    struct Case {
        std::vector<std::string> words;
        const char* optstring;
        bool withL;
        const char* report;  // null: the help text and status 1
    } cases[] = {
        {{"-i", "a", "b", "-o", "c", "-w", "7", "-a", "-d", "0.25"},
         "ahi:o:w:d:B",
         false,
         "i=\\{a b\\} o=\\{c\\} a=1 w=7 d=0.25"},
        // The last value of a letter counts; an ignored letter changes nothing.
        {{"-w", "3", "-B", "-w", "9"}, "ahi:o:w:d:B", false, "i=\\{-\\} o=\\{null\\} a=0 w=9 d=-1"},
        // A letter outside the option string is part of the value before it.
        {{"-i", "x", "-z", "5"}, "hi:", false, "i=\\{x -z 5\\} o=\\{null\\}"},
        {{"-L"}, "hi:L", true, "a=1"},
        {{"-h"}, "hi:", false, nullptr},
        {{"-i", "a", "-L"}, "hi:L", false, nullptr},  // L is unbound
        {{"-k", "1"}, "hi:k:", false, nullptr},       // no entry at all
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        SCOPED_TRACE(line);
        if (c.report)
            EXPECT_EXIT(ReadAndReport(c.words, c.optstring, c.withL), ::testing::ExitedWithCode(0),
                        c.report);
        else
            EXPECT_EXIT(ReadAndReport(c.words, c.optstring, c.withL), ::testing::ExitedWithCode(1),
                        "Program: KOLV_Example");
    }
}

// An allocation failure nobody catches ends the run with the frame's message
// and status 1, after what the program had written; any other uncaught
// exception still aborts.
TEST(ToolFrameDeathTest, UncaughtMemoryFailureEndsWithMessageAndStatusOne) {
    // The threadsafe style runs the child by re-executing the test binary instead of forking the
    // current process. This matters because the child starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The anchored pattern requires "before" first, followed by the frame's message as the only
    // other stderr output. The bad_alloc escapes its thread function uncaught, which would
    // otherwise end the process through std::terminate.
    EXPECT_EXIT(
        {
            KOLV_EndOnMemoryFailure("KOLV_Example");
            std::fprintf(stderr, "before\n");
            // Thrown where nothing catches it, as in a program's main.
            std::thread([] { throw std::bad_alloc(); }).join();
        },
        ::testing::ExitedWithCode(1), "^before\nError: Not enough memory in KOLV_Example\n$");
    EXPECT_DEATH(
        {
            KOLV_EndOnMemoryFailure("KOLV_Example");
            std::thread([] { throw std::runtime_error("other"); }).join();
        },
        "");
}
