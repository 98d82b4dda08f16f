// The coverage-based ensemble: KOLV_CbeaTrain as built, with the real
// KOLV_BayesClassifierTrain or small generated member scripts, and the
// library pieces (command templates, queue, removal, classification).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_CBEA.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

using kolv_test::Captured;
using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace fs = std::filesystem;

namespace {

// Runs KOLV_CbeaTrain in dir with PATH = <dir>/fake (recording "cp" and
// "rm"), the build, then the system.
RunResult Cbea(const std::vector<std::string>& args, const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    // The directory "fake" comes first on PATH, so any "cp" or "rm" the trainer starts runs the
    // recording scripts; the build directory comes next, so member templates can name the real
    // KOLV_Bayes tools.
    o.env["PATH"] = dir.file("fake") + ":" + kolv_test::BinDir() + ":/usr/bin:/bin";
    return kolv_test::Run("KOLV_CbeaTrain", args, o);
}

// Adds owner read, write and execute to the existing permissions, so the script can be started by
// its path. Tests that start it through "sh" do not need this.
void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A directory with an ensemble folder and "cp" / "rm" stand-ins that note
// every start in <dir>/started.
struct Stream {
    TempDir dir;
    // Creates "ens", the ensemble directory every test passes with -s, and "fake". Each recording
    // script appends its own name to <dir>/started and then execs the /bin tool with the same
    // arguments, so the command still does its work. The file "started" exists only if one of them
    // ran.
    Stream() {
        fs::create_directory(dir.file("ens"));
        fs::create_directory(dir.file("fake"));
        for (const char* tool : {"cp", "rm"}) {
            WriteScript(dir.file("fake") + "/" + tool,
                        std::string("echo ") + tool + " >> " + dir.file("started") + "\n" +
                            "exec /bin/" + tool + " \"$@\"\n");
        }
    }
    bool Exists(const std::string& name) const { return fs::exists(dir.file(name)); }
};

// A chunk of two-feature patterns with classes 0 and 1 around (cx, cy).
std::string Chunk(float cx, float cy) {
    // Eight patterns, four per class, with the offsets scaled by (1, 2) for class 0 and (2, 3) for
    // class 1. For Chunk(0, 0) the first class 0 line is "-1 -2 0" and the first class 1 line is
    // "-2 -3 1". The offsets cancel within each class, so the chunk's mean is exactly (cx, cy),
    // the centre the members record.
    std::string text = "@relation chunk\n@attribute x real\n@attribute y real\n"
                       "@attribute class {0, 1}\n@data\n";
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int cls = 0; cls < 2; ++cls) {
        for (const auto& o : offsets) {
            char line[128];
            std::snprintf(line, sizeof line, "%g %g %d\n", cx + o[0] * (cls + 1),
                          cy + o[1] * (cls + 2), cls);
            text += line;
        }
    }
    return text;
}

// The two template lines that -I writes after the class name, kept verbatim. The training line
// takes three strings and a zero-padded number, in that order.
const char kTemplates[] =
    "KOLV_BayesClassifierTrain -i %s -c %s -b %s/comp_%03d.txt\n"
    "KOLV_BayesClassifierApply -i %s -o %s/temp_%03d.arff -c %s -b %s/comp_%03d.txt\n";

// The header fields, as the expectations show, are: member count, ensemble size (-e), feature
// count (-p), class count (-n) and next member id. -I always starts them at 0 members and id 1;
// the -i value is not read.
TEST(CbeaTrain, InitializeWritesTheDescriptionFile) {
    Stream s;
    RunResult r = Cbea({"-I", "-i", "unused", "-c", "class", "-e", "3", "-n", "4", "-p", "5",
                        "-s", "ens"},
                       s.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(s.dir.file("ens/CBEA.txt")), std::string("CBEA 0 3 5 4 1\nclass\n") + kTemplates);
    // The defaults: size 10, 2 classes, 2 attributes.
    r = Cbea({"-I", "-i", "x", "-c", "k", "-s", "ens"}, s.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(s.dir.file("ens/CBEA.txt")), std::string("CBEA 0 10 2 2 1\nk\n") + kTemplates);
}

TEST(CbeaTrain, ThreeChunksWithTheBayesTrainer) {
    Stream s;
    // Ensemble size 2, so the third chunk pushes the count over the limit and forces one removal.
    ASSERT_EQ(Cbea({"-I", "-i", "x", "-c", "class", "-e", "2", "-s", "ens"}, s.dir).status, 0);
    WriteFile(s.dir.file("c1.arff"), Chunk(0, 0));
    WriteFile(s.dir.file("c2.arff"), Chunk(10, 10));
    WriteFile(s.dir.file("c3.arff"), Chunk(0.5f, 0.25f));
    // Each run trains member <run>. The chunk is kept as ens/train_00<run>.arff and the model as
    // comp_00<run>.txt. "8 samples" is the Bayes trainer's own count of Chunk's eight lines.
    for (int run = 1; run <= 3; ++run) {
        const std::string chunk = "c" + std::to_string(run) + ".arff";
        RunResult r = Cbea({"-i", chunk, "-s", "ens"}, s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The announcement comes before the member's own output.
        EXPECT_EQ(r.out, "Executing: KOLV_BayesClassifierTrain -i " + chunk +
                             " -c class -b ens/comp_00" + std::to_string(run) +
                             ".txt\nKOLV_BayesClassifier - Collection has 8 samples\n");
    }
    // The third member's centre lies closest to the first: the first, the
    // older of the pair, is gone with its files.
    EXPECT_EQ(ReadFile(s.dir.file("ens/CBEA.txt")),
              std::string("CBEA 2 2 2 2 4\nclass\n") + kTemplates +
                  "Classifier 2 10.000000 10.000000\n"
                  "Classifier 3 0.500000 0.250000\n");
    // The removed member loses both its model and its training copy.
    EXPECT_FALSE(s.Exists("ens/comp_001.txt"));
    EXPECT_FALSE(s.Exists("ens/train_001.arff"));
    for (const char* name : {"ens/comp_002.txt", "ens/comp_003.txt", "ens/train_002.arff",
                             "ens/train_003.arff"})
        EXPECT_TRUE(s.Exists(name)) << name;
    // The kept training copy is byte for byte the chunk that was given with -i.
    EXPECT_EQ(ReadFile(s.dir.file("ens/train_003.arff")), Chunk(0.5f, 0.25f));
    EXPECT_TRUE(Contains(ReadFile(s.dir.file("ens/comp_002.txt")), "Bayes Classifier 2 2\n"));
    // Copying and deleting happen without starting any process, since neither recording script
    // left a trace.
    EXPECT_FALSE(s.Exists("started"));  // no "cp" or "rm" was started
}

// A member script that only leaves a model file.
const char kMemberTemplate[] = "sh member.sh %s %s %s %03d\n";

// Builds a CBEA.txt: the header counts, the class line, the training template, a fixed apply line,
// then one "Classifier <id> <centre...>" line per member.
std::string Description(const std::string& counts, const std::string& members,
                        const std::string& className = "class",
                        const std::string& trainTemplate = kMemberTemplate) {
    return "CBEA " + counts + "\n" + className + "\n" + trainTemplate + "apply %s\n" + members;
}

TEST(CbeaTrain, ClosestPairUsesTheNewCentreAsComputed) {
    Stream s;
    // The script writes only the model file comp_<id>.txt into the directory given as its third
    // argument. It does so in the order of kMemberTemplate: chunk, class, directory, id.
    WriteScript(s.dir.file("member.sh"), "echo model > $3/comp_$4.txt\n");
    // The stored centres 0 and 2 and the new centre 1.0000004, which the
    // file would round to 1.000000: computed, it lies closer to member 2
    // (with the rounded value the first pair in order, 1 and 3, would win).
    WriteFile(s.dir.file("ens/CBEA.txt"),
              Description("2 2 1 2 3", "Classifier 1 0.000000\nClassifier 2 2.000000\n"));
    WriteFile(s.dir.file("c.arff"), "@relation c\n@attribute x real\n@attribute class real\n"
                                    "@data\n1.0000004 0\n");
    // Distances from the new centre are 1.0000004 to member 1 and 0.9999996 to member 2. The pair
    // distances are then 2 for (1, 2), 1.0000004 for (1, 3) and 0.9999996 for (2, 3), so member 2
    // goes.
    RunResult r = Cbea({"-i", "c.arff", "-s", "ens"}, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The id 003 is the header's next id, padded by %03d.
    EXPECT_EQ(r.out, "Executing: sh member.sh c.arff class ens 003\n");
    // The next id advances to 4, and the new centre is stored in %f form as 1.000000.
    EXPECT_EQ(ReadFile(s.dir.file("ens/CBEA.txt")),
              Description("2 2 1 2 4", "Classifier 1 0.000000\nClassifier 3 1.000000\n"));
    EXPECT_TRUE(s.Exists("ens/comp_003.txt"));
}

// A member's chunk of a million patterns: feature 0 spread evenly over
// 283..286, feature 1 over 0..1, so the centre is (284.5, 0.5).  Summed in
// float, feature 0's mean was off by whole units.
TEST(CbeaTrain, MillionPatternChunkCentreIsExact) {
    TempDir dir;
    const int n = 1000000;
    KOLV_PatternSet set(2, n);
    // 7919 shares no factor with 1000000, so k runs over every value from 0 to n - 1 once, in
    // shuffled order. Feature 0's mean is therefore 283 + 3 * 0.5 = 284.5, and its values are not
    // in sorted order.
    for (int i = 0; i < n; ++i) {
        const int k = int((long long)i * 7919 % n);
        set.mPatterns[size_t(i)][0] = float(283.0 + 3.0 * (k + 0.5) / n);
        set.mPatterns[size_t(i)][1] = float((i + 0.5) / n);
        set.mPatterns[size_t(i)][2] = float(i % 2);
    }
    const std::string chunk = dir.file("chunk.bin");
    ASSERT_TRUE(set.WriteFile(chunk.c_str(), true));
    KOLV_Classifier member(0, 2, 2, "class");
    // The centre is read back from the written file, not from the in-memory set.
    ASSERT_TRUE(member.ComputeCenter(chunk.c_str()));
    ASSERT_EQ(member.mCenter.size(), 2u);
    // Relative tolerance 1e-5, about 0.003 for feature 0.
    EXPECT_NEAR(member.mCenter[0], 284.5, 284.5 * 1e-5);
    EXPECT_NEAR(member.mCenter[1], 0.5, 0.5 * 1e-5);
}

// Each case gets a fresh directory and the same member script and chunks. It must exit with status
// 1 and this exact standard error. It must leave CBEA.txt as it was, leave no training copy and
// start no cp or rm.
TEST(CbeaTrain, Refusals) {
    const std::string good = Description("0 2 2 2 1", "");
    struct Case {
        const char* name;
        std::string description;  // CBEA.txt before the run
        std::vector<std::string> args;
        std::string err;  // whole standard error
        bool trained;     // the member script ran
    };
    const std::string path = "ens/CBEA.txt";
    // How the limits are hit: 198 characters exceeds the 197 allowed. Three members exceed size 2.
    // One value is given for a two-feature centre. Id 3 is not below next id 3. Status 137 is 128
    // plus signal 9.
    const std::vector<Case> cases = {
        {"bad template", Description("0 2 2 2 1", "", "class", "sh member.sh %d\n"),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path +
             ": training command: conversion \"%d\" not allowed here (expected \"sssd\" in "
             "order)\n",
         false},
        {"%n", Description("0 2 2 2 1", "", "class", "sh member.sh %s %n\n"),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path +
             ": training command: conversion \"%n\" not allowed here (expected \"sssd\" in "
             "order)\n",
         false},
        {"long command", Description("0 2 2 2 1", "", "class", "sh member.sh %2100s %s %s %03d\n"),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Member training command not built: command longer than 2047 characters\n",
         false},
        {"long line", Description("0 2 2 2 1", "", std::string(198, 'k')),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path +
             ": class name line longer than 197 characters\n",
         false},
        {"too many members",
         Description("3 2 2 2 9", "Classifier 1 0 0\nClassifier 2 0 0\nClassifier 3 0 0\n"),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path + ": member count out of range\n",
         false},
        {"missing centre value", Description("1 2 2 2 9", "Classifier 1 0.5\n"),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path + ": centre value missing\n",
         false},
        {"id not below next id", Description("1 2 2 2 3", "Classifier 3 nan nan\n"),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path + ": member id out of range\n",
         false},
        {"missing line", "CBEA 0 2 2 2 1\nclass\n",
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path + ": training command line missing\n",
         false},
        {"shell character in the stored class", Description("0 2 2 2 1", "", "a$b"),
         {"-i", "c.arff", "-s", "ens"},
         "Error: Invalid ensemble file " + path +
             ": class name holds characters the shell would interpret\n",
         false},
        {"no description", "",
         {"-i", "c.arff", "-s", "none"},
         "Error: Could not open file none/CBEA.txt for read\n",
         false},
        {"; in the class", good,
         {"-I", "-i", "x", "-c", "a;touch", "-s", "ens"},
         "Error: -c holds characters the shell would interpret: a;touch\n",
         false},
        {"long class name", good,
         {"-I", "-i", "x", "-c", std::string(198, 'k'), "-s", "ens"},
         "Error: Class name longer than 197 characters: " + std::string(198, 'k') + "\n",
         false},
        {"blank in a path", good,
         {"-i", "my", "chunk.arff", "-s", "ens"},
         "Error: -i holds characters the shell would interpret: my chunk.arff\n",
         false},
        {"quote in the directory", good,
         {"-i", "c.arff", "-s", "e'ns"},
         "Error: -s holds characters the shell would interpret: e'ns\n",
         false},
        {"failing member", good,
         {"-i", "fail.arff", "-s", "ens"},
         "Error: Member training command failed with status 3: sh member.sh fail.arff class "
         "ens 001\n",
         true},
        {"member ended by a signal", good,
         {"-i", "kill.arff", "-s", "ens"},
         "Error: Member training command failed with status 137: sh member.sh kill.arff "
         "class ens 001\n",
         true},
        {"short chunk", good,
         {"-i", "short.arff", "-s", "ens"},
         "Error: Chunk short.arff has 1 features, the ensemble expects 2\n",
         false},
        {"unreadable chunk", good,
         {"-i", "none.arff", "-s", "ens"},
         "Error: Could not open file none.arff for read.\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        // "ran" is written first, so it marks any start, even a failing one. fail* chunks exit 3,
        // and kill* chunks kill their own shell with signal 9.
        WriteScript(s.dir.file("member.sh"),
                    "echo ran > ran\n"
                    "case $1 in fail*) exit 3;; kill*) kill -9 $$;; esac\n"
                    "echo model > $3/comp_$4.txt\n");
        // Two-feature chunks, matching the feature count 2 in the header "good".
        for (const char* chunk : {"c.arff", "fail.arff", "kill.arff"})
            WriteFile(s.dir.file(chunk), Chunk(1, 1));
        // One feature against the ensemble's two, for "short chunk".
        WriteFile(s.dir.file("short.arff"),
                  "@relation s\n@attribute x real\n@attribute class real\n@data\n1 0\n");
        // An empty description leaves no CBEA.txt at all. In that case the one with an empty
        // description points -s at "none".
        if (!c.description.empty()) WriteFile(s.dir.file(path), c.description);
        RunResult r = Cbea(c.args, s.dir);
        EXPECT_EQ(r.status, 1);
        // The shell may note the killed member ("Killed") before the message.
        if (c.err.find("status 137") != std::string::npos && r.err.size() > c.err.size()) {
            EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err);
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        if (!c.description.empty()) {
            EXPECT_EQ(ReadFile(s.dir.file(path)), c.description);
        }
        EXPECT_EQ(s.Exists("ran"), c.trained);
        // Even after a member ran and failed, no training copy remains.
        EXPECT_FALSE(s.Exists("ens/train_001.arff"));
        EXPECT_FALSE(s.Exists("started"));
    }
}

TEST(CbeaTrain, HelpText) {
    Stream s;
    // Each set lacks a required option or gives an out-of-range value. Each must print the usage
    // to standard error only.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"-s", "ens"},
        {"-i", "c.arff"},
        {"-I", "-i", "x", "-s", "ens"},                      // no class name
        {"-I", "-i", "x", "-c", "k", "-s", "ens", "-e", "0"},  // size below 1
        {"-I", "-i", "x", "-c", "k", "-s", "ens", "-n", "-1"},
        {"-I", "-i", "x", "-c", "k", "-s", "ens", "-p", "-3"},
    };
    for (const auto& args : cases) {
        RunResult r = Cbea(args, s.dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Program: KOLV_CbeaTrain\n", 0), 0u) << r.err;
        EXPECT_TRUE(Contains(r.err, "  -s <directory>           Directory containing ensemble "
                                    "classifier\n  -I                       Initialize the "
                                    "ensemble\n"));
    }
    // No refused -I call wrote a description file.
    EXPECT_FALSE(s.Exists("ens/CBEA.txt"));
}

// --- Library pieces -------------------------------------------------------------

TEST(CbeaCommand, TemplatesAreParsedNotHandedToPrintf) {
    struct Case {
        const char* format;
        const char* result;  // null: refused
    };
    // Conversions must match "sssd" in order, with at most four, and flags, width and precision
    // are allowed on them. For example, "%-6s" leaves the 7-character "in.arff" unpadded, "%.2s"
    // cuts "cls" to "cl", "%5s" pads "dir" to "  dir" and "%+d" gives "+7". Refused are: extra or
    // mistyped conversions, %n, "*", length modifiers, # and 0 on %s, a lone or unfinished %, and
    // widths or precisions of 10000 and more.
    const std::vector<Case> cases = {
        {"run %s -c %s -d %s -n %03d", "run in.arff -c cls -d dir -n 007"},
        {"100%% %-6s|%.2s|%5s|%+d", "100% in.arff|cl|  dir|+7"},
        {"%s", "in.arff"},
        {"no conversions", "no conversions"},
        {"%s %s %s %d %s", nullptr},  // more than four
        {"%d", nullptr},
        {"%n", nullptr},
        {"%s %x", nullptr},
        {"%*s", nullptr},
        {"%s %s %s %ld", nullptr},
        {"%#s", nullptr},
        {"%0s", nullptr},
        {"%s %s %s %#d", nullptr},
        {"trailing %", nullptr},
        {"%5", nullptr},
        {"%999999999s", nullptr},
        {"%10000s", nullptr},
        {"%.10000s", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string command, error;
        // The arguments are the template, the allowed conversion order, the strings, the numbers,
        // the longest command allowed, the result and the error text.
        const bool ok = KOLV_BuildCommand(c.format, "sssd", {"in.arff", "cls", "dir"}, {7},
                                          2047, command, &error);
        EXPECT_EQ(ok, c.result != nullptr) << error;
        if (c.result) {
            EXPECT_EQ(command, c.result);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    std::string command, error;
    // The limit counts characters: "abc" fits a limit of 3 exactly, and "abc!" at 4 is refused.
    EXPECT_TRUE(KOLV_BuildCommand("%s", "sssd", {"abc"}, {}, 3, command, &error));
    EXPECT_FALSE(KOLV_BuildCommand("%s!", "sssd", {"abc"}, {}, 3, command, &error));
    EXPECT_EQ(error, "command longer than 3 characters");
}

TEST(CbeaCommand, ShellSafeCharacters) {
    // The empty string counts as safe, as do letters, digits and "-_./+,:=@".
    for (const char* text : {"", "a-b_c.arff", "/data/run+1,x:y=z@host", "ABC019"})
        EXPECT_TRUE(KOLV_ShellSafe(text)) << text;
    for (const char* text : {"a b", "a;b", "$x", "a`b`", "a|b", "a>b", "a'b", "a\"b", "a*",
                             "a?", "~x", "a\\b", "a\nb", "a&b", "(a)", "a#b"})
        EXPECT_FALSE(KOLV_ShellSafe(text)) << text;
}

TEST(CbeaCommand, RunStatus) {
    EXPECT_EQ(KOLV_RunCommand("exit 0"), 0);
    EXPECT_EQ(KOLV_RunCommand("exit 5"), 5);
    // A signal is reported as 128 plus its number, as a shell does; a command that is not found
    // gives 127.
    EXPECT_EQ(KOLV_RunCommand("kill -9 $$"), 137);
    EXPECT_EQ(KOLV_RunCommand("no-such-program-anywhere 2>/dev/null"), 127);
}

TEST(CbeaQueue, KeepsTheSmallestInOrder) {
    // Capacity 3, sorted by rising distance. mCount gives how many items are held.
    KOLV_PriorityQueue queue(3, sizeof(KOLV_TrainPatternItem), CompareTrainPattern);
    auto insert = [&](int member, float distance) {
        KOLV_TrainPatternItem item = {member, distance};
        queue.Insert(&item);
    };
    auto members = [&]() {
        std::vector<int> out;
        for (int k = 0; k < queue.mCount; ++k) {
            KOLV_TrainPatternItem item;
            queue.GetItem(k, &item);
            out.push_back(item.member);
        }
        return out;
    };
    insert(0, 5);
    insert(1, 2);
    EXPECT_EQ(members(), (std::vector<int>{1, 0}));
    insert(2, 2);  // after the equal one
    EXPECT_EQ(members(), (std::vector<int>{1, 2, 0}));
    insert(3, 1);  // full: the last drops out
    EXPECT_EQ(members(), (std::vector<int>{3, 1, 2}));
    insert(4, 2);  // ranks last in a full queue: not kept
    EXPECT_EQ(members(), (std::vector<int>{3, 1, 2}));
    insert(5, NAN);  // never ranks before anything
    EXPECT_EQ(members(), (std::vector<int>{3, 1, 2}));
    queue.Clear();
    insert(6, 9);
    EXPECT_EQ(members(), (std::vector<int>{6}));
}

// Sets the centre directly, without reading a chunk.
std::unique_ptr<KOLV_Classifier> Member(int id, std::vector<float> centre) {
    std::unique_ptr<KOLV_Classifier> m(new KOLV_Classifier(id, 2, int(centre.size()), "class"));
    m->mCenter = std::move(centre);
    return m;
}

TEST(CbeaRemoval, OlderOfTheClosestPair) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> centres;  // ids 1, 2, ...
        std::vector<int> kept;
    };
    // In "first of equal distances", the pairs (1, 2) and (2, 3) both lie 1 apart, and the first
    // pair in order wins, removing 1. A pair distance of not-a-number still removes the older
    // member when it is the only pair.
    const std::vector<Case> cases = {
        {"closest pair", {{0, 0}, {5, 5}, {5, 6}}, {1, 3}},
        {"equal centres", {{1, 1}, {7, 7}, {1, 1}}, {2, 3}},
        {"first of equal distances", {{0, 0}, {1, 0}, {2, 0}}, {2, 3}},
        {"only not-a-number distances", {{NAN, NAN}, {1, 1}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        KOLV_CBEA ensemble;
        for (size_t i = 0; i < c.centres.size(); ++i)
            ensemble.mClassifiers.push_back(Member(int(i) + 1, c.centres[i]));
        // The count and feature size are set by hand to agree with the vector.
        ensemble.mNumClassifiers = int(c.centres.size());
        ensemble.mPatternSize = 2;
        // Each member has its files but member 2's model, whose absence is
        // no error.
        for (int id = 1; id <= int(c.centres.size()); ++id) {
            WriteFile(dir.file("train_00" + std::to_string(id) + ".arff"), "t");
            if (id != 2) WriteFile(dir.file("comp_00" + std::to_string(id) + ".txt"), "m");
        }
        bool failed = false;
        // The result is the new member count; "failed" reports trouble removing files.
        EXPECT_EQ(ensemble.RemoveRedundantClassifier(dir.path().c_str(), &failed),
                  int(c.kept.size()));
        EXPECT_FALSE(failed);
        std::vector<int> kept;
        for (const auto& m : ensemble.mClassifiers) kept.push_back(m->mId);
        EXPECT_EQ(kept, c.kept);
        for (int id = 1; id <= int(c.centres.size()); ++id) {
            const bool isKept = std::find(kept.begin(), kept.end(), id) != kept.end();
            // Only a removed member's training copy is deleted.
            EXPECT_EQ(fs::exists(dir.file("train_00" + std::to_string(id) + ".arff")), isKept);
        }
    }
}

TEST(CbeaClassify, NearestTrainingPatternsVote) {
    TempDir dir;
    fs::create_directory(dir.file("ens"));
    // Member 1 labels everything 0, member 2 everything 1.
    WriteScript(dir.file("apply.sh"),
                "case $2 in *001*) c=0;; *002*) c=1;; *) c=7;; esac\n"
                "awk -v c=$c 'd && NF {print $1, $2, c; next} {print} /^@data/ {d=1}' $1 > $2\n");
    // The description holds 2 members, size 5, 2 features, 2 classes and next id 3.
    WriteFile(dir.file("ens/CBEA.txt"),
              "CBEA 2 5 2 2 3\nclass\ntrain %s\nsh apply.sh %s %s/temp_%03d.arff\n"
              "Classifier 1 0 0\nClassifier 2 10 10\n");
    const std::string header =
        "@relation p\n@attribute x real\n@attribute y real\n@attribute class real\n@data\n";
    // Member 1 holds two training patterns near the origin, and member 2 holds three near (10,
    // 10).
    WriteFile(dir.file("ens/train_001.arff"), header + "0 0 0\n1 1 0\n");
    WriteFile(dir.file("ens/train_002.arff"), header + "9 9 1\n10 10 1\n11 11 1\n");
    WriteFile(dir.file("in.arff"), header + "1 1 0\n9 9 0\n");

    struct Case {
        int k;
        std::vector<float> classes;
        std::string usage;
    };
    const std::vector<Case> cases = {
        {1, {0, 1}, "File in.arff:\n  Classifier   1 -->        1\n  Classifier   2 -->        1\n"},
        // More neighbours than training patterns: all five vote, 3 to 2.
        {9, {1, 1}, "File in.arff:\n  Classifier   1 -->        4\n  Classifier   2 -->        6\n"},
    };
    std::string usage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        KOLV_CBEA ensemble;
        const std::string cwd = fs::current_path();
        // Classify is given relative paths, so the working directory moves to dir and is restored
        // after.
        fs::current_path(dir.path());
        bool ok = false;
        const std::string out = Captured([&] { ok = ensemble.Classify("in.arff", "out.arff", "ens", c.k); });
        fs::current_path(cwd);
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, "Executing: sh apply.sh in.arff ens/temp_001.arff\n"
                       "Executing: sh apply.sh in.arff ens/temp_002.arff\n");
        KOLV_PatternSet set;
        ASSERT_TRUE(set.ReadFile(dir.file("out.arff").c_str(), "class", nullptr));
        ASSERT_EQ(set.NumPatterns(), 2);
        for (int p = 0; p < 2; ++p) EXPECT_EQ(set.mPatterns[p][2], c.classes[p]) << p;
        usage += c.usage;
        // The usage file grows with each call, so the expectation accumulates.
        EXPECT_EQ(ReadFile(dir.file("ens/cbeaUsage.txt")), usage);
        // Member prediction files are deleted after voting.
        EXPECT_FALSE(fs::exists(dir.file("ens/temp_001.arff")));
    }

    // A member whose predictions are no class of the ensemble: not counted,
    // with one warning, and the pattern without votes gets class 0.
    WriteFile(dir.file("ens/CBEA.txt"),
              "CBEA 1 5 2 2 4\nclass\ntrain %s\nsh apply.sh %s %s/temp_%03d.arff\n"
              "Classifier 3 0 0\n");
    WriteFile(dir.file("ens/train_003.arff"), header + "0 0 0\n");
    KOLV_CBEA ensemble;
    const std::string cwd = fs::current_path();
    fs::current_path(dir.path());
    bool ok = false;
    testing::internal::CaptureStderr();
    Captured([&] { ok = ensemble.Classify("in.arff", "out.arff", "ens", 3); });
    const std::string err = testing::internal::GetCapturedStderr();
    fs::current_path(cwd);
    ASSERT_TRUE(ok);
    EXPECT_EQ(err, "Warning: 2 member predictions lie outside the 2 classes and are not counted\n");
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("out.arff").c_str(), "class", nullptr));
    EXPECT_EQ(set.mPatterns[0][2], 0.0f);
    EXPECT_EQ(set.mPatterns[1][2], 0.0f);

    // Without classes every pattern gets -1, but the members' usage votes
    // are still counted: one neighbour per pattern, two patterns.
    WriteFile(dir.file("ens/CBEA.txt"),
              "CBEA 1 5 2 0 4\nclass\ntrain %s\nsh apply.sh %s %s/temp_%03d.arff\n"
              "Classifier 3 0 0\n");
    fs::remove(dir.file("ens/cbeaUsage.txt"));
    KOLV_CBEA classless;
    fs::current_path(dir.path());
    ok = false;
    testing::internal::CaptureStderr();
    Captured([&] { ok = classless.Classify("in.arff", "out.arff", "ens", 3); });
    testing::internal::GetCapturedStderr();
    fs::current_path(cwd);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadFile(dir.file("ens/cbeaUsage.txt")), "File in.arff:\n  Classifier   3 -->        2\n");
    KOLV_PatternSet classified;
    ASSERT_TRUE(classified.ReadFile(dir.file("out.arff").c_str(), "class", nullptr));
    EXPECT_EQ(classified.mPatterns[0][2], -1.0f);
    EXPECT_EQ(classified.mPatterns[1][2], -1.0f);
}

}  // namespace
