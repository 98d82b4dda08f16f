// KOLV_SvmApply run as a program: help, labelling ARFF and GSF input, the
// accuracy line, streaming retraining and every refused input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gsf_fixture.h"
#include "kolv_testing.h"

namespace {

using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

// Support vectors (1,0,+1) and (-1,0,-1), both with multiplier 1: the
// decision sum of (x, y) is 2x.  A third, planted one (0,3,-1) makes it
// 2x - 3y.
const char* const kLinear =
    "0 #kernel type\n0.000000   #threshold b for linear kernel\n0.001000  #epsilon\n"
    "0.001000  #tolerance\n10.000000  #penalty_C\n2  3\n"
    "1.000000  1.000000  0.000000  1.000000  \n1.000000  -1.000000  0.000000  -1.000000  \n";
// Same layout with bare numbers, which the reader accepts without the # notes. '3  3' announces
// three vectors of three values (x, y, label), each row led by its multiplier.
const char* const kPlanted =
    "0 #kernel type\n0.0\n0.001\n0.001\n10\n3  3\n1 1 0 1\n1 -1 0 -1\n1 0 3 -1\n";

// Wraps rows in a header whose class attribute is the one that -c class names. With empty rows it
// yields a set of zero patterns.
std::string Arff(const std::string& rows) {
    return "@relation pts\n@attribute x real\n@attribute y real\n@attribute class real\n@data\n" +
           rows;
}

// The program writes the header back with blank lines around the attribute block, so outputs are
// compared against this and not against Arff("").
const char* const kOutputHeader =
    "@relation pts\n\n@attribute x real\n@attribute y real\n@attribute class real\n\n@data\n";

// Each instance gets its own temporary directory as working directory, so relative names like
// out.arff, badsv and goodsv land there. The data-directory variables are unset so the caller's
// environment does not reach the program.
struct SvmRun {
    TempDir dir;
    RunOptions options;
    SvmRun() {
        options.workdir = dir.path();
        options.unsetEnv = {"GSF_DATA_DIR", "EPA_DATA_DIR", "CC_DATA_DIR"};
    }
    RunResult operator()(const std::vector<std::string>& args) {
        return kolv_test::Run("KOLV_SvmApply", args, options);
    }
    // Absolute path of name inside this run's directory, used both to write inputs and to check
    // outputs.
    std::string file(const std::string& name) const { return dir.file(name); }
};

TEST(SvmApplyProgram, HelpAndMissingOptions) {
    // Only this many leading characters of stderr are compared; the rest of the usage text is
    // checked by the Contains line below.
    const std::string help =
        "Program: KOLV_SvmApply\n\nOptions:\n"
        "  -c <class>               Name of the class attribute\n"
        "  -h                       Print this message\n"
        "  -i <filename>            Name of the input pattern file\n"
        "  -s <filename>            Name of the Support Vector file\n"
        "  -o <filename>            Name of the output file\n"
        "  -t <threshold>           For classifying streaming data, a threshold used to see if "
        "adjust classifier is needed\n\nDescription:\n";
    // The first case asks for help, and the next four each drop one of -c, -i, -s and -o. The last
    // has every option plus -h. All must print usage, exit 1 and write nothing.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"-i", "a.arff", "-s", "m.sv", "-o", "out.arff"},
        {"-c", "class", "-s", "m.sv", "-o", "out.arff"},
        {"-c", "class", "-i", "a.arff", "-o", "out.arff"},
        {"-c", "class", "-i", "a.arff", "-s", "m.sv"},
        {"-c", "class", "-i", "a.arff", "-s", "m.sv", "-o", "out.arff", "-h"},
    };
    for (const auto& args : cases) {
        SvmRun run;
        RunResult r = run(args);
        // The argument count is streamed so a failure shows which case it came from.
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, help.size()), help);
        EXPECT_TRUE(Contains(r.err, "KOLV_SvmClassifierApply"));
        EXPECT_FALSE(std::filesystem::exists(run.file("out.arff")));
    }
}

TEST(SvmApplyProgram, LabelsAnArffSet) {
    SvmRun run;
    WriteFile(run.file("m.sv"), kLinear);
    // (0,5) sums exactly 0 and is labelled 0: wrong against its class 1.
    WriteFile(run.file("in.arff"), Arff("2 0 1\n0 5 1\n-3 0 0\n"));
    RunResult r = run({"-c", "class", "-i", "in.arff", "-s", "m.sv", "-o", "out.arff"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Stdout echoes the model as read (kernel type, counts, each multiplier with its vector), then
    // one line per misclassified pattern. (2,0) sums 4 and is right, (0,5) sums 0 and is labelled
    // -1 against class 1, and (-3,0) sums -6 and is not reported against its class 0. Two of three
    // right gives 66.67 %.
    EXPECT_EQ(r.out,
              "ktype=0\nnum_sv=2, datasize=3\n"
              "i=0, alpha=1.000000   1.000000 0.000000 1.000000\n"
              "i=1, alpha=1.000000   -1.000000 0.000000 -1.000000\n"
              "done\nmNumSamples = 3\ni=1, id_saved 1, id classified -1\n"
              "accuracy is 66.67 %\n");
    EXPECT_EQ(r.err, "");
    // Each pattern is written back with its class column replaced by the label; label -1 appears
    // as 0.
    EXPECT_EQ(ReadFile(run.file("out.arff")),
              std::string(kOutputHeader) +
                  "   2.000000   0.000000   1.000000\n"
                  "   0.000000   5.000000   0.000000\n"
                  "  -3.000000   0.000000   0.000000\n");
}

TEST(SvmApplyProgram, EmptySetHasNoAccuracy) {
    SvmRun run;
    WriteFile(run.file("m.sv"), kLinear);
    WriteFile(run.file("in.arff"), Arff(""));
    // -t 1 is passed so the retraining check is reached even with no patterns.
    RunResult r = run({"-c", "class", "-i", "in.arff", "-s", "m.sv", "-o", "out.arff", "-t", "1"});
    EXPECT_EQ(r.status, 0);
    // Zero patterns give 0 correct of 0, printed as -nan.
    EXPECT_TRUE(Contains(r.out, "done\nmNumSamples = 0\naccuracy is  -nan %\n")) << r.out;
    // NaN is below no threshold: no retraining.
    EXPECT_FALSE(Contains(r.out, "in train"));
    // With no patterns only the header is written.
    EXPECT_EQ(ReadFile(run.file("out.arff")), kOutputHeader);
}

// Patterns (1,1) class 1 and (-1,-1) class 0 fall on the wrong side of the
// planted vector, (2,0) and (-2,0) on the right one: accuracy 50 %.
const char* const kPlantedSet = "1 1 1\n-1 -1 0\n2 0 1\n-2 0 0\n";

// Retraining runs only when accuracy is strictly below -t. Without -t, or with -t 0.5 against an
// accuracy of exactly 0.5, nothing is retrained; at 0.50001 it is.
TEST(SvmApplyProgram, RetrainsOnlyBelowTheThreshold) {
    struct Case {
        std::vector<std::string> extra;
        bool retrains;
    } cases[] = {{{}, false}, {{"-t", "0.5"}, false}, {{"-t", "0.50001"}, true}};
    for (const Case& c : cases) {
        SvmRun run;
        WriteFile(run.file("m.sv"), kPlanted);
        WriteFile(run.file("in.arff"), Arff(kPlantedSet));
        std::vector<std::string> args = {"-c", "class", "-i", "in.arff", "-s", "m.sv",
                                         "-o", "out.arff"};
        // Appends the case's optional -t pair after the fixed arguments.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "accuracy is 50.00 %\n"));
        EXPECT_EQ(Contains(r.out, "in train"), c.retrains);
        // The badsv report in the working directory exists exactly when retraining ran.
        EXPECT_EQ(std::filesystem::exists(run.file("badsv")), c.retrains);
    }
}

TEST(SvmApplyProgram, RetrainingLeavesThePlantedVectorOut) {
    std::string first;
    // Two fresh runs must agree byte for byte, so retraining is repeatable.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SvmRun run;
        WriteFile(run.file("m.sv"), kPlanted);
        WriteFile(run.file("in.arff"), Arff(kPlantedSet));
        RunResult r =
            run({"-c", "class", "-i", "in.arff", "-s", "m.sv", "-o", "out.arff", "-t", "0.9"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The planted vector, index 2, is reported and removed before training starts; training
        // then counts six samples although the set holds four patterns.
        EXPECT_TRUE(Contains(r.out,
                             "accuracy is 50.00 %\n"
                             "badsv 2 0.000000  3.000000  -1.000000\n"
                             "i=2 removed\nin train, mNumSamples=6\nexamine all, numChanged="))
            << r.out;
        // After retraining the set is labelled again and all four patterns are right.
        EXPECT_TRUE(Contains(r.out, "done\nmNumSamples = 4\nnew accur = 1.000000\n")) << r.out;
        EXPECT_EQ(ReadFile(run.file("badsv")), "0.000000  3.000000  -1.000000\n");
        EXPECT_EQ(ReadFile(run.file("goodsv")),
                  "1.000000  0.000000  1.000000\n-1.000000  0.000000  -1.000000\n");
        std::string output = ReadFile(run.file("out.arff"));
        // The retrained labels follow the sign of x and match every input class, with -1 written
        // as 0.
        EXPECT_EQ(output, std::string(kOutputHeader) +
                              "   1.000000   1.000000   1.000000\n"
                              "  -1.000000  -1.000000   0.000000\n"
                              "   2.000000   0.000000   1.000000\n"
                              "  -2.000000   0.000000   0.000000\n");
        // The first attempt's stdout and output file are the reference for the second.
        if (attempt == 0) {
            first = r.out + output;
        } else {
            EXPECT_EQ(r.out + output, first);
        }
    }
}

// badsv is made a directory so that report cannot be opened. The run still retrains, writes goodsv
// and the labelled output, and only then exits 1 with the write error.
TEST(SvmApplyProgram, ReportFileThatCannotBeWritten) {
    SvmRun run;
    WriteFile(run.file("m.sv"), kPlanted);
    WriteFile(run.file("in.arff"), Arff(kPlantedSet));
    std::filesystem::create_directory(run.file("badsv"));
    RunResult r = run({"-c", "class", "-i", "in.arff", "-s", "m.sv", "-o", "out.arff", "-t", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not open file badsv for write.\n");
    EXPECT_TRUE(Contains(r.out, "i=2 removed\n"));
    EXPECT_TRUE(Contains(r.out, "new accur = 1.000000\n"));
    EXPECT_EQ(ReadFile(run.file("goodsv")),
              "1.000000  0.000000  1.000000\n-1.000000  0.000000  -1.000000\n");
    EXPECT_TRUE(Contains(ReadFile(run.file("out.arff")), "  -2.000000   0.000000   0.000000\n"));
}

TEST(SvmApplyProgram, RefusedInputsAndOutputs) {
    // Header with bare values: linear kernel, threshold 0, epsilon, tolerance and C.
    const std::string head = "0\n0\n0.001\n0.001\n10\n";
    // Model faults are reported on stdout and file faults on stderr, so each case checks one
    // stream. "truncated" announces two vectors but gives one. "length" gives vectors of four
    // values, where two features plus a label make three.
    struct Case {
        const char* name;
        std::string svFile;  // empty: none written
        std::string input;
        std::string output;
        std::string out;  // a part of the standard output
        std::string err;
    } cases[] = {
        {"no model", "", "in.arff", "out.arff", "Cannot open file m.sv\n", ""},
        {"kernel", "3 #kernel\n", "in.arff", "out.arff",
         "Error: support vector file m.sv has unknown kernel type 3\n", ""},
        {"truncated", head + "2  3\n1 1 0 1\n", "in.arff", "out.arff",
         "Error: support vector file m.sv is truncated or malformed\n", ""},
        {"length", head + "1  4\n1 1 0 0 1\n", "in.arff", "out.arff",
         "Error: support vectors of m.sv hold 4 values, the pattern set needs 3\n", ""},
        {"no input", kLinear, "none.arff", "out.arff", "",
         "Error: Could not open file none.arff for read.\n"},
        {"no output", kLinear, "in.arff", "no/out.arff", "",
         "Error: Could not open file no/out.arff for write.\n"},
    };
    for (const Case& c : cases) {
        SvmRun run;
        // An empty svFile leaves m.sv absent, which is the no-model case.
        if (!c.svFile.empty()) WriteFile(run.file("m.sv"), c.svFile);
        // The input always holds one valid pattern, so only the named fault can cause the refusal.
        WriteFile(run.file("in.arff"), Arff("2 0 1\n"));
        RunResult r = run({"-c", "class", "-i", c.input, "-s", "m.sv", "-o", c.output});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(Contains(r.out, c.out)) << c.name << r.out;
        EXPECT_EQ(r.err, c.err) << c.name;
        // No refused run may leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(run.file("out.arff"))) << c.name;
    }
}

// A GSF image is labelled pixel by pixel from its raw channels; no grid
// file is needed when no feature reads one.
TEST(SvmApplyProgram, LabelsAGsfImage) {
    SvmRun run;
    kolv_test::GsfFixture f;
    f.prefix = true;
    // A 4 by 2 image with two channels: eight pixels, each becoming one pattern.
    f.pixelsPerLine = 4;
    f.lines = 2;
    f.channels = {kolv_test::GsfChannel(0, 3, 1, 255.0f, 0.0f, "a"),
                  kolv_test::GsfChannel(3, 3, 1, 255.0f, 0.0f, "b")};
    kolv_test::WriteGsfFixture(run.file("scene.gsf"), f);
    // Sum ch1 - ch2: (1,0,+1) and (0,1,-1).
    WriteFile(run.file("m.sv"), "0\n0\n0.001\n0.001\n10\n2 3\n1 1 0 1\n1 0 1 -1\n");
    RunResult r = run({"-c", "class", "-i", "scene.gsf", "-s", "m.sv", "-o", "out.arff"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Eight patterns of two features, three values per row with the class at index 2.
    EXPECT_TRUE(Contains(r.out, "mNumPatterns 8\nmPatternSize 2\nmDataSize 3\nmClassId 2\n"));
    // The relation and attribute names are produced by the program from the image size and
    // channels.
    std::string expected =
        "@relation GSFImage_4_2_1\n\n@attribute ch1:0.0:0.0 real\n@attribute ch2:0.0:0.0 real\n"
        "@attribute class real\n\n@data\n";
    // Each expected row is the two stored channel values and a label. a - b > 0 gives 1; a zero or
    // negative sum is labelled -1, which is written as 0.
    for (int line = 0; line < 2; ++line) {
        for (int p = 0; p < 4; ++p) {
            unsigned a = kolv_test::GsfStoredValue(f.channels[0], line, p);
            unsigned b = kolv_test::GsfStoredValue(f.channels[1], line, p);
            char row[128];
            std::snprintf(row, sizeof row, " %10f %10f %10f\n", double(a), double(b),
                          a > b ? 1.0 : 0.0);
            expected += row;
        }
    }
    EXPECT_EQ(ReadFile(run.file("out.arff")), expected);
}

// The other tools are built without GSF support and say so.
TEST(SvmApplyProgram, OtherToolsRefuseGsfInput) {
    // Runs a different tool on a GSF file. It exits 1 and reports the missing support on stdout,
    // not stderr.
    TempDir dir;
    kolv_test::GsfFixture f;
    f.prefix = true;
    f.channels = {kolv_test::GsfChannel(0, 3, 1, 255.0f, 0.0f, "a")};
    kolv_test::WriteGsfFixture(dir.file("scene.gsf"), f);
    RunOptions options;
    options.workdir = dir.path();
    RunResult r = kolv_test::Run(
        "KOLV_VFDTApply", {"-c", "class", "-i", "scene.gsf", "-t", "tree", "-o", "out.arff"},
        options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error:  GSF file support not built into PatternSet, rebuild with -DUSE_GSF\n");
}

}  // namespace
