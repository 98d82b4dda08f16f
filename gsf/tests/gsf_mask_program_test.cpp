// Mask programs in-process: how program text compiles and links (seen
// through the printer with successors), what a run does to a pixel record,
// class weights and both class filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GSFMask.h"
#include "kolv_testing.h"

namespace {

// A program text built from strings, lines numbered from 1.
class ProgramText {
public:
    // Each GSFProgramLine points into the matching string of texts_ and links to the next line.
    // The last line's Next is null. texts_ is never resized after this, so those pointers stay
    // valid for the object's life. A copy would still point into the original, so instances are
    // only used in place.
    explicit ProgramText(std::vector<std::string> texts) : texts_(std::move(texts)) {
        lines_.resize(texts_.size());
        for (size_t k = 0; k < texts_.size(); ++k) {
            // For an empty string, &texts_[k][0] is the address of its terminating null character,
            // so a blank line is an empty C string.
            lines_[k].Text = &texts_[k][0];
            lines_[k].LineNumber = static_cast<int32_t>(k + 1);
            lines_[k].Next = k + 1 < lines_.size() ? &lines_[k + 1] : nullptr;
        }
    }
    // With no lines this returns null, and compileProgramText(nullptr, ...) yields a null program.
    const GSFProgramLine* first() const { return lines_.empty() ? nullptr : &lines_[0]; }

private:
    std::vector<std::string> texts_;
    std::vector<GSFProgramLine> lines_;
};

// This deleter lets Program release a compiled program through GSFFeatureFreeProgram when it
// leaves scope.
struct ProgramFree {
    void operator()(GSFProgramStatement* p) const { GSFFeatureFreeProgram(p); }
};
using Program = std::unique_ptr<GSFProgramStatement, ProgramFree>;

// The default mode is preprocess with no defines. The text lines exist only during this call.
Program Compile(const std::vector<std::string>& lines, int mode = GSF_PREPROCESS_PROGRAM,
                const GSFCommandList* defines = nullptr) {
    ProgramText text(lines);
    return Program(compileProgramText(text.first(), mode, defines));
}

// This returns what printProgram writes with its second argument 1. In these tests that is the
// listing with T and F successors.
std::string Printed(const GSFProgramStatement* program) {
    return kolv_test::Captured([&] { printProgram(program, 1); });
}

// A record with five zero channels and every class weight 1.
struct Pixel {
    // p{} value-initialises every field of the record, so the registers, class and angles start at
    // zero. p.Channels points into this object, so a Pixel is never copied.
    float channels[5] = {};
    GSFFeaturePixel p{};
    Pixel() {
        p.Channels = channels;
        p.numChannels = 5;
        // Every weight starts at 1, so a test can see exactly which classes a statement changed.
        GSFFeatureClearClassWeights(&p, 1.0f);
    }
};

// Owns the expressions of a hand-made command list.
struct Commands {
    // The list starts zeroed. The destructor hands the commands and their expressions to
    // freeCommandList.
    GSFCommandList list{};
    ~Commands() { freeCommandList(&list); }
    // Add appends one command. Its condition is always parsed with check flag 1, and its action
    // with checkAction. Filters pass 0 when the action is a class list such as "1,2", and 1 when
    // it is a statement.
    void Add(const char* condition, const char* action, int checkAction) {
        CommandStruct* c = allocateNewCommand(&list);
        int error = 0;
        c->Condition = parseCondition(condition, &error, 1, nullptr);
        EXPECT_EQ(error, 0) << condition;
        c->Action = parseCondition(action, &error, checkAction, nullptr);
        EXPECT_EQ(error, 0) << action;
    }
};

// Each case compiles its lines and compares the printed listing, successors included.
TEST(MaskProgram, PrintedWithSuccessors) {
    struct Case {
        std::vector<std::string> lines;
        std::string printed;
    } cases[] = {
        // A block if: the condition's false successor is the endif.
        {{"begin", "if (sz > 85) then", "skip_pixel", "endif", "end"},
         "1: BEGIN_STATEMENT \n  T -> 2    F -> 2\n"
         "2: IF_STATEMENT (sz > 85)\n  T -> 3    F -> 5\n"
         "3: THEN_STATEMENT \n  T -> 4    F -> 4\n"
         "4: OTHER_STATEMENT skip_pixel\n  T -> 5    F -> 5\n"
         "5: ENDIF_STATEMENT \n  T -> 6    F -> 6\n"
         "6: END_STATEMENT \n  T -> 0    F -> 0\n"},
        // A one-line if skips its statement; the class list prints first.
        {{"begin", "if (lat > 60) weightclasses 1,2:0.5", "end"},
         "1: BEGIN_STATEMENT \n  T -> 2    F -> 2\n"
         "2: IF_STATEMENT (lat > 60)\n  T -> 3    F -> 4\n"
         "3: WEIGHT_STATEMENT 1,2  0.5\n  T -> 4    F -> 4\n"
         "4: END_STATEMENT \n  T -> 0    F -> 0\n"},
        // One-line if and else: the if's false successor is the else, the
        // implied endif jumps past the else's statement.
        {{"if (lat > 60) register1=1", "else register1=2", "end"},
         "1: IF_STATEMENT (lat > 60)\n  T -> 2    F -> 4\n"
         "2: OTHER_STATEMENT  register1=1\n  T -> 3    F -> 3\n"
         "3: IMPLIED_ENDIF_STATEMENT \n  T -> 6    F -> 6\n"
         "4: ELSE_STATEMENT \n  T -> 5    F -> 5\n"
         "5: OTHER_STATEMENT register1=2\n  T -> 6    F -> 6\n"
         "6: END_STATEMENT \n  T -> 0    F -> 0\n"},
        // An else-if chain closed by one endif.
        {{"if (lat > 60) then", "register1=1", "else if (lat > 30) then", "register1=2", "else",
          "register1=3", "endif"},
         "1: IF_STATEMENT (lat > 60)\n  T -> 2    F -> 5\n"
         "2: THEN_STATEMENT \n  T -> 3    F -> 3\n"
         "3: OTHER_STATEMENT register1=1\n  T -> 4    F -> 4\n"
         "4: ELSE_IF_END_STATEMENT \n  T -> 13    F -> 13\n"
         "5: ELSE_STATEMENT \n  T -> 6    F -> 6\n"
         "6: IF_STATEMENT (lat > 30)\n  T -> 7    F -> 10\n"
         "7: THEN_STATEMENT \n  T -> 8    F -> 8\n"
         "8: OTHER_STATEMENT register1=2\n  T -> 9    F -> 9\n"
         "9: IMPLIED_ENDIF_STATEMENT \n  T -> 13    F -> 13\n"
         "10: ELSE_STATEMENT \n  T -> 11    F -> 11\n"
         "11: ELSE_THEN_STATEMENT (implied) \n  T -> 12    F -> 12\n"
         "12: OTHER_STATEMENT register1=3\n  T -> 13    F -> 13\n"
         "13: ENDIF_STATEMENT \n  T -> 0    F -> 0\n"},
        // An else-if chain of one-line statements needs no endif; the first
        // implied endif reaches the end through the second.
        {{"if (lat > 60) register1=1", "else if (lat > 30) register1=2", "else register1=3",
          "return"},
         "1: IF_STATEMENT (lat > 60)\n  T -> 2    F -> 4\n"
         "2: OTHER_STATEMENT  register1=1\n  T -> 3    F -> 3\n"
         "3: ELSE_IF_END_STATEMENT \n  T -> 7    F -> 7\n"
         "4: ELSE_STATEMENT \n  T -> 5    F -> 5\n"
         "5: IF_STATEMENT (lat > 30)\n  T -> 6    F -> 8\n"
         "6: OTHER_STATEMENT  register1=2\n  T -> 7    F -> 7\n"
         "7: IMPLIED_ENDIF_STATEMENT \n  T -> 10    F -> 10\n"
         "8: ELSE_STATEMENT \n  T -> 9    F -> 9\n"
         "9: OTHER_STATEMENT register1=3\n  T -> 10    F -> 10\n"
         "10: RETURN_STATEMENT \n  T -> 0    F -> 0\n"},
    };
    for (const Case& c : cases) {
        // The second line is used as the label because it differs in every case.
        SCOPED_TRACE(c.lines[1]);
        Program program = Compile(c.lines);
        EXPECT_EQ(Printed(program.get()), c.printed);
    }
}

// The mixed-case program prints exactly like the lower-case one. Keywords are matched regardless
// of case. "ELSE" followed by blanks and a tab acts as a bare else, and the empty line adds no
// statement.
TEST(MaskProgram, WordsIgnoreCaseAndBlankElseIsBare) {
    Program lower = Compile({"begin", "if (sz > 85) then", "weightclasses 3:0", "else", "return",
                             "endif", "end"});
    Program mixed = Compile({"Begin", "IF (sz > 85) Then", "WeightClasses 3:0", "ELSE   \t",
                             "", "Return", "EndIf", "END"});
    EXPECT_EQ(Printed(mixed.get()), Printed(lower.get()));
    // "then" is recognised with blanks anywhere in it.
    Program spaced = Compile({"begin", "if (sz > 85) t hen", "weightclasses 3:0", "else",
                              "return", "endif", "end"});
    // "t hen" compiles to the same listing as "then".
    EXPECT_EQ(Printed(spaced.get()), Printed(lower.get()));
}

// A null text compiles to a null program. A zeroed parameter block holds no programs, so both
// pixel passes return 0 and change nothing.
TEST(MaskProgram, EmptyTextCompilesToNothing) {
    EXPECT_EQ(compileProgramText(nullptr, GSF_PREPROCESS_PROGRAM, nullptr), nullptr);
    Pixel px;
    GSFMaskParameters parameters{};
    EXPECT_EQ(GSFPreProcessPixel(&parameters, &px.p), 0);
    EXPECT_EQ(GSFPostProcessPixel(&parameters, &px.p), 0);
}

// For sz 86, skip_pixel sets Class to 0 and the run returns 1. For sz 85 the test is not > 85, so
// the class stays 3 and the run returns 0.
TEST(MaskProgram, SolarZenithSkipsThePixel) {
    Program program = Compile({"begin", "if (sz > 85) then", "skip_pixel", "endif", "end"});
    struct Case {
        float sz;
        int result;
        float cls;
    } cases[] = {{86, 1, 0}, {80, 0, 3}, {85, 0, 3}};
    for (const Case& c : cases) {
        Pixel px;
        px.p.Class = 3;
        px.p.SolarZenithAngle = c.sz;
        EXPECT_EQ(executeProgram(program.get(), &px.p), c.result) << c.sz;
        EXPECT_EQ(px.p.Class, c.cls) << c.sz;
    }
}

// With lat 70 only classes 1 and 2 get 0.5. With lat 50 every weight stays 1, and the run returns
// 0 either way.
TEST(MaskProgram, WeightClassesSetsOnlyItsClasses) {
    Program program = Compile({"begin", "if (lat > 60) weightclasses 1,2:0.5", "end"});
    for (float lat : {70.0f, 50.0f}) {
        Pixel px;
        px.p.Latitude = lat;
        EXPECT_EQ(executeProgram(program.get(), &px.p), 0);
        for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c)
            EXPECT_EQ(px.p.ClassWeights[c], lat > 60 && (c == 1 || c == 2) ? 0.5f : 1.0f)
                << "lat " << lat << " class " << c;
    }
    // The weight is an expression of the record; statements see what earlier
    // ones wrote.
    Program computed =
        Compile({"register4 = lat / 100", "weightclasses 7, 2.6 : register4 * 2", "end"});
    // For lat 20, register4 = 20 / 100 = 0.2 and the weight is 0.2 * 2 = 0.4. The class list entry
    // 2.6 rounds to class 3, not 2, so class 2 keeps weight 1.
    Pixel px;
    px.p.Latitude = 20;
    EXPECT_EQ(executeProgram(computed.get(), &px.p), 0);
    EXPECT_FLOAT_EQ(px.p.ClassWeights[7], 0.4f);
    EXPECT_FLOAT_EQ(px.p.ClassWeights[3], 0.4f);
    EXPECT_EQ(px.p.ClassWeights[2], 1.0f);
}

// The block form and the one-line form must pick the same single branch. For lat 40, the test lat
// > 60 fails and lat > 30 sets register1 to 2. Registers[0] holds register1.
TEST(MaskProgram, ElseIfChainsTakeOneBranch) {
    const std::vector<std::string> block = {
        "begin",      "if (lat > 60) then", "register1 = 1", "else if (lat > 30) then",
        "register1 = 2", "else if (lat > 0) then", "register1 = 3", "else",
        "register1 = 4", "endif", "register2 = 9", "end"};
    const std::vector<std::string> oneLine = {
        "begin", "if (lat > 60) register1 = 1", "else if (lat > 30) register1 = 2",
        "else if (lat > 0) register1 = 3", "else register1 = 4", "register2 = 9", "end"};
    for (const auto& lines : {block, oneLine}) {
        Program program = Compile(lines);
        struct Case {
            float lat, branch;
        } cases[] = {{70, 1}, {40, 2}, {10, 3}, {-10, 4}};
        for (const Case& c : cases) {
            Pixel px;
            px.p.Latitude = c.lat;
            EXPECT_EQ(executeProgram(program.get(), &px.p), 0);
            EXPECT_EQ(px.p.Registers[0], c.branch) << lines[1] << " lat " << c.lat;
            // register2 = 9 follows the chain, so it runs on every branch.
            EXPECT_EQ(px.p.Registers[1], 9.0f) << lines[1] << " lat " << c.lat;
        }
    }
}

// For sz 86, register1 is set and return ends the run before register2, yet the result is still 0.
// For sz 80 the block is passed over and only register2 is set.
TEST(MaskProgram, ReturnInsideABlockEndsTheRun) {
    Program program = Compile({"begin", "if (sz > 85) then", "register1 = 1", "return", "endif",
                               "register2 = 1", "end"});
    for (float sz : {86.0f, 80.0f}) {
        Pixel px;
        px.p.SolarZenithAngle = sz;
        EXPECT_EQ(executeProgram(program.get(), &px.p), 0);
        EXPECT_EQ(px.p.Registers[0], sz > 85 ? 1.0f : 0.0f);
        EXPECT_EQ(px.p.Registers[1], sz > 85 ? 0.0f : 1.0f);
    }
}

// Register values become truths by truncating toward zero. 0.7 and -0.99 become 0, so they are
// false. -1 and 2.5 become -1 and 2, so they are true.
TEST(MaskProgram, ConditionTruthTruncatesTowardZero) {
    Program program = Compile({"if (register1) register2 = 1", "else register2 = 2", "end"});
    struct Case {
        float value;
        float branch;
    } cases[] = {{0.7f, 2}, {-1.0f, 1}, {-0.99f, 2}, {1.0f, 1}, {0.0f, 2}, {2.5f, 1}};
    for (const Case& c : cases) {
        Pixel px;
        px.p.Registers[0] = c.value;
        EXPECT_EQ(executeProgram(program.get(), &px.p), 0);
        EXPECT_EQ(px.p.Registers[1], c.branch) << c.value;
    }
}

// The define's label "dark" is set on the list head after Add, and the program's condition names
// that label. sz 90 > 85 makes the define true, so skip_pixel runs and the result is 1.
TEST(MaskProgram, DefinesServeTheConditions) {
    Commands defines;
    defines.Add("sz > 85", "0", 1);
    defines.list.Head->Label = strdup("dark");
    Program program = Compile({"if (dark) then", "skip_pixel", "endif", "end"},
                              GSF_PREPROCESS_PROGRAM, &defines.list);
    Pixel px;
    px.p.SolarZenithAngle = 90;
    EXPECT_EQ(executeProgram(program.get(), &px.p), 1);
}

TEST(MaskProgram, PostProcessWeightClassesIsReportedAndInert) {
    std::string out;
    Program program;
    out = kolv_test::Captured([&] {
        program = Compile({"begin", "weightclasses 1:0.5", "if (lat > 60) weightclasses 2:0",
                           "register1 = 5", "if (lat > 60) register2 = 1",
                           "else weightclasses 3:0", "register3 = 7", "end"},
                          GSF_POSTPROCESS_PROGRAM);
    });
    EXPECT_EQ(out, "weightclasses found in postprocess... ignored\n"
                   "weightclasses found in postprocess... ignored\n"
                   "weightclasses found in postprocess... ignored\n");
    // The ignored statements of the one-line if and else stay as do-nothing
    // statements, so the lines after them run unconditionally.
    EXPECT_EQ(Printed(program.get()),
              "1: BEGIN_STATEMENT \n  T -> 2    F -> 2\n"
              "2: IF_STATEMENT (lat > 60)\n  T -> 3    F -> 4\n"
              "3: nop \n  T -> 4    F -> 4\n"
              "4: OTHER_STATEMENT register1 = 5\n  T -> 5    F -> 5\n"
              "5: IF_STATEMENT (lat > 60)\n  T -> 6    F -> 8\n"
              "6: OTHER_STATEMENT  register2 = 1\n  T -> 7    F -> 7\n"
              "7: IMPLIED_ENDIF_STATEMENT \n  T -> 10    F -> 10\n"
              "8: ELSE_STATEMENT \n  T -> 9    F -> 9\n"
              "9: nop \n  T -> 10    F -> 10\n"
              "10: OTHER_STATEMENT register3 = 7\n  T -> 11    F -> 11\n"
              "11: END_STATEMENT \n  T -> 0    F -> 0\n");
    // After the post pass, register1 and register3 are set whatever the latitude, only register2
    // follows lat, and every class weight is still 1.
    for (float lat : {70.0f, 50.0f}) {
        Pixel px;
        px.p.Latitude = lat;
        GSFMaskParameters parameters{};
        parameters.PostProcessProgram = program.get();
        EXPECT_EQ(GSFPostProcessPixel(&parameters, &px.p), 0);
        EXPECT_EQ(px.p.Registers[0], 5.0f);
        EXPECT_EQ(px.p.Registers[1], lat > 60 ? 1.0f : 0.0f);
        EXPECT_EQ(px.p.Registers[2], 7.0f);
        for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c) ASSERT_EQ(px.p.ClassWeights[c], 1.0f);
    }
}

// The field after the weights holds a marker, so any write past the table would show up in it.
// Setting classes 1000 and -1 changes nothing, while class 999 takes 0.25, so the tests expect 999
// to be the last slot.
TEST(MaskProgram, ClassNumbersOutsideTheTableArePassedOver) {
    Pixel px;
    px.p.PendingAncillary = 0x5a5a;  // the field right after the weights
    GSFFeatureSetClassWeight(&px.p, 1000, 0.0f);
    GSFFeatureSetClassWeight(&px.p, -1, 0.0f);
    GSFFeatureSetClassWeight(&px.p, 999, 0.25f);
    // 1000 and 5000000000 lie outside the table, the second beyond int range, and are passed over.
    Program program = Compile({"weightclasses 1000, 5000000000, 0.4, 2.5 : 0.5", "end"});
    EXPECT_EQ(executeProgram(program.get(), &px.p), 0);
    EXPECT_EQ(px.p.PendingAncillary, 0x5a5a);
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c) {
        // 0.4 rounds to class 0 and 2.5 to class 3.
        float expected = c == 999 ? 0.25f : c == 0 || c == 3 ? 0.5f : 1.0f;
        ASSERT_EQ(px.p.ClassWeights[c], expected) << c;
    }
}

// The 150 ifs are nested and all increments sit inside the innermost one. For lat 75.5, ifs 0
// through 75 pass but lat > 76 fails, so register1 stays 0. Only lat > 149 reaches all 150
// increments.
TEST(MaskProgram, ManyNestedIfsAndLongChainsLink) {
    std::vector<std::string> nested = {"begin"};
    for (int k = 0; k < 150; ++k) nested.push_back("if (lat > " + std::to_string(k) + ") then");
    for (int k = 0; k < 150; ++k) nested.push_back("register1 = register1 + 1");
    for (int k = 0; k < 150; ++k) nested.push_back("endif");
    nested.push_back("end");
    Program program = Compile(nested);
    for (float lat : {200.0f, 75.5f, -1.0f}) {
        Pixel px;
        px.p.Latitude = lat;
        EXPECT_EQ(executeProgram(program.get(), &px.p), 0);
        EXPECT_EQ(px.p.Registers[0], lat > 149 ? 150.0f : 0.0f) << lat;
    }

    // The chain tests register1 against 0 through 149 in turn. For r 77 the branch sets register2
    // to 177. r 150 matches none, so register2 stays 0, and the line after the endif runs in every
    // case.
    std::vector<std::string> chain = {"if (register1 == 0) then", "register2 = 100"};
    for (int k = 1; k < 150; ++k) {
        chain.push_back("else if (register1 == " + std::to_string(k) + ") then");
        chain.push_back("register2 = " + std::to_string(100 + k));
    }
    chain.push_back("endif");
    chain.push_back("register3 = 1");
    Program selecting = Compile(chain);
    for (float r : {0.0f, 77.0f, 149.0f, 150.0f}) {
        Pixel px;
        px.p.Registers[0] = r;
        EXPECT_EQ(executeProgram(selecting.get(), &px.p), 0);
        EXPECT_EQ(px.p.Registers[1], r < 150 ? 100 + r : 0.0f) << r;
        EXPECT_EQ(px.p.Registers[2], 1.0f) << r;
    }
}

// A failed GSFCompileProgram returns -1, writes its message on standard error and sets the output
// pointer to null. The second case fails only once all lines are read, at the missing endif.
TEST(MaskProgram, FailedCompilesLeaveNothingBehind) {
    struct Case {
        std::vector<std::string> lines;
        std::string err;
    } cases[] = {
        {{"begin", "register1 = 1", "if (lat > 1) then", "weightclasses 1 2"},
         "line 4: weightclasses 1 2\nError: missing colon in weightclasses\n"
         "Usage: weightclasses  <class list separated by commas>:<weight value expression>\n"},
        {{"begin", "if (lat > 1) then", "register1 = 1", "end"},
         "Stack Processing Error: programStackPtr 1 elseifCount 0\nMissing Endif\n"},
    };
    for (const Case& c : cases) {
        ProgramText text(c.lines);
        // The pointer first aims at a zeroed local statement, so a null afterwards shows it was
        // overwritten.
        GSFProgramStatement stale{};
        GSFProgramStatement* program = &stale;
        testing::internal::CaptureStderr();
        // Captured takes whatever the compile prints elsewhere, so only standard error is compared
        // with the expected message.
        kolv_test::Captured([&] {
            EXPECT_EQ(GSFCompileProgram(text.first(), GSF_PREPROCESS_PROGRAM, nullptr, &program),
                      -1);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(program, nullptr);
    }
}

// The program compiles, but skip_pixel inside a weight value fails when run. register1 is already
// 1 and register2 is never set, so the run stops at the failing statement. Each pass wrapper adds
// its own line and returns -1.
TEST(MaskProgram, RunErrorsAreReported) {
    const std::string weightSkip =
        "executeProgram: invalid statement error:\nskip_pixel statement cannot be used in a "
        "weightclasses\n";
    Program program = Compile({"register1 = 1", "weightclasses 1:skip_pixel", "register2 = 1"});
    GSFMaskParameters parameters{};
    parameters.PreProcessProgram = program.get();
    parameters.PostProcessProgram = program.get();
    for (bool pre : {true, false}) {
        Pixel px;
        testing::internal::CaptureStderr();
        EXPECT_EQ(pre ? GSFPreProcessPixel(&parameters, &px.p)
                      : GSFPostProcessPixel(&parameters, &px.p),
                  -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  weightSkip + (pre ? "GSFPreProcessPixel" : "GSFPostProcessPixel") +
                      ": Error occurred during execution of program\n");
        EXPECT_EQ(px.p.Registers[0], 1.0f);
        EXPECT_EQ(px.p.Registers[1], 0.0f);
    }

    // Statements that the compiler never makes without their parts.
    struct Case {
        int type;
        bool classList, expression;
        std::string err;
    } cases[] = {
        {WEIGHT_STATEMENT, false, true, "executeProgram: weightclasses error: missing class list\n"},
        {WEIGHT_STATEMENT, true, false, "executeProgram: weightclasses error: missing value\n"},
        {IF_STATEMENT, false, false, "executeProgram: If error: missing statement\n"},
    };
    for (const Case& c : cases) {
        // A statement built alone receives its parts by hand. This reaches checks that compiled
        // programs do not reach. The class list is parsed with check flag 0 and the value with 1.
        Program bare(addProgamStatement(nullptr, c.type, 1));
        int error = 0;
        if (c.classList) bare->ClassList = parseCondition("1", &error, 0, nullptr);
        if (c.expression) bare->Expression = parseCondition("1", &error, 1, nullptr);
        Pixel px;
        testing::internal::CaptureStderr();
        EXPECT_EQ(executeProgram(bare.get(), &px.p), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
}

TEST(MaskProgram, PreClassificationFilterClearsItsClasses) {
    Commands filters;
    filters.Add("lat > 60", "1,2", 0);
    filters.Add("sz > 85", "5", 0);
    filters.Add("register1", "7", 0);  // 0.7 is false
    GSFMaskParameters parameters{};
    parameters.PreClassFilters = filters.list;
    Pixel px;
    px.p.Latitude = 70;
    px.p.SolarZenithAngle = 30;
    px.p.Registers[0] = 0.7f;
    GSFFeaturePreClassificationFilter(&parameters, &px.p);
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c)
        ASSERT_EQ(px.p.ClassWeights[c], c == 1 || c == 2 ? 0.0f : 1.0f) << c;
}

// Filters run in list order. With sz 90 the second filter's skip_pixel sets the class to 0 and
// stops the list, so the always-true third filter never sets register2. register1 is set by the
// first filter in both cases.
TEST(MaskProgram, PostClassificationFilterStopsAtASkip) {
    Commands filters;
    filters.Add("lat > 60", "register1 = 1", 1);
    filters.Add("sz > 85", "skip_pixel", 1);
    filters.Add("1", "register2 = 1", 1);
    GSFMaskParameters parameters{};
    parameters.PostClassFilters = filters.list;
    for (float sz : {90.0f, 30.0f}) {
        Pixel px;
        px.p.Class = 4;
        px.p.Latitude = 70;
        px.p.SolarZenithAngle = sz;
        GSFFeaturePostClassificationFilter(&parameters, &px.p);
        EXPECT_EQ(px.p.Registers[0], 1.0f);
        EXPECT_EQ(px.p.Class, sz > 85 ? 0.0f : 4.0f);
        EXPECT_EQ(px.p.Registers[1], sz > 85 ? 0.0f : 1.0f);
    }
}

// Lines are numbered by position from 1, ignoring their LineNumber fields 7 and 9. The number is
// right-aligned in five characters and the text is printed as is, leading blanks included.
TEST(MaskProgram, TextPrinterCountsLinesFromOne) {
    GSFProgramLine second{const_cast<char*>("  endif"), 9, nullptr};
    GSFProgramLine first{const_cast<char*>("if (lat > 1) then"), 7, &second};
    EXPECT_EQ(kolv_test::Captured([&] { printProgramText(&first); }),
              "    1: if (lat > 1) then\n    2:   endif\n");
}

}  // namespace
