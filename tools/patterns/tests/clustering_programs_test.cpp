// KOLV_HierarchicalCluster, KOLV_DBSCAN and KOLV_Maximin run as built: output
// sets, merge tree and centre files, printed lines, refusals and statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

// Runs the program with the temporary directory as its working directory, so the relative file
// names in args are read and written inside dir.
RunResult Exec(const std::string& program, const std::vector<std::string>& args,
               const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

// Used after refused runs to check that no output file was left behind.
bool Exists(const TempDir& dir, const std::string& name) {
    return std::filesystem::exists(dir.file(name));
}

// Patterns at 0, 1 and 3 on one axis, without a class attribute.
const char kLine[] =
    "@relation line\n"
    "@attribute a real\n"
    "@data\n"
    "0\n"
    "1\n"
    "3\n";

// The header that the programs write for the line set once a class attribute of the given type is
// added, ending at the @data line. The blank lines after @relation and before @data are part of
// the expected layout, and tests append the data rows.
std::string LineSetWithClass(const std::string& classes) {
    return std::string("@relation line\n\n@attribute a real\n@attribute class ") + classes +
           "\n\n@data\n";
}

// On kLine the pair distances are 1 (0 to 1), 2 (1 to 3) and 3 (0 to 3). With -k 1, two merges are
// made: 0 with 1 at distance 1, then the cluster {0,1} with 3 at distance 2, which is the smallest
// distance across the two. The number of merges is n - k, so -k 3 makes none. Without -C the tree
// shows pattern indices.
TEST(HierarchicalCluster, MergeTreeAndLabels) {
    struct Case {
        std::vector<std::string> args;
        std::string tree;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"-k", "1"},
         " 0 joins to  1 distance 1.000000\n( 0 1 ) joins to  2 distance 2.000000\n",
         LineSetWithClass("{0}") + "   0.000000 0\n   1.000000 0\n   3.000000 0\n"},
        {{"-k", "2"}, " 0 joins to  1 distance 1.000000\n",
         LineSetWithClass("{0, 1}") + "   0.000000 0\n   1.000000 0\n   3.000000 1\n"},
        // No merge: an empty tree, every pattern its own cluster.
        {{"-k", "3"}, "",
         LineSetWithClass("{0, 1, 2}") + "   0.000000 0\n   1.000000 1\n   3.000000 2\n"},
        // -C shows the class values, all 0 for the added class attribute.
        {{"-k", "1", "-C"},
         " 0 joins to  0 distance 1.000000\n( 0 0 ) joins to  0 distance 2.000000\n",
         LineSetWithClass("{0}") + "   0.000000 0\n   1.000000 0\n   3.000000 0\n"},
    };
    // Each case gets a fresh directory, so a file written by one case cannot satisfy the checks of
    // another.
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("in.arff"), kLine);
        // The case arguments are appended after these, so c.args[1] is the -k value and names the
        // case when a check fails.
        std::vector<std::string> args = {"-i", "in.arff", "-o", "out.arff", "-t", "tree.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Exec("KOLV_HierarchicalCluster", args, dir);
        EXPECT_EQ(r.status, 0) << c.args[1];
        // A successful run prints nothing on either stream.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("tree.txt")), c.tree);
        EXPECT_EQ(ReadFile(dir.file("out.arff")), c.output);
    }
}

TEST(HierarchicalCluster, Refusals) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), kLine);
    // With three patterns the accepted range is 1 to 3, so 0 and 4 are the nearest values on each
    // side.
    for (const char* k : {"0", "4"}) {
        RunResult r = Exec("KOLV_HierarchicalCluster", {"-i", "in.arff", "-o", "out.arff", "-k", k},
                           dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("Error: Number of clusters ") + k + " is not between 1 and 3\n");
        EXPECT_FALSE(Exists(dir, "out.arff"));
    }
    // A tree file that cannot be opened: the set is written unclustered (its
    // class values the pattern indices), and the run fails.
    RunResult r = Exec("KOLV_HierarchicalCluster",
                       {"-i", "in.arff", "-o", "out.arff", "-k", "1", "-t", "no/such/dir/tree"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not open file no/such/dir/tree for write\n");
    // No out.arff existed before this run, since the refused runs above left none, so this file
    // was written by the run with the bad tree path.
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              LineSetWithClass("{0, 1, 2}") + "   0.000000 0\n   1.000000 1\n   3.000000 2\n");
}

// Both -h and a run missing a required option end with status 1, nothing on stdout, and usage text
// on stderr. The usage is printed even though in.arff does not exist, so the options are checked
// before any file is read.
TEST(ClusteringPrograms, HelpAndMissingOptions) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"KOLV_HierarchicalCluster", {"-h"}},
        {"KOLV_HierarchicalCluster", {"-i", "in.arff"}},
        {"KOLV_DBSCAN", {"-h"}},
        {"KOLV_DBSCAN", {"-o", "out.arff"}},
        {"KOLV_Maximin", {"-h"}},
        {"KOLV_Maximin", {"-i", "in.arff", "-o", "out.arff"}},
    };
    for (const auto& run : runs) {
        RunResult r = Exec(run.first, run.second, dir);
        EXPECT_EQ(r.status, 1) << run.first;
        EXPECT_EQ(r.out, "");
        // rfind from position 0 can only match at the start, so this checks that err starts with
        // the usage heading.
        EXPECT_EQ(r.err.rfind("Program: " + run.first + "\n\nOptions:\n", 0), 0u) << r.err;
    }
}

TEST(ClusteringPrograms, AnUnreadableInputFailsBeforeWriting) {
    TempDir dir;
    for (const char* program : {"KOLV_HierarchicalCluster", "KOLV_DBSCAN", "KOLV_Maximin"}) {
        // The same arguments go to all three programs. The c.arff check covers Maximin's centre
        // file, which must not be created when the input cannot be read.
        RunResult r = Exec(program, {"-i", "missing.arff", "-o", "out.arff", "-C", "c.arff"}, dir);
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(Exists(dir, "out.arff"));
        EXPECT_FALSE(Exists(dir, "c.arff"));
    }
}

TEST(ClusteringPrograms, BinarySetWithAnUnknownClassNameGetsAClassAttribute) {
    // The binary reader leaves such a set without a class attribute; the
    // cluster numbers must still land somewhere.
    TempDir dir;
    // A generated set with one feature and three patterns. Pattern 0 keeps the value 0 that the
    // expected text shows, and the others get 1 and 3.
    KOLV_PatternSet set(1, 3);
    set.mPatterns[1][0] = 1.0f;
    set.mPatterns[2][0] = 3.0f;
    // ASSERT rather than EXPECT, because both runs below need this file.
    ASSERT_TRUE(set.WriteFile(dir.file("in.bin").c_str(), true));
    // The set's own real class column stays in the output as an ordinary column of zeros. Because
    // -c label names no attribute, the cluster numbers go into a new nominal attribute, also named
    // class.
    const std::string expected =
        "@relation generated\n\n@attribute x0 real\n@attribute class real\n"
        "@attribute class {0, 1}\n\n@data\n"
        "   0.000000   0.000000 0\n   1.000000   0.000000 0\n   3.000000   0.000000 1\n";
    RunResult r = Exec("KOLV_HierarchicalCluster",
                       {"-i", "in.bin", "-o", "h.arff", "-c", "label", "-k", "2"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("h.arff")), expected);
    // The default epsilon is 1 and patterns 0 and 1 are exactly 1 apart, so with minPts 1 DBSCAN
    // gives the same labels 0 0 1 as -k 2.
    r = Exec("KOLV_DBSCAN", {"-i", "in.bin", "-o", "d.arff", "-c", "label", "-m", "1"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("d.arff")), expected);
}

TEST(Dbscan, ProgramPrintsClustersAndWritesNominalClasses) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), kLine);
    // -B makes the output binary, so the test reads it back with KOLV_PatternSet instead of
    // comparing text.
    RunResult r = Exec("KOLV_DBSCAN", {"-i", "in.arff", "-o", "out.bin", "-m", "1", "-B"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Cluster 0 has 2 points\nCluster 1 has 1 outliers\n");
    EXPECT_EQ(r.err, "");
    KOLV_PatternSet out;
    // Naming "class" picks the attribute that the program added as the class.
    ASSERT_TRUE(out.ReadFile(dir.file("out.bin").c_str(), "class", nullptr));
    EXPECT_FALSE(out.mAttributes[out.mClassId]->mNumeric);
    EXPECT_EQ(out.mAttributes[out.mClassId]->mCategories, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(out.GetClass(0), 0);
    EXPECT_EQ(out.GetClass(1), 0);
    EXPECT_EQ(out.GetClass(2), 1);
    // Defaults: epsilon 1 and minPts 3 find no core pattern here.
    r = Exec("KOLV_DBSCAN", {"-i", "in.arff", "-o", "out.arff"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Cluster 0 has 3 outliers\n");
}

// A nominal class attribute named by -c holds the cluster numbers as numbers:
// with only two categories, clusters 2 and 3 must not become "?".
TEST(ClusteringPrograms, NominalClassAttributeKeepsEveryClusterNumber) {
    // Only two categories, fewer than the four clusters each case produces.
    const char kTwoCategories[] =
        "@relation line\n@attribute a real\n@attribute class {a,b}\n@data\n"
        "0,a\n10,b\n20,a\n30,b\n";
    // The patterns are 10 apart. DBSCAN with epsilon 1 and minPts 0 makes each pattern its own
    // cluster, and -k 4 with four patterns makes no merge, so both give labels 0 to 3. The named
    // a,b attribute is replaced by a nominal class listing all four numbers.
    const std::string fourClusters = LineSetWithClass("{0, 1, 2, 3}") +
                                     "   0.000000 0\n  10.000000 1\n  20.000000 2\n  30.000000 3\n";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* file;
        std::string text;
    };
    // Maximin writes the class as a real number of the centre. The centres are 0 and 30: pattern
    // 10 is nearer 0, and pattern 20 is nearer 30 (10 against 20), which gives two members each.
    const std::vector<Case> cases = {
        {"KOLV_DBSCAN", {"-e", "1", "-m", "0"}, "out.arff", fourClusters},
        {"KOLV_HierarchicalCluster", {"-k", "4"}, "out.arff", fourClusters},
        {"KOLV_Maximin", {"-C", "c.arff"}, "out.arff",
         LineSetWithClass("real") + "   0.000000   0.000000\n  10.000000   0.000000\n"
                                    "  20.000000   1.000000\n  30.000000   1.000000\n"},
        // The centres' member counts too.
        {"KOLV_Maximin", {"-C", "c.arff"}, "c.arff",
         LineSetWithClass("real") + "   0.000000   2.000000\n  30.000000   2.000000\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("in.arff"), kTwoCategories);
        // -c class names the existing nominal attribute, the one whose two categories cannot hold
        // four cluster numbers.
        std::vector<std::string> args = {"-i", "in.arff", "-o", "out.arff", "-c", "class"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Exec(c.program, args, dir);
        EXPECT_EQ(r.status, 0) << c.program;
        EXPECT_EQ(r.err, "") << c.program;
        // Two cases run the same program, so the message also names the file.
        EXPECT_EQ(ReadFile(dir.file(c.file)), c.text) << c.program << " " << c.file;
    }
}

// With -t 0.1, centres are added in the order 0, 3, 1, as traced in the clustering tests. The
// centre file is checked as ARFF text even with -B, which affects only the labelled set.
TEST(Maximin, ProgramWritesCentresAsTextThenTheLabelledSet) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), kLine);
    RunResult r = Exec("KOLV_Maximin",
                       {"-i", "in.arff", "-o", "out.bin", "-C", "centres.arff", "-t", "0.1", "-B"},
                       dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "  Cluster Center  0: 0.000000\n"
              "  Cluster Center  1: 3.000000\n"
              "  Cluster Center  2: 1.000000\n");
    // The last column of the centre file is each centre's member count; every centre here is a
    // pattern alone in its cluster.
    EXPECT_EQ(ReadFile(dir.file("centres.arff")),
              "@relation line\n\n@attribute a real\n@attribute class real\n\n@data\n"
              "   0.000000   1.000000\n   3.000000   1.000000\n   1.000000   1.000000\n");
    KOLV_PatternSet out;
    ASSERT_TRUE(out.ReadFile(dir.file("out.bin").c_str(), "class", nullptr));
    // Maximin's class attribute is numeric, unlike the nominal one DBSCAN writes.
    EXPECT_TRUE(out.mAttributes[out.mClassId]->mNumeric);
    EXPECT_EQ(out.GetClass(0), 0);
    // Pattern 1 (value 1) became centre 2 itself, so it is labelled 2, not 1.
    EXPECT_EQ(out.GetClass(1), 2);
    EXPECT_EQ(out.GetClass(2), 1);
}

TEST(Maximin, ProgramRefusals) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), kLine);
    RunResult r = Exec("KOLV_Maximin", {"-i", "in.arff", "-o", "out.arff", "-C", "c.arff", "-t", "-0.5"},
                       dir);
    // The negative threshold is refused before the centre file is created.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Threshold must not be negative\n");
    EXPECT_FALSE(Exists(dir, "c.arff"));
    // An unwritable centre file: the output is not written either.
    r = Exec("KOLV_Maximin", {"-i", "in.arff", "-o", "out.arff", "-C", "no/dir/c.arff"}, dir);
    // Only a nonempty message is required here, not its wording.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "");
    EXPECT_FALSE(Exists(dir, "out.arff"));
}

// A set on the standard input (-i /dev/stdin, a pipe) gives the run the
// file gives, ARFF text and binary pattern file alike: the first bytes, read
// to tell the kind, are not lost to the reader.
TEST(Maximin, ASetThroughAPipeIsReadAsTheFile) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), kLine);
    // A binary copy of the same set, so that both kinds of input are fed through the pipe.
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("in.arff").c_str(), "none", nullptr));
    ASSERT_TRUE(set.WriteFile(dir.file("in.bin").c_str(), true));
    for (const std::string input : {"in.arff", "in.bin"}) {
        // The run reading the named file gives the reference output that the pipe run must match.
        const RunResult file =
            Exec("KOLV_Maximin", {"-i", input, "-o", "f.arff", "-C", "fc.arff", "-t", "0.1"}, dir);
        ASSERT_EQ(file.status, 0) << input << file.err;
        RunOptions o;
        o.workdir = dir.path();
        // The whole input file becomes the program's standard input.
        o.input = ReadFile(dir.file(input));
        const RunResult pipe = kolv_test::Run(
            "KOLV_Maximin", {"-i", "/dev/stdin", "-o", "p.arff", "-C", "pc.arff", "-t", "0.1"}, o);
        EXPECT_EQ(pipe.status, 0) << input;
        EXPECT_EQ(pipe.out, file.out) << input;
        EXPECT_EQ(pipe.err, "") << input;
        EXPECT_EQ(ReadFile(dir.file("p.arff")), ReadFile(dir.file("f.arff"))) << input;
        EXPECT_EQ(ReadFile(dir.file("pc.arff")), ReadFile(dir.file("fc.arff"))) << input;
    }
}

TEST(Maximin, EmptySetGivesOneZeroCentre) {
    TempDir dir;
    // A set with a header and no data rows.
    WriteFile(dir.file("in.arff"), "@relation e\n@attribute a real\n@attribute b real\n@data\n");
    RunResult r = Exec("KOLV_Maximin", {"-i", "in.arff", "-o", "out.arff", "-C", "c.arff"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::string header =
        "@relation e\n\n@attribute a real\n@attribute b real\n@attribute class real\n\n@data\n";
    // One centre row of zeros: two features and a member count of 0.
    EXPECT_EQ(ReadFile(dir.file("c.arff")), header + "   0.000000   0.000000   0.000000\n");
    // The labelled set is the header alone, and no centre line is printed.
    EXPECT_EQ(ReadFile(dir.file("out.arff")), header);
}

}  // namespace
