// The Bayesian network trainer: tables, printouts, the network file and the
// program's statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_BayesNetwork.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

// Runs the Bayesian network trainer on small ARFF sets in temporary folders and checks its
// printouts, its network files, its error messages and its exit statuses, then reads network files
// back through KOLV_BayesNetwork. Train writes the set and an optional structure file and runs the
// program with fixed file names, so each case differs only in its set, its structure text and any
// extra options. kArff has x three times in five patterns, so P(a = x) = 0.6; the x patterns hold
// b = u, v, u, so P(u | x) = 2/3.
const char* kArff =
    "@relation t\n@attribute a {x,y}\n@attribute b {u,v,w}\n@data\n"
    "x u\nx v\ny u\ny u\nx u\n";

// Node 1's six values run b-major: entry b * 2 + a, so u|x, u|y, v|x, v|y, w|x, w|y, which are the
// indices printed in parentheses in the golden printout.
const char* kNetwork =
    "NumNodes 2\n 2 3\n"
    "Node 0\n 2 0\n 0.600000 0.400000\n"
    "Node 1\n 2 3\n 0.666667 1.000000 0.333333 0.000000 0.000000 0.000000\n";

kolv_test::RunOptions In(const TempDir& dir) {
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    return o;
}

// An empty structure writes no s.txt, so the run cannot open it; callers that want a structure
// file without arcs pass "\n".
RunResult Train(const TempDir& dir, const std::string& arff, const std::string& structure,
                std::vector<std::string> extra = {}) {
    WriteFile(dir.file("in.arff"), arff);
    if (!structure.empty()) WriteFile(dir.file("s.txt"), structure);
    std::vector<std::string> args = {"-i", "in.arff", "-s", "s.txt", "-b", "net.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    return kolv_test::Run("KOLV_BayesNetworkTrain", args, In(dir));
}

TEST(BayesNetworkTrain, GoldenNetworkPrintoutAndTest) {
    TempDir dir;
    // -p prints the tables and -t prints every joint probability, e.g. P(a = x, b = u) = 0.6 * 2/3
    // = 0.4, summing to 1.
    const RunResult r = Train(dir, kArff, "a b\n", {"-p", "-t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Attribute a:\n"
              "P(a = x | ) = 0.600000 (0)\n"
              "P(a = y | ) = 0.400000 (1)\n"
              "Attribute b:\n"
              "P(b = u |  a = x) = 0.666667 (0)\n"
              "P(b = v |  a = x) = 0.333333 (2)\n"
              "P(b = w |  a = x) = 0.000000 (4)\n"
              "P(b = u |  a = y) = 1.000000 (1)\n"
              "P(b = v |  a = y) = 0.000000 (3)\n"
              "P(b = w |  a = y) = 0.000000 (5)\n"
              "P( a = x b = u) = 0.400000\n"
              "P( a = y b = u) = 0.400000\n"
              "P( a = x b = v) = 0.200000\n"
              "P( a = y b = v) = 0.000000\n"
              "P( a = x b = w) = 0.000000\n"
              "P( a = y b = w) = 0.000000\n"
              "\nSUM = 1.000000\n");
    const std::string file = ReadFile(dir.file("net.txt"));
    // The network file is kNetwork followed by the set's ARFF header, so only its start is
    // compared exactly.
    EXPECT_EQ(file.substr(0, std::string(kNetwork).size()), kNetwork);
    EXPECT_TRUE(Contains(file, "@relation t\n")) << file;
    EXPECT_TRUE(Contains(file, "@attribute b")) << file;
}

TEST(BayesNetworkTrain, StructureCases) {
    struct Case {
        const char* name;
        std::string arff, structure;
        std::string network;  // the start of the network file
        std::string err;
    };
    // Without arcs, b keeps its marginal over all five patterns: u four times (0.8), v once (0.2),
    // w never.
    const std::string independent =
        "NumNodes 2\n 2 3\nNode 0\n 2 0\n 0.600000 0.400000\nNode 1\n 0 3\n"
        " 0.800000 0.200000 0.000000\n";
    const Case cases[] = {
        // Self-arcs, unknown names, lines of other token counts: no arcs.
        {"NoValidArcs", kArff, "a a\na zz\na b c\n\nb\n# a b\n", independent, ""},
        // Braces and commas separate names too.
        {"BracedArc", kArff, "{a, b}", kNetwork, ""},
        // A "?" reads as -1: reported twice for each node and sample it
        // takes part in, and that sample is left out of the node.
        {"UnknownValue",
         "@relation t\n@attribute a {x,y}\n@attribute b {u,v}\n@data\nx u\ny ?\n",
         "a b\n",
         "NumNodes 2\n 2 2\nNode 0\n 2 0\n 0.500000 0.500000\n"
         "Node 1\n 2 2\n 1.000000 0.000000 0.000000 0.000000\n",
         "Error: Value -1 is not legal for attribute 1\n"
         "Error: Value -1 is not legal for attribute 1\n"},
        // A numeric attribute takes part in no table; its node keeps the
        // counts over its parents.
        {"NumericAttribute",
         "@relation t\n@attribute a {x,y}\n@attribute n real\n@data\nx 1.5\nx 7\ny 2\n",
         "a n\n",
         "NumNodes 2\n 2 0\nNode 0\n 2 0\n 0.666667 0.333333\nNode 1\n 2 0\n"
         " 2.000000 1.000000\n",
         ""},
        {"EmptySet", "@relation t\n@attribute a {x,y}\n@data\n", "", "NumNodes 1\n 2\nNode 0\n 2\n"
         " 0.000000 0.000000\n", ""},
        {"NoAttributes", "@relation t\n@data\n", "", "NumNodes 0\n\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // "\n" replaces an empty structure so that a file without arcs exists, unlike the
        // missing-file case under Failures.
        const RunResult r = Train(dir, c.arff, c.structure.empty() ? "\n" : c.structure);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadFile(dir.file("net.txt")).substr(0, c.network.size()), c.network);
    }
}

TEST(BayesNetworkTrain, ConsistencyTestEndsWithANumericAttribute) {
    TempDir dir;
    const RunResult r = Train(
        dir, "@relation t\n@attribute a {x,y}\n@attribute n real\n@data\nx 1\ny 2\n", "\n", {"-t"});
    EXPECT_EQ(r.status, 0);
    // The numeric attribute stays at 0 (named by its type word); its node
    // holds the raw count of its patterns, so the sum is 2.
    EXPECT_EQ(r.out,
              "P( a = x n = real) = 1.000000\nP( a = y n = real) = 1.000000\n\nSUM = 2.000000\n");
}

TEST(BayesNetworkTrain, Failures) {
    {
        // The structure file cannot be read: trained without arcs, written,
        // and the run fails.
        TempDir dir;
        WriteFile(dir.file("in.arff"), kArff);
        const RunResult r = kolv_test::Run(
            "KOLV_BayesNetworkTrain", {"-i", "in.arff", "-s", "missing.txt", "-b", "net.txt"},
            In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Could not open file missing.txt for read.\n");
        // The arc-less node 1 (" 0 3") shows the network was still trained and written before the
        // status 1.
        EXPECT_TRUE(Contains(ReadFile(dir.file("net.txt")), "Node 1\n 0 3\n"));
    }
    {
        // Six attributes of 40 categories, five parents of the last: 40^6
        // entries, refused before anything is written.
        std::string arff = "@relation t\n";
        std::string categories = "{";
        for (int c = 0; c < 40; ++c) categories += (c ? "," : "") + std::to_string(c);
        categories += "}";
        for (int a = 0; a < 6; ++a) arff += "@attribute a" + std::to_string(a) + " " + categories + "\n";
        arff += "@data\n0 0 0 0 0 0\n";
        TempDir dir;
        const RunResult r = Train(dir, arff, "a0 a5\na1 a5\na2 a5\na3 a5\na4 a5\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: The table of attribute a5 would have 4096000000 entries\n");
        EXPECT_EQ(r.out, "");
        // The check runs before any output, so neither a printout nor a network file exists.
        EXPECT_FALSE(std::filesystem::exists(dir.file("net.txt")));
    }
    {
        TempDir dir;
        WriteFile(dir.file("in.arff"), kArff);
        WriteFile(dir.file("s.txt"), "a b\n");
        RunResult r = kolv_test::Run("KOLV_BayesNetworkTrain",
                                     {"-i", "in.arff", "-s", "s.txt", "-b", "no/dir/net.txt"}, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Could not open file no/dir/net.txt for write.\n");
        // Writes to /dev/full fail for lack of space even though the open succeeds, so the failure
        // must come from the write itself.
        r = kolv_test::Run("KOLV_BayesNetworkTrain", {"-i", "in.arff", "-s", "s.txt", "-b", "/dev/full"},
                           In(dir));
        EXPECT_EQ(r.status, 1);
        r = kolv_test::Run("KOLV_BayesNetworkTrain", {"-i", "none.arff", "-s", "s.txt", "-b", "n.txt"},
                           In(dir));
        EXPECT_EQ(r.status, 1);
        // Each of these argument lists is -h or lacks -b or -s, and each prints the help text to
        // stderr with status 1.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-h"}, {"-i", "in.arff", "-s", "s.txt"}, {"-b", "x", "-i", "y"}}) {
            r = kolv_test::Run("KOLV_BayesNetworkTrain", args, In(dir));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("Program: KOLV_BayesNetworkTrain\n", 0), 0u);
            EXPECT_TRUE(Contains(r.err, "  -b <filename>            Name of the Bayes Network file\n"));
            EXPECT_TRUE(Contains(r.err, "  -t                       Perform consistency test\n"));
        }
    }
}

TEST(BayesNetwork, FileRoundTripAndClassify) {
    TempDir dir;
    WriteFile(dir.file("net.txt"), std::string(kNetwork) + "@relation t\n@attribute a {x,y}\n");
    KOLV_BayesNetwork network;
    ASSERT_TRUE(network.ReadFile(dir.file("net.txt").c_str()));
    ASSERT_EQ(network.mNodes.size(), 2u);
    // Reading again replaces the network.
    ASSERT_TRUE(network.ReadFile(dir.file("net.txt").c_str()));
    ASSERT_EQ(network.mNodes.size(), 2u);
    ASSERT_TRUE(network.WriteFile(dir.file("again.txt").c_str()));
    // WriteFile writes only the network part; the ARFF header read from the file is not repeated.
    EXPECT_EQ(ReadFile(dir.file("again.txt")), kNetwork);

    // The most likely a for each b: u -> x (0.4 against 0.4: first wins),
    // v -> x, w -> x (all 0: stays 0).
    WriteFile(dir.file("in.arff"), "@relation t\n@attribute a {x,y}\n@attribute b {u,v,w}\n"
                                   "@data\ny u\ny v\ny w\n");
    // Every pattern has a = y, so a result of 0 can only come from Classify overwriting attribute
    // a.
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("in.arff").c_str(), "none", nullptr));
    network.Classify(set, "a");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set.mPatterns[size_t(i)][0], 0.0f) << i;
    testing::internal::CaptureStderr();
    // An unknown attribute name is reported on stderr and leaves the set alone.
    network.Classify(set, "zz");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not find attribute zz\n");
}

TEST(BayesNetwork, DamagedFilesAreRefused) {
    TempDir dir;
    const std::string good = kNetwork;
    // Every cut of the network part, and hostile numbers.
    std::vector<std::string> damaged;
    // Cuts are kept at the first nine lengths and wherever the previous character ends a token; n
    // < 9 is tested first so that good[n - 1] is never read at n = 0, whose cut is an empty file.
    for (size_t n = 0; n + 1 < good.size(); ++n)
        if (n < 9 || good[n - 1] == ' ' || good[n - 1] == '\n') damaged.push_back(good.substr(0, n));
    // Hostile headers: a negative count, a count far beyond the file, a node number out of order,
    // a negative value count, a 100000 by 100000 table in a tiny file, a non-numeric probability
    // and a wrong keyword.
    damaged.push_back("NumNodes -1\n");
    damaged.push_back("NumNodes 2000000000\n");
    damaged.push_back("NumNodes 1\n 2\nNode 5\n 2\n 0.5 0.5\n");
    damaged.push_back("NumNodes 1\n 2\nNode 0\n -2\n");
    damaged.push_back("NumNodes 2\n 2 2\nNode 0\n 100000 100000\n 1\n");
    damaged.push_back("NumNodes 1\n 2\nNode 0\n 2\n 0.5 x\n");
    damaged.push_back("Nodes 1\n");
    for (const std::string& text : damaged) {
        WriteFile(dir.file("bad.txt"), text);
        KOLV_BayesNetwork network;
        testing::internal::CaptureStderr();
        // A fresh network per text, with stderr captured, so each damaged file gives its own error
        // message.
        const bool ok = network.ReadFile(dir.file("bad.txt").c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        if (text.size() >= good.size() - 1) continue;
        EXPECT_FALSE(ok) << text;
        EXPECT_TRUE(Contains(err, "Error: Invalid Bayes network file ")) << err;
    }
}

}  // namespace
