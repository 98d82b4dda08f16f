// KOLV_VFDTTrain and KOLV_VFDTApply run as built: tree files, labels, help
// texts, messages and statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kolv_testing.h"

using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

// Runs a built program (a plain Run would name gtest's own Test::Run).
RunResult Exec(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options) {
    // Every test compares status, out and err from the returned RunResult exactly, so a change to
    // a message's wording or to a trailing newline makes a test fail.
    return kolv_test::Run(program, args, options);
}

// The working directory is the temporary directory, so relative names in the arguments, such as
// tiny.arff or no/dir/out, resolve inside it.
RunOptions In(const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return o;
}

// Checks that a run which fails, or only prints help, leaves no output file behind.
bool Exists(const TempDir& dir, const std::string& name) {
    return std::filesystem::exists(dir.file(name));
}

// Two samples: f1 separates the classes perfectly (a gives no, b gives yes), while f2 is x in both
// and so carries no information. The class categories number no as 0 and yes as 1.
const char kTiny[] =
    "@relation tiny\n"
    "\n"
    "@attribute f1 {a, b}\n"
    "@attribute f2 {x, y, z}\n"
    "@attribute class {no, yes}\n"
    "\n"
    "@data\n"
    "a x no\n"
    "b x yes\n";

// The trainer appends the training set's header to the tree file without blank lines and without
// @data. Expected tree files are therefore the tree text followed by this string.
const char kTinyHeader[] =
    "@relation tiny\n"
    "@attribute f1 {a, b}\n"
    "@attribute f2 {x, y, z}\n"
    "@attribute class {no, yes}\n";

// --- Training ---------------------------------------------------------------------

TEST(VFDTTrain, TwoPatternsSplitWhenTheBoundAllows) {
    TempDir dir;
    WriteFile(dir.file("tiny.arff"), kTiny);
    // ln(1/0.05) / 4 < 1: the second sample, the first impure one, splits on
    // f1 (gain 1 bit; f2 tells nothing).
    RunResult r =
        Exec("KOLV_VFDTTrain", {"-i", "tiny.arff", "-o", "tiny.tree", "-c", "class", "-d", "0.05"},
             In(dir));
    // With -d 0.05 the program reports each split on stdout, so out is not empty here, unlike the
    // runs that do not split.
    EXPECT_EQ(r.status, 0);
    // There is one line per child of the split: "Value v" is the f1 category index and "Class c"
    // is the label the new leaf predicts.
    EXPECT_EQ(r.out, "Split on f1\n  Value 0, Class 0\n  Value 1, Class 1\n");
    EXPECT_EQ(r.err, "");
    // "Tree 2 2" gives 2 features and 2 classes. The node splits on f1 (index 0) into 2 leaves.
    // Each new leaf starts empty: the slot for f1, the split attribute, is (NULL), and f2 gets 3
    // values × 2 classes = 6 zero counts.
    EXPECT_EQ(ReadFile(dir.file("tiny.tree")),
              std::string("Tree 2 2\n"
                          "(Node f1 0 2)\n"
                          "  (Leaf 0)\n"
                          "    (NULL)\n"
                          "    (AttrInfo 3 2 0)\n"
                          "      (ValueCounts     0     0     0)\n"
                          "      (ClassCounts     0     0)\n"
                          "      (Counts     0     0     0     0     0     0)\n"
                          "  (Leaf 1)\n"
                          "    (NULL)\n"
                          "    (AttrInfo 3 2 0)\n"
                          "      (ValueCounts     0     0     0)\n"
                          "      (ClassCounts     0     0)\n"
                          "      (Counts     0     0     0     0     0     0)\n") +
                  kTinyHeader);
}

TEST(VFDTTrain, TwoPatternsStayOneLeafAtTheDefaultDelta) {
    TempDir dir;
    WriteFile(dir.file("tiny.arff"), kTiny);
    // -B is accepted and changes nothing: the tree file is always text.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"-B"}}) {
        // The options come in a different order from the first test, so they are parsed without
        // regard to position.
        std::vector<std::string> args = {"-c", "class", "-i", "tiny.arff", "-o", "tiny.tree"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult r = Exec("KOLV_VFDTTrain", args, In(dir));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        // The unsplit leaf keeps statistics per feature. For f1, Counts 1 0 0 1 is value-major:
        // a/no=1, a/yes=0, b/no=0, b/yes=1. For f2, ValueCounts 2 0 0 means x twice, and Counts 1
        // 1 0 0 0 0 means x/no=1 and x/yes=1. The 1–1 class tie is labelled class 0.
        EXPECT_EQ(ReadFile(dir.file("tiny.tree")),
                  std::string("Tree 2 2\n"
                              "(Leaf 0)\n"
                              "  (AttrInfo 2 2 2)\n"
                              "    (ValueCounts     1     1)\n"
                              "    (ClassCounts     1     1)\n"
                              "    (Counts     1     0     0     1)\n"
                              "  (AttrInfo 3 2 2)\n"
                              "    (ValueCounts     2     0     0)\n"
                              "    (ClassCounts     1     1)\n"
                              "    (Counts     1     1     0     0     0     0)\n") +
                      kTinyHeader);
    }
}

TEST(VFDTTrain, WithoutAClassEverySampleIsClassZeroAndNothingSplits) {
    TempDir dir;
    WriteFile(dir.file("tiny.arff"), kTiny);
    // "none": the class column is a feature like the others.
    RunResult r = Exec("KOLV_VFDTTrain", {"-i", "tiny.arff", "-o", "t.tree", "-d", "1"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::string tree = ReadFile(dir.file("t.tree"));
    // rfind(prefix, 0) == 0 tests for a prefix. "Tree 3 1" means 3 features and 1 class. AttrInfo
    // 2 1 2 means f1 has 2 values, 1 class and 2 samples.
    EXPECT_EQ(tree.rfind("Tree 3 1\n(Leaf 0)\n  (AttrInfo 2 1 2)\n", 0), 0u) << tree;
    EXPECT_EQ(tree.find("(Node"), std::string::npos);
}

TEST(VFDTTrain, ClassValuesThatAreNotFiniteAreSkipped) {
    // A few hundred bytes with one infinite class value once asked for 2^31
    // classes (gigabytes of tables and of tree file).  Each non-finite value
    // is left out with the family's warning; the tree has the finite classes
    // 0 and 1 only.
    for (const char* odd : {"inf", "-inf", "nan", "1e400"}) {
        SCOPED_TRACE(odd);
        TempDir dir;
        std::string text =
            "@relation r\n@attribute f1 {a, b}\n@attribute f2 {x, y, z}\n"
            "@attribute class real\n@data\na x 0\nb y 1\n";
        // The rows are a x 0, b y 1, a z <odd> and b x 1. Only the third row has a non-finite
        // class, so the warning counts 1 pattern.
        text += std::string("a z ") + odd + "\nb x 1\n";
        WriteFile(dir.file("odd.arff"), text);
        RunResult r =
            Exec("KOLV_VFDTTrain", {"-i", "odd.arff", "-c", "class", "-o", "odd.tree"}, In(dir));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Warning: 1 patterns of odd.arff have no valid class and are left out\n");
        const std::string tree = ReadFile(dir.file("odd.tree"));
        // From the three rows kept: AttrInfo 2 2 3 means f1 has 2 values, 2 classes and 3 samples.
        // ValueCounts 1 2 means a once and b twice. ClassCounts 1 2 means class 0 once and class 1
        // twice.
        EXPECT_EQ(tree.rfind("Tree 2 2\n(Leaf 0)\n  (AttrInfo 2 2 3)\n"
                             "    (ValueCounts     1     2)\n"
                             "    (ClassCounts     1     2)\n",
                             0),
                  0u)
            << tree;
        // The size limit catches count tables sized by an absurd class count, even if the prefix
        // happens to match.
        EXPECT_LT(tree.size(), 1000u);
    }
}

// A noisy stream over three features whose class is a rule on two of them.
std::string StreamArff(int first, int count) {
    // The class column is nominal, so classes c0, c1 and c2 are indexes 0, 1 and 2 to the trainer.
    std::string text =
        "@relation stream\n\n@attribute colour {red, green, blue}\n"
        "@attribute size {small, large}\n@attribute shape {round, square, flat, long}\n"
        "@attribute class {c0, c1, c2}\n\n@data\n";
    const char* colours[] = {"red", "green", "blue"};
    const char* sizes[] = {"small", "large"};
    const char* shapes[] = {"round", "square", "flat", "long"};
    // A fixed seed makes every call produce the same sequence, so separate calls can be cut from
    // one stream.
    unsigned state = 2024;
    // A linear congruential step. Taking the bits from 16 upward before the modulo avoids the
    // short cycles of the low bits.
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % n);
    };
    // Rows before first are still generated and only skipped when printing. That keeps the
    // generator state in step, so StreamArff(0, 700) followed by StreamArff(700, 1300) gives
    // exactly the rows of StreamArff(0, 2000).
    for (int i = 0; i < first + count; ++i) {
        // All four draws happen on every row, in this order, even when noise goes unused. Dropping
        // one would shift every later row.
        int c = next(3), s = next(2), h = next(4), noise = next(8);
        // The rule: red gives c0, otherwise large gives c1 and small gives c2. For example, c=1
        // (green) with s=0 (small) gives c2.
        int cls = c == 0 ? 0 : (s == 1 ? 1 : 2);
        // About one row in eight (noise 0 out of 8) takes its class from the shape instead: round
        // gives c0, square c1, flat c2 and long c0 (3 % 3).
        if (noise == 0) cls = h % 3;
        if (i < first) continue;
        text += std::string(colours[c]) + " " + sizes[s] + " " + shapes[h] + " c" +
                std::to_string(cls) + "\n";
    }
    return text;
}

TEST(VFDTTrain, TwoChunksEqualOneRunOnTheConcatenation) {
    TempDir dir;
    WriteFile(dir.file("all.arff"), StreamArff(0, 2000));
    WriteFile(dir.file("part1.arff"), StreamArff(0, 700));
    WriteFile(dir.file("part2.arff"), StreamArff(700, 1300));

    RunResult whole =
        Exec("KOLV_VFDTTrain", {"-i", "all.arff", "-o", "all.tree", "-c", "class"}, In(dir));
    RunResult one =
        Exec("KOLV_VFDTTrain", {"-i", "part1.arff", "-o", "one.tree", "-c", "class"}, In(dir));
    RunResult two =
        Exec("KOLV_VFDTTrain",
             {"-c", "class", "-i", "part2.arff", "-t", "one.tree", "-o", "two.tree"}, In(dir));
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(whole.err + one.err + two.err, "");
    // Both chunks split something, so the continued tree really grew.
    EXPECT_NE(one.out, "");
    EXPECT_NE(two.out, "");
    // The split reports of the two runs, joined, must equal those of the single run: same splits,
    // same order.
    EXPECT_EQ(one.out + two.out, whole.out);
    // The trees are equal byte for byte, so the tree file holds all the leaf counts needed to
    // resume training as if it had never stopped.
    EXPECT_EQ(ReadFile(dir.file("two.tree")), ReadFile(dir.file("all.tree")));

    // The output tree may replace the tree it continued.
    RunResult again =
        Exec("KOLV_VFDTTrain",
             {"-c", "class", "-i", "part2.arff", "-t", "one.tree", "-o", "one.tree"}, In(dir));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(ReadFile(dir.file("one.tree")), ReadFile(dir.file("all.tree")));
}

TEST(VFDTTrain, ContinuingOnASetThatDoesNotFitIsRefused) {
    TempDir dir;
    WriteFile(dir.file("tiny.arff"), kTiny);
    // This builds the split tree from the first test, which has 2 features; f1 has 2 categories
    // and f2 has 3.
    ASSERT_EQ(Exec("KOLV_VFDTTrain",
                   {"-i", "tiny.arff", "-o", "tiny.tree", "-c", "class", "-d", "0.05"}, In(dir))
                  .status,
              0);
    // The cases cover one feature instead of two, a feature with 3 categories where the tree has
    // 2, and a numeric f2. A numeric feature counts as 0 categories against the tree's 3.
    struct Case {
        const char* arff;
        const char* message;
    } cases[] = {
        {"@relation r\n@attribute f1 {a, b}\n@attribute class {no, yes}\n@data\na no\n",
         "Error: Tree file tiny.tree has 2 features, data set more.arff has 1\n"},
        {"@relation r\n@attribute f1 {a, b, c}\n@attribute f2 {x, y, z}\n"
         "@attribute class {no, yes}\n@data\na x no\n",
         "Error: Tree file tiny.tree has 2 categories for feature f1, data set more.arff has 3\n"},
        {"@relation r\n@attribute f1 {a, b}\n@attribute f2 real\n"
         "@attribute class {no, yes}\n@data\na 1 no\n",
         "Error: Tree file tiny.tree has 3 categories for feature f2, data set more.arff has 0\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir.file("more.arff"), c.arff);
        RunResult r =
            Exec("KOLV_VFDTTrain",
                 {"-i", "more.arff", "-t", "tiny.tree", "-o", "out.tree", "-c", "class"}, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        // A refused continuation creates no output tree at all.
        EXPECT_FALSE(Exists(dir, "out.tree"));
    }
}

// --- Labelling ---------------------------------------------------------------------

// Split on f2 (index 1): x gives class 2, y class 0, z class 1; written by
// hand, with the training header that the trainer appends.
const char kTree[] =
    "Tree 2 3\n"
    "(Node f2 1 3)\n"
    "  (Leaf 2)\n"
    "    (AttrInfo 2 3 0)\n"
    "      (ValueCounts 0 0)\n"
    "      (ClassCounts 0 0 0)\n"
    "      (Counts 0 0 0 0 0 0)\n"
    "    (NULL)\n"
    "  (Leaf 0)\n"
    "    (NULL)\n"
    "    (NULL)\n"
    "  (Leaf 1)\n"
    "    (NULL)\n"
    "    (NULL)\n"
    "@relation train\n"
    "@attribute f1 {a, b}\n"
    "@attribute f2 {x, y, z}\n"
    "@attribute class {c0, c1, c2}\n";

// "?" at the split attribute and a category beyond the tree's ("w") cannot
// be routed: class 0.
const char kUnlabelled[] =
    "@relation unlabelled\n"
    "@attribute f1 {a, b}\n"
    "@attribute f2 {x, y, z, w}\n"
    "@data\n"
    "a x\n"
    "b z\n"
    "a y\n"
    "b ?\n"
    "a w\n";

TEST(VFDTApply, LabelsAsRoutedAndAddsAClassAttribute) {
    TempDir dir;
    WriteFile(dir.file("t.tree"), kTree);
    WriteFile(dir.file("in.arff"), kUnlabelled);
    RunResult r =
        Exec("KOLV_VFDTApply", {"-i", "in.arff", "-t", "t.tree", "-o", "out.arff"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The input has no class, so a numeric "class" attribute is appended. Rows are written with a
    // leading space, and the label is printed as a fixed-point real.
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              "@relation unlabelled\n\n"
              "@attribute f1 {a, b}\n"
              "@attribute f2 {x, y, z, w}\n"
              "@attribute class real\n"
              "\n@data\n"
              " a x   2.000000\n"
              " b z   1.000000\n"
              " a y   0.000000\n"
              " b ?   0.000000\n"
              " a w   0.000000\n");
}

TEST(VFDTApply, WritesTheBinaryPatternFile) {
    TempDir dir;
    WriteFile(dir.file("t.tree"), kTree);
    WriteFile(dir.file("in.arff"), kUnlabelled);
    RunResult r =
        Exec("KOLV_VFDTApply", {"-i", "in.arff", "-t", "t.tree", "-o", "out.bin", "-B"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    ByteWriter w;
    // The header is a run of 32-bit integers and raw strings compared as fixed values. Strings are
    // preceded by their length, as with 10 and "unlabelled".
    w.i32(38739).i32(3).i32(2).i32(2).i32(5).raw("Relation").i32(10).raw("unlabelled");
    // Each attribute is written as its category count, the name's length and name, then each
    // category's length and text. Here f1 has 2 categories, a and b.
    w.i32(2).i32(2).raw("f1").i32(1).raw("a").i32(1).raw("b");
    w.i32(4).i32(2).raw("f2").i32(1).raw("x").i32(1).raw("y").i32(1).raw("z").i32(1).raw("w");
    // The appended class has 0 categories, because it is numeric.
    w.i32(0).i32(5).raw("class");
    // Each row is stored as floats. Nominal values are category indexes, "?" is -1, and w is index
    // 3; the class comes last, as in the text output (a x gives 0, 0, 2).
    const float rows[5][3] = {{0, 0, 2}, {1, 2, 1}, {0, 1, 0}, {1, -1, 0}, {0, 3, 0}};
    for (const auto& row : rows) w.f32(row[0]).f32(row[1]).f32(row[2]);
    EXPECT_EQ(ReadFile(dir.file("out.bin")), w.bytes());
}

TEST(VFDTApply, ReplacesTheLabelsOfANamedClass) {
    TempDir dir;
    WriteFile(dir.file("t.tree"), kTree);
    WriteFile(dir.file("in.arff"),
              "@relation labelled\n@attribute kind {c0, c1, c2}\n@attribute f1 {a, b}\n"
              "@attribute f2 {x, y, z}\n@data\nc0 a x\nc0 b z\nc2 a y\n");
    RunResult r = Exec("KOLV_VFDTApply",
                       {"-c", "kind", "-i", "in.arff", "-t", "t.tree", "-o", "out.arff"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    // The class moves last on reading and keeps its categories.
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              "@relation labelled\n\n@attribute f1 {a, b}\n@attribute f2 {x, y, z}\n"
              "@attribute kind {c0, c1, c2}\n\n@data\n a x c2\n b z c1\n a y c0\n");
}

// --- Help, missing and bad files ------------------------------------------------

const char kTrainHelp[] =
    "Program: KOLV_VFDTTrain\n"
    "\n"
    "Options:\n"
    "  -c <className>           Name of the class attribute\n"
    "  -d <delta>               Maximum tolerable split error\n"
    "  -h                       Print this message\n"
    "  -i <filename>            Name of the input data set\n"
    "  -o <filename>            Name of the output decision tree\n"
    "  -t <filename>            Name of the input decision tree (if any)\n"
    "\n"
    "Description:\n";

// The train help above has no -B line even though the trainer accepts -B; these texts are compared
// as shown.
const char kApplyHelp[] =
    "Program: KOLV_VFDTApply\n"
    "\n"
    "Options:\n"
    "  -c <className>           Name of the class attribute\n"
    "  -h                       Print this message\n"
    "  -i <filename>            Name of the input data set\n"
    "  -o <filename>            Name of the output data set\n"
    "  -t <filename>            Name of the input decision tree\n"
    "  -B                       Write output in binary\n"
    "\n"
    "Description:\n";

// The trainer needs -i and -o, with -t optional. The applier needs -i, -t and -o. -h wins even
// when all the needed options are present.
TEST(VFDTPrograms, HelpAndMissingOptionsGiveTheHelpTextAndStatusOne) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* help;
    } cases[] = {
        {"KOLV_VFDTTrain", {"-h"}, kTrainHelp},
        {"KOLV_VFDTTrain", {}, kTrainHelp},
        {"KOLV_VFDTTrain", {"-i", "tiny.arff"}, kTrainHelp},
        {"KOLV_VFDTTrain", {"-o", "out.tree", "-t", "x.tree"}, kTrainHelp},
        {"KOLV_VFDTTrain", {"-i", "tiny.arff", "-o", "out.tree", "-h"}, kTrainHelp},
        {"KOLV_VFDTApply", {"-h"}, kApplyHelp},
        {"KOLV_VFDTApply", {"-i", "tiny.arff", "-o", "out.tree"}, kApplyHelp},
        {"KOLV_VFDTApply", {"-i", "tiny.arff", "-t", "x.tree"}, kApplyHelp},
        {"KOLV_VFDTApply", {"-t", "x.tree", "-o", "out.tree", "-B"}, kApplyHelp},
    };
    TempDir dir;
    WriteFile(dir.file("tiny.arff"), kTiny);
    for (const Case& c : cases) {
        // The trace gives the program and argument count, so a failing case can be told apart.
        SCOPED_TRACE(c.program + std::string(" ") + std::to_string(c.args.size()));
        RunResult r = Exec(c.program, c.args, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Only the fixed prefix up to "Description:" is compared exactly. The description that
        // follows is only checked for one phrase.
        EXPECT_EQ(r.err.substr(0, std::string(c.help).size()), c.help);
        EXPECT_NE(r.err.find("VFDT tree induction algorithm"), std::string::npos);
        EXPECT_FALSE(Exists(dir, "out.tree"));
    }
}

TEST(VFDTPrograms, UnreadableAndBadFilesGiveAMessageAndStatusOne) {
    TempDir dir;
    WriteFile(dir.file("tiny.arff"), kTiny);
    WriteFile(dir.file("in.arff"), kUnlabelled);
    // The node names attribute index 5, but the tree declares 2 features.
    WriteFile(dir.file("bad.tree"), "Tree 2 3\n(Node f2 5 3)\n");
    // The first 60 bytes of kTree end in the middle of the tree, before its leaves are complete.
    WriteFile(dir.file("short.tree"), std::string(kTree).substr(0, 60));
    // One stray class value of 1e30 makes 2^31 - 1 classes: the count tables
    // of 20 features would take about 500 GB.
    std::string huge = "@relation r\n";
    for (int k = 0; k < 20; ++k) huge += "@attribute f" + std::to_string(k) + " {a,b}\n";
    huge += "@attribute class real\n@data\n";
    // Two rows of 20 a's: the first has class 1, the second the stray 1e30.
    for (const char* cls : {"1", "1e30"}) {
        for (int k = 0; k < 20; ++k) huge += "a ";
        huge += std::string(cls) + "\n";
    }
    WriteFile(dir.file("huge.arff"), huge);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {"KOLV_VFDTTrain",
         {"-i", "tiny.arff", "-t", "none.tree", "-o", "out"},
         "Error: Could not open file none.tree for read.\n"},
        {"KOLV_VFDTTrain",
         {"-i", "tiny.arff", "-t", "bad.tree", "-o", "out"},
         "Error: Invalid tree file bad.tree: split attribute out of range\n"},
        {"KOLV_VFDTTrain",
         {"-i", "none.arff", "-o", "out"},
         "Error: Could not open file none.arff for read.\n"},
        {"KOLV_VFDTTrain",
         {"-i", "tiny.arff", "-c", "kind", "-o", "out"},
         "Error: Class kind is not present in data set tiny.arff\n"},
        {"KOLV_VFDTTrain",
         {"-i", "tiny.arff", "-o", "no/dir/out"},
         "Error: Could not open file no/dir/out for write.\n"},
        {"KOLV_VFDTTrain",
         {"-i", "huge.arff", "-c", "class", "-o", "out"},
         "Error: Not enough memory for a tree of 2147483647 classes on huge.arff\n"},
        {"KOLV_VFDTApply",
         {"-i", "in.arff", "-t", "none.tree", "-o", "out"},
         "Error: Could not open file none.tree for read.\n"},
        {"KOLV_VFDTApply",
         {"-i", "in.arff", "-t", "short.tree", "-o", "out"},
         "Error: Invalid tree file short.tree: unexpected end of file\n"},
        {"KOLV_VFDTApply",
         {"-i", "none.arff", "-t", "bad.tree", "-o", "out"},
         "Error: Could not open file none.arff for read.\n"},
        {"KOLV_VFDTApply",
         {"-i", "in.arff", "-t", "bad.tree", "-o", "out"},
         "Error: Invalid tree file bad.tree: split attribute out of range\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        RunResult r = Exec(c.program, c.args, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // No failing case leaves "out" behind, even when the failure comes after the inputs were
        // read.
        EXPECT_FALSE(Exists(dir, "out"));
    }

    // A valid tree and data set are needed here, so the only failure left is opening the output
    // for writing.
    WriteFile(dir.file("t.tree"), kTree);
    RunResult r =
        Exec("KOLV_VFDTApply", {"-i", "in.arff", "-t", "t.tree", "-o", "no/dir/out"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not open file no/dir/out for write.\n");
}

TEST(VFDTTrain, PatternsWithoutValidClassAreLeftOutWithAWarning) {
    TempDir dir;
    // An unknown nominal class ("?", stored as -1) and the fractional 2.5
    // are left out, and 2.5 does not raise the class count to 3.
    WriteFile(dir.file("set.arff"),
              "@relation r\n@attribute f {a, b}\n@attribute class real\n@data\n"
              "a 0\nb 1\na 2.5\nb -1\n");
    RunResult r = Exec("KOLV_VFDTTrain", {"-i", "set.arff", "-c", "class", "-o", "t.tree"}, In(dir));
    EXPECT_EQ(r.status, 0);
    // Of the four rows, 2.5 and -1 are dropped, which makes 2 patterns. 0 and 1 are kept.
    EXPECT_EQ(r.err, "Warning: 2 patterns of set.arff have no valid class and are left out\n");
    // "Tree 1 2" means one feature and two classes. The dropped 2.5 did not add a third class.
    EXPECT_EQ(ReadFile(dir.file("t.tree")).rfind("Tree 1 2\n", 0), 0u);
}

}  // namespace
