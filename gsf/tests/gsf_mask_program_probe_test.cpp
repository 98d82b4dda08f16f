// Mask programs seen from outside a process: compile and link errors end the
// program with their messages on the standard error stream and status -1;
// a program file compiles, prints and runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kolv_testing.h"

namespace {

// RunProgram writes each line with a trailing newline into program.txt in a fresh temporary
// directory, then runs the probe with "program", the mode and that path, followed by any extra
// arguments in the order given. It returns the probe's standard output, standard error and exit
// status.
kolv_test::RunResult RunProgram(const std::string& mode, const std::vector<std::string>& lines,
                                const std::vector<std::string>& more = {}) {
    kolv_test::TempDir dir;
    const std::string path = dir.path() + "/program.txt";
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    for (const std::string& line : lines) fprintf(f, "%s\n", line.c_str());
    // Closing the file flushes every line to disk before the probe opens it.
    fclose(f);
    std::vector<std::string> args = {"program", mode, path};
    args.insert(args.end(), more.begin(), more.end());
    return kolv_test::RunPath(GSF_LANG_PROBE_PATH, args);
}

// Each program here fails while a line is parsed. The expected text names the line number and
// echoes the line exactly, trailing blanks included. The -1 status of the header comment arrives
// as exit status 255, because only the low 8 bits of the status reach the parent: -1 & 0xFF = 255.
TEST(MaskProgramProbe, CompileErrors) {
    // Several cases end with this same expression parser message, so it is shared.
    const std::string parseError4 = "illegal character in constant or unknown variable\n";
    struct Case {
        std::vector<std::string> lines;
        std::string err;
    } cases[] = {
        {{"begin", "if sz > 85 then"},
         "line 2: if sz > 85 then\nparse error: Missing start Parenthesis in if condition\n"},
        {{"if ((sz > 85) then", "endif"},
         "line 1: if ((sz > 85) then\nparse error: Missing end Parenthesis in if condition\n"},
        {{"begin", "  If (sz >) then"}, "line 2:   If (sz >) then\nIf condition parse error: syntax error\n"},
        {{"if (sz > 85)   "}, "line 1: if (sz > 85)   \nif syntax errror: Missing then or statement\n"},
        {{"begin", "register1 = 1", "weightclasses 1,2 0.5"},
         "line 3: weightclasses 1,2 0.5\nError: missing colon in weightclasses\n"
         "Usage: weightclasses  <class list separated by commas>:<weight value expression>\n"},
        {{"WEIGHTCLASSES 1):0.5"},
         "line 1: WEIGHTCLASSES 1):0.5\nClassList parse error: missing left parenthesis\n"},
        {{"weightclasses 1:foo"}, "line 1: weightclasses 1:foo\nWeight value parse error: " + parseError4},
        {{"weightclasses 1:lat=sz=1"},
         "line 1: weightclasses 1:lat=sz=1\nWeight value parse error: only one equal sign allowed "
         "per expression\n"},
        {{"x = 1"}, "line 1: x = 1\nstatement parse error: " + parseError4},
        {{"if (lat > 1) bad+1", "end"}, "line 1: if (lat > 1) bad+1\nstatement parse error: " + parseError4},
        // The statement of an else line is the text after "else" and one
        // separating character.
        {{"if (lat > 1) then", "else  bad", "endif"}, "line 2:  bad\nstatement parse error: " + parseError4},
        {{"if (lat > 1) then", "else if lat then", "endif"},
         "line 2: if lat then\nparse error: Missing start Parenthesis in if condition\n"},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the last program line, which tells the cases apart.
        SCOPED_TRACE(c.lines.back());
        kolv_test::RunResult r = RunProgram("pre", c.lines);
        EXPECT_EQ(r.err, c.err);
        // A failed parse writes nothing on standard output, not even a partial listing.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 255);
    }
}

// These programs parse line by line but their if, else and endif structure does not match. The
// structure fails to link, and the same -1 status becomes exit status 255.
TEST(MaskProgramProbe, LinkErrors) {
    struct Case {
        std::vector<std::string> lines;
        // out holds the listing of the if entries still pending when linking stops. It is empty
        // when the error is found before any entry is left pending.
        std::string err, out;
    } cases[] = {
        // The pending entries are shown from the top down.
        {{"begin", "if (lat > 1) then", "if (lat > 2) then", "register1 = 1", "end"},
         "Stack Processing Error: programStackPtr 2 elseifCount 0\nMissing Endif\n",
         "4: IF_STATEMENT (lat > 2)\n  T -> 5    F -> 5\n"
         "2: IF_STATEMENT (lat > 1)\n  T -> 3    F -> 3\n"},
        {{"if (lat > 1) then", "else if (lat > 2) then", "register1 = 1"},
         "Stack Processing Error: programStackPtr 2 elseifCount 1\nMissing Endif\n",
         "5: IF_STATEMENT (lat > 2)\n  T -> 6    F -> 6\n"
         "3: ELSE_IF_END_STATEMENT \n  T -> 4    F -> 4\n"},
        // An else-if chain is closed by one endif.
        {{"if (lat > 60) then", "register1 = 1", "else if (lat > 30) then", "register1 = 2", "else",
          "register1 = 3", "endif", "endif"},
         "Endif error: Missing If or Else before endif\n", ""},
        {{"begin", "else", "endif"}, "Else error: Missing If before endif\n", ""},
        {{"if (lat > 1) then", "else", "else", "endif"},
         "Else error: missing if statement before else\n", ""},
        {{"begin", "if (lat > 1) register1 = 1"},
         "If: (lat > 1)\nIf error: missing statement or block following single line if\n", ""},
        {{"if (lat > 1) register1 = 1", "else register1 = 2"},
         "Else error: missing secondary statement after else\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        kolv_test::RunResult r = RunProgram("pre", c.lines);
        EXPECT_EQ(r.err, c.err);
        // The pending entries appear with their statement numbers and successors. Statement
        // numbers count statements, not text lines.
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
    }
}

// After the path come a define (the label cold, a colon and its condition) and, after each "--",
// the fields of one record. The first record has sz 86 > 85, so skip_pixel runs: result 1, class
// 0. The second has sz 80, so the if is passed over and weightclasses sets class 4 to 0.25: result
// 0.
TEST(MaskProgramProbe, ProgramFileCompilesAndRuns) {
    kolv_test::RunResult r = RunProgram(
        "pre", {"begin", "if (cold) then", "skip_pixel", "endif", "weightclasses 4:0.25", "end"},
        {"cold:sz > 85", "--", "sz=86", "class=3", "--", "sz=80", "class=3"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The listing comes first. The IF's false successor 5 is the ENDIF, and END has successors 0,
    // which ends a run.
    EXPECT_EQ(r.out,
              "1: BEGIN_STATEMENT \n  T -> 2    F -> 2\n"
              "2: IF_STATEMENT (cold)\n  T -> 3    F -> 5\n"
              "3: THEN_STATEMENT \n  T -> 4    F -> 4\n"
              "4: OTHER_STATEMENT skip_pixel\n  T -> 5    F -> 5\n"
              "5: ENDIF_STATEMENT \n  T -> 6    F -> 6\n"
              "6: WEIGHT_STATEMENT 4  0.25\n  T -> 7    F -> 7\n"
              "7: END_STATEMENT \n  T -> 0    F -> 0\n"
              "result 1\n  Class 0\n  SkipPixel 1\n"
              "result 0\n  weight 4 0.25\n");
}

// In post mode a weightclasses line is reported on standard output and dropped, yet compiling
// still succeeds with status 0. The single "--" gives one record, and only the register statement
// is listed and run.
TEST(MaskProgramProbe, PostProcessWeightClassesIsNoError) {
    kolv_test::RunResult r = RunProgram("post", {"weightclasses 1:0.5", "register1 = 2"}, {"--"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "weightclasses found in postprocess... ignored\n"
              "1: OTHER_STATEMENT register1 = 2\n  T -> 0    F -> 0\n"
              "result 0\n  register1 2\n");
}

}  // namespace
