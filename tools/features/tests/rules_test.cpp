// The rule library: rule lines and rule-set files (reading, its messages and
// failures, writing), rule arithmetic (rotation, scaling, differences) and the
// statistics of rules over tiles of an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_ImageAR.h"
#include "KOLV_ImageARSet.h"
#include "kolv_testing.h"

using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

struct Streams {
    std::string out, err;
};

// Runs f with both standard streams captured.
Streams Capture(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    fflush(stdout);
    fflush(stderr);
    Streams s;
    s.err = testing::internal::GetCapturedStderr();
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

// A regular expression that matches exactly `text` (death tests match the
// child's whole standard error against it).
std::string Exactly(const std::string& text) {
    // Anchors the text and backslash-escapes every regular-expression metacharacter in it, so
    // "a.b" becomes "^a\.b$" and matches only that literal text.
    std::string re = "^";
    for (char c : text) {
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re + "$";
}

// Takes the offset first and the value last, as a rule file writes an item, while AssociationItem
// itself is built value first; Item(0, 1, 2) therefore prints as "[0 1 2]".
AssociationItem Item(int dx, int dy, int value) {
    return AssociationItem{value, dx, dy};
}

// Adds the items one at a time through AddLeftItem and AddRightItem, so the rule's box and item
// capacities are updated the way the later checks expect.
std::unique_ptr<KOLV_ImageAR> MakeRule(const std::vector<AssociationItem>& left,
                                       const std::vector<AssociationItem>& right) {
    std::unique_ptr<KOLV_ImageAR> rule(new KOLV_ImageAR());
    for (const AssociationItem& i : left) rule->AddLeftItem(i);
    for (const AssociationItem& i : right) rule->AddRightItem(i);
    return rule;
}

// Renders WriteRule's output into a string; open_memstream only makes buffer and size valid after
// fclose, and the buffer must then be released with free.
std::string Line(const KOLV_ImageAR& rule) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    rule.WriteRule(f);
    std::fclose(f);
    // size does not count the null byte that open_memstream appends.
    std::string line(buffer, size);
    std::free(buffer);
    return line;
}

// The items of a rule as "[dx dy value]..." for comparisons.
std::string Items(const AssociationItem* items, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "[" + std::to_string(items[i].dx) + " " + std::to_string(items[i].dy) + " " +
             std::to_string(items[i].value) + "]";
    return s;
}

// A set read from a file holding `text`, with what the reader printed.
std::unique_ptr<KOLV_ImageARSet> ReadSet(const TempDir& dir, const std::string& text,
                                         Streams* streams = nullptr) {
    // Each call writes rules.txt in dir again, so a second call in the same directory replaces the
    // first text.
    WriteFile(dir.file("rules.txt"), text);
    std::unique_ptr<KOLV_ImageARSet> set;
    // The constructor prints its rule count on stdout and its problems on stderr, so both are
    // captured while it runs.
    Streams s = Capture([&] { set.reset(new KOLV_ImageARSet(dir.file("rules.txt").c_str())); });
    if (streams) *streams = s;
    return set;
}

// Builds a single-channel w by h image stored row by row (index x + y * w), with f giving each
// pixel's value.
KOLV_Image MakeImage(int w, int h, const std::function<float(int, int)>& f) {
    KOLV_Image image(KOLV_Point(w, h, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.mData[x + y * w] = f(x, y);
    return image;
}

// One star-led rule with two antecedent items and one consequent item, followed by support mean,
// support spread, confidence mean and confidence spread; ':' separates the two item lists and '.'
// ends them.
const char kExample[] = "* [0 1 2] [1 0 2] : [1 1 3] . 0.12500 0.00000 0.60000 0.00000\n";

// --- rule lines and rule-set files --------------------------------------------------

TEST(RuleLine, ExampleIsWrittenAndReadBackWithRaisedSpreads) {
    std::unique_ptr<KOLV_ImageAR> rule = MakeRule({Item(0, 1, 2), Item(1, 0, 2)}, {Item(1, 1, 3)});
    rule->mSupportMean = 0.125f;
    rule->mConfidenceMean = 0.6f;
    // The spreads are still 0 here, so they are written as 0.00000.
    EXPECT_EQ(Line(*rule), kExample);

    TempDir dir;
    Streams s;
    // Reading the same line back raises both zero spreads to 0.005, as the rewritten line below
    // shows.
    std::unique_ptr<KOLV_ImageARSet> set = ReadSet(dir, kExample, &s);
    EXPECT_EQ(s.out, "KOLV_ImageARSet::KOLV_ImageARSet - read 1 rules\n");
    EXPECT_EQ(s.err, "");
    ASSERT_EQ(set->Count(), 1);
    const KOLV_ImageAR& read = *set->mRules[0];
    EXPECT_EQ(Items(read.mLeft, read.mNumLeft), "[0 1 2][1 0 2]");
    EXPECT_EQ(Items(read.mRight, read.mNumRight), "[1 1 3]");
    // The capacity is 10 although only two items were added, the first step of the item-array
    // growth checked further down.
    EXPECT_EQ(read.mAllocLeft, 10);
    // The box spans the items of both lists: dx runs from 0 to 1 and dy from 0 to 1.
    EXPECT_EQ(read.mMinX, 0);
    EXPECT_EQ(read.mMaxX, 1);
    EXPECT_EQ(read.mMinY, 0);
    EXPECT_EQ(read.mMaxY, 1);
    EXPECT_EQ(Line(read), "* [0 1 2] [1 0 2] : [1 1 3] . 0.12500 0.00500 0.60000 0.00500\n");
    // Equals looks only at the items, so the rule read back equals the original even though its
    // spreads differ.
    EXPECT_TRUE(read.Equals(rule.get()));
}

TEST(RuleSetFile, TextAroundRulesIsIgnoredAndOddItemsAreRead) {
    TempDir dir;
    Streams s;
    // The reader skips to each '*', so the header words and the line between rules are never
    // parsed.
    std::unique_ptr<KOLV_ImageARSet> set =
        ReadSet(dir,
                "header text 3 [9 9 9]\n"
                "* : [1 0 2] . 0.5 0.25 1 0\n"
                "between rules\n"
                "*[1 2 3 4] [-4 -5 -6]:[7 8 9].0.1 0.2 0.3 0.4 trailing words\n"
                "* [0 0 1] : . 0.2 0.001 0.3\n",
                &s);
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.out, "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n");
    ASSERT_EQ(set->Count(), 3);
    // An empty antecedent; a bracket of four numbers keeps its first three;
    // an empty consequent and a missing last statistic (0, raised).
    EXPECT_EQ(Line(*set->mRules[0]), "* : [1 0 2] . 0.50000 0.25000 1.00000 0.00500\n");
    EXPECT_EQ(Line(*set->mRules[1]),
              "* [1 2 3] [-4 -5 -6] : [7 8 9] . 0.10000 0.20000 0.30000 0.40000\n");
    EXPECT_EQ(Line(*set->mRules[2]), "* [0 0 1] : . 0.20000 0.00500 0.30000 0.00500\n");
    // Across both lists, dx runs from -4 to 7 and dy from -5 to 8.
    EXPECT_EQ(set->mRules[1]->mMinX, -4);
    EXPECT_EQ(set->mRules[1]->mMaxY, 8);
    // A rule without items keeps the start values of its box.
    TempDir empty;
    // The text has no trailing newline; reading still finds the single rule.
    std::unique_ptr<KOLV_ImageARSet> bare = ReadSet(empty, "* : . 1 1 1 1");
    ASSERT_EQ(bare->Count(), 1);
    // The box starts at min 1000000 and max -1000000, so the first item added sets both ends.
    EXPECT_EQ(bare->mRules[0]->mMinX, 1000000);
    EXPECT_EQ(bare->mRules[0]->mMaxY, -1000000);
}

TEST(RuleSetFile, ItemProblemsAreReportedWithoutLineEndAndReadingGoesOn) {
    // Each case holds the file text, the line the parsed rule writes back and the exact stderr
    // text.
    struct Case {
        const char* text;
        const char* line;  // the rule as read
        const char* err;
    };
    // These item messages end without a newline, so two problems in one rule run together on
    // stderr.
    const Case cases[] = {
        {"* [a b c] : [1 0 1] . 0.1 0 0.2 0",
         "* [0 0 0] : [1 0 1] . 0.10000 0.00500 0.20000 0.00500\n",
         "Could not read association item in rule file."},
        {"* [5 6] : [1 0 1] . 0.1 0 0.2 0",
         "* [5 6 0] : [1 0 1] . 0.10000 0.00500 0.20000 0.00500\n",
         "Could not read association item in rule file."},
        {"* [1 2 3 : x .] : [1 0 1] . 0.1 0 0.2 0",
         "* [1 2 3] : [1 0 1] . 0.10000 0.00500 0.20000 0.00500\n",
         "Unexpected separator in rule file.Unexpected terminator in rule file."},
        {"* [0 0 1] : [1 0 1] . none", "* [0 0 1] : [1 0 1] . 0.00000 0.00500 0.00000 0.00500\n",
         ""},
    };
    // A fresh directory per case keeps one case's file from being read by another.
    for (const Case& c : cases) {
        TempDir dir;
        Streams s;
        std::unique_ptr<KOLV_ImageARSet> set = ReadSet(dir, c.text, &s);
        EXPECT_EQ(s.err, c.err) << c.text;
        // One rule per case shows that reading went on after each message.
        ASSERT_EQ(set->Count(), 1) << c.text;
        EXPECT_EQ(Line(*set->mRules[0]), c.line) << c.text;
    }
}

// Structural errors (a missing ':' or '.', or an early end of file) exit with code 1 after the
// item-level messages have already been printed.
TEST(RuleSetFileDeathTest, MalformedRulesEndTheProgram) {
    struct Case {
        const char* text;
        const char* err;
    };
    const Case cases[] = {
        {"* [0 0 1] . 0.1 0 0.2 0\n", "Error: Expected separator inside association rule.\n"},
        {"* [0 0 1] : [1 0 1] : [2 0 1] . 0.1 0 0.2 0\n",
         "Error: Expected terminator after association rule.\n"},
        {"* [0 0 1] [1 0 1]",
         "Unexpected end of file in rule file.Error: Expected separator inside association "
         "rule.\n"},
        {"* [0 0 1] : [1 0 1] [2 0",
         "Could not read association item in rule file.Unexpected end of file in rule file."
         "Error: Expected terminator after association rule.\n"},
        // A good rule before the bad one is lost with it.
        {"* [0 0 1] : [1 0 1] . 0.1 0 0.2 0\n* [0 0 1] ",
         "Unexpected end of file in rule file.Error: Expected separator inside association "
         "rule.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("bad.txt"), c.text);
        const std::string path = dir.file("bad.txt");
        // EXPECT_EXIT runs the constructor in a child process, and Exactly makes the child's whole
        // stderr equal c.err.
        EXPECT_EXIT(KOLV_ImageARSet set(path.c_str()), ::testing::ExitedWithCode(1), Exactly(c.err))
            << c.text;
    }
}

TEST(RuleSetFile, UnopenableFilesAreReportedAndTheProgramGoesOn) {
    TempDir dir;
    const std::string missing = dir.file("missing.txt");
    std::unique_ptr<KOLV_ImageARSet> set;
    Streams s = Capture([&] { set.reset(new KOLV_ImageARSet(missing.c_str())); });
    // On a missing file only stderr gets a message: no "read 0 rules" line appears, Opened() is
    // false and the set is empty.
    EXPECT_EQ(s.err, "Could not open rule file " + missing + ".\n");
    EXPECT_EQ(s.out, "");
    EXPECT_FALSE(set->Opened());
    EXPECT_EQ(set->Count(), 0);

    // Writing: a file that cannot be created, and one whose writes fail.
    std::unique_ptr<KOLV_ImageARSet> rules = ReadSet(dir, kExample);
    EXPECT_TRUE(rules->Opened());
    bool written = true;
    // The directory does not exist, so creating the file fails.
    const std::string nowhere = dir.file("no/such/dir.txt");
    s = Capture([&] { written = rules->WriteRules(nowhere.c_str()); });
    EXPECT_FALSE(written);
    EXPECT_EQ(s.err, "Could not open output file " + nowhere + ".\n");
    // /dev/full opens but fails every write, which reaches the write-error path; WriteRules
    // returns false there too.
    s = Capture([&] { written = rules->WriteRules("/dev/full"); });
    EXPECT_FALSE(written);
    EXPECT_EQ(s.err, "Error: Could not write to /dev/full\n");

    s = Capture([&] { written = rules->WriteRules(dir.file("out.txt").c_str()); });
    EXPECT_TRUE(written);
    EXPECT_EQ(s.err, "");
    // The written file holds the line with the spreads raised on reading.
    EXPECT_EQ(ReadFile(dir.file("out.txt")),
              "* [0 1 2] [1 0 2] : [1 1 3] . 0.12500 0.00500 0.60000 0.00500\n");
}

TEST(RuleSetFile, MoreRulesSkipsToTheNextAsterisk) {
    // MoreRules reads up to and including the next '*' and returns true, so the calls consume
    // "ab*", then "d*", then hit end of file on the trailing space.
    char text[] = "ab*cd* ";
    // sizeof text - 1 leaves the terminating null out of the stream.
    FILE* f = fmemopen(text, sizeof text - 1, "r");
    EXPECT_TRUE(KOLV_ImageARSet::MoreRules(f));
    EXPECT_EQ(std::fgetc(f), 'c');
    EXPECT_TRUE(KOLV_ImageARSet::MoreRules(f));
    EXPECT_FALSE(KOLV_ImageARSet::MoreRules(f));
    std::fclose(f);
}

// --- rule sets: equality, union, look-up ------------------------------------------

TEST(RuleSet, UnionAddsOnlyRulesWithNewItemSequences) {
    TempDir a, b;
    // Reading keeps equal rules; only Union filters them.
    std::unique_ptr<KOLV_ImageARSet> first =
        ReadSet(a,
                "* [0 0 1] : [1 0 1] . 0.1 0.1 0.5 0.1\n"
                "* [0 0 1] : [1 0 1] . 0.2 0.2 0.6 0.2\n"  // equal rules inside one file both stay
                "* [0 1 1] [1 0 1] : [1 1 1] . 0.3 0.3 0.7 0.3\n");
    std::unique_ptr<KOLV_ImageARSet> same = ReadSet(b, ReadFile(a.file("rules.txt")));
    // Every rule in same has an equal rule in first, so none is added.
    Streams s = Capture([&] { first->Union(*same); });
    EXPECT_EQ(s.out, "KOLV_ImageARSet::Union - added 0 of 3 rules.\n");
    EXPECT_EQ(first->Count(), 3);

    TempDir c;
    // Equals depends on item order and on the antecedent/consequent split, so the first two are
    // new; the third equals a rule added earlier in this same call, and the last equals first's
    // rule 0.
    std::unique_ptr<KOLV_ImageARSet> other =
        ReadSet(c,
                "* [1 0 1] [0 1 1] : [1 1 1] . 0.4 0 0.8 0\n"  // the same items in another order
                "* [0 0 1] [1 0 1] : . 0.4 0 0.8 0\n"          // the same items, split differently
                "* [1 0 1] [0 1 1] : [1 1 1] . 0.9 0 0.9 0\n"  // equal to the first of this set
                "* [0 0 1] : [1 0 1] . 0.9 0 0.9 0\n");
    s = Capture([&] { first->Union(*other); });
    EXPECT_EQ(s.out, "KOLV_ImageARSet::Union - added 2 of 4 rules.\n");
    ASSERT_EQ(first->Count(), 5);
    // Added rules are appended in input order, at indexes 3 and 4.
    EXPECT_EQ(Line(*first->mRules[3]),
              "* [1 0 1] [0 1 1] : [1 1 1] . 0.40000 0.00500 0.80000 0.00500\n");
    EXPECT_EQ(Line(*first->mRules[4]), "* [0 0 1] [1 0 1] : . 0.40000 0.00500 0.80000 0.00500\n");

    // The first equal rule answers.
    KOLV_ImageAR* found = nullptr;
    std::unique_ptr<KOLV_ImageAR> probe = MakeRule({Item(0, 0, 1)}, {Item(1, 0, 1)});
    // Rules 0 and 1 are equal; FindRule answers with index 0 (support 0.1), not index 1 (0.2).
    EXPECT_TRUE(first->FindRule(probe.get(), found));
    EXPECT_EQ(found, first->mRules[0]);
    float support = -1, confidence = -1;
    // MatchRule reports the found rule's support and confidence means.
    EXPECT_TRUE(first->MatchRule(probe.get(), support, confidence));
    EXPECT_FLOAT_EQ(support, 0.1f);
    EXPECT_FLOAT_EQ(confidence, 0.5f);
    std::unique_ptr<KOLV_ImageAR> absent = MakeRule({Item(0, 0, 2)}, {Item(1, 0, 1)});
    EXPECT_FALSE(first->FindRule(absent.get(), found));
    // A miss leaves found set to nullptr.
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(first->MatchRule(absent.get(), support, confidence));
    // AddRule adds a copy only when no equal rule exists, so a second call with the same rule
    // returns false.
    EXPECT_TRUE(first->AddRule(absent.get()));
    EXPECT_FALSE(first->AddRule(absent.get()));
    // A copy has capacities equal to its counts and raised spreads.
    const KOLV_ImageAR* added = first->mRules.back();
    // A copy's capacity is 1 here, not the 10 that AddLeftItem starts with.
    EXPECT_EQ(added->mAllocLeft, 1);
    EXPECT_EQ(added->mAllocRight, 1);
    EXPECT_EQ(added->mSupportStdDev, 0.005f);
}

TEST(RuleSet, EqualityNeedsTheSameItemsInTheSameLists) {
    std::unique_ptr<KOLV_ImageAR> r = MakeRule({Item(0, 0, 1), Item(1, 0, 2)}, {Item(0, 1, 3)});
    struct Case {
        std::unique_ptr<KOLV_ImageAR> other;
        bool equal;
    };
    Case cases[] = {
        {MakeRule({Item(0, 0, 1), Item(1, 0, 2)}, {Item(0, 1, 3)}), true},
        {MakeRule({Item(1, 0, 2), Item(0, 0, 1)}, {Item(0, 1, 3)}), false},
        {MakeRule({Item(0, 0, 1)}, {Item(1, 0, 2), Item(0, 1, 3)}), false},
        {MakeRule({Item(0, 0, 1), Item(1, 0, 2)}, {Item(0, 1, 4)}), false},
        {MakeRule({Item(0, 0, 1), Item(1, 0, 2)}, {}), false},
    };
    for (Case& c : cases) {
        // The differing support mean shows that statistics play no part in Equals.
        c.other->mSupportMean = 0.9f;  // statistics do not count
        EXPECT_EQ(r->Equals(c.other.get()), c.equal) << Line(*c.other);
    }
}

// --- rule arithmetic ----------------------------------------------------------------

TEST(RuleArithmetic, RotationTurnsOffsetsByEighthsAndRecomputesTheBox) {
    struct Case {
        int n;
        AssociationItem in, out;
    };
    // n counts eighth-turns: one turns (1,0) to (1,-1) and (2,0) also to (1,-1), two is a quarter
    // turn, four negates both offsets, -1 turns the other way, and 0 leaves the item alone.
    const Case cases[] = {
        {1, Item(1, 0, 5), Item(1, -1, 5)},  {1, Item(2, 0, 5), Item(1, -1, 5)},
        {2, Item(1, 0, 5), Item(0, -1, 5)},  {2, Item(0, 1, 5), Item(1, 0, 5)},
        {4, Item(3, -2, 5), Item(-3, 2, 5)}, {-1, Item(0, 2, 5), Item(-1, 1, 5)},
        {0, Item(7, -8, 5), Item(7, -8, 5)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<KOLV_ImageAR> r = MakeRule({c.in}, {});
        std::unique_ptr<KOLV_ImageAR> turned(r->Rotate(c.n));
        EXPECT_EQ(Items(turned->mLeft, 1), Items(&c.out, 1)) << "n = " << c.n;
        // A single item collapses the box onto its own offset.
        EXPECT_EQ(turned->mMinX, c.out.dx);
        EXPECT_EQ(turned->mMaxY, c.out.dy);
    }
    // Both lists turn; the statistics come along with raised spreads.
    std::unique_ptr<KOLV_ImageAR> r = MakeRule({Item(1, 0, 1)}, {Item(0, 1, 2), Item(2, 2, 3)});
    r->mSupportMean = 0.25f;
    // A quarter turn maps (1,0) to (0,-1), (0,1) to (1,0) and (2,2) to (2,-2), giving a box of x
    // 0..2 and y -2..0.
    std::unique_ptr<KOLV_ImageAR> turned(r->Rotate(2));
    // Rotate returns a new rule owned by the caller; the support mean 0.25 is copied and both
    // spreads come out as 0.005.
    EXPECT_EQ(Line(*turned), "* [0 -1 1] : [1 0 2] [2 -2 3] . 0.25000 0.00500 0.00000 0.00500\n");
    EXPECT_EQ(turned->mMinX, 0);
    EXPECT_EQ(turned->mMaxX, 2);
    EXPECT_EQ(turned->mMinY, -2);
    EXPECT_EQ(turned->mMaxY, 0);
}

TEST(RuleArithmetic, ScalingMultipliesOffsetsAndBox) {
    std::unique_ptr<KOLV_ImageAR> r = MakeRule({Item(-1, 2, 1)}, {Item(3, 0, 2)});
    // Doubling gives (-2,4) and (6,0), so x spans -2..6 and y spans 0..4.
    std::unique_ptr<KOLV_ImageAR> twice(r->Scale(2));
    EXPECT_EQ(Line(*twice), "* [-2 4 1] : [6 0 2] . 0.00000 0.00500 0.00000 0.00500\n");
    EXPECT_EQ(twice->mMinX, -2);
    EXPECT_EQ(twice->mMaxX, 6);
    EXPECT_EQ(twice->mMinY, 0);
    EXPECT_EQ(twice->mMaxY, 4);
    // A negative factor keeps the box ordered.
    std::unique_ptr<KOLV_ImageAR> flipped(r->Scale(-3));
    EXPECT_EQ(Items(flipped->mLeft, 1) + Items(flipped->mRight, 1), "[3 -6 1][-9 0 2]");
    EXPECT_EQ(flipped->mMinX, -9);
    EXPECT_EQ(flipped->mMaxX, 3);
    EXPECT_EQ(flipped->mMinY, -6);
    EXPECT_EQ(flipped->mMaxY, 0);
}

TEST(RuleArithmetic, DifferenceUsesTheLargerSpreadWithAFloor) {
    struct Case {
        float s1, sd1, c1, cd1, s2, sd2, c2, cd2, expected;
    };
    // Case 1: a's confidence mean is 0, so only support counts: |0.3 - 0.1| / max(0.05, 0.1) = 2.
    // Case 2: 0.05 / 0.01 = 5. Case 3: support 0.1 / 0.1 = 1 and confidence 0.4 / 0.04 = 10, so
    // 10. Case 4: support 0.1 / 0.01 = 10 and confidence 0.4 / 0.5 = 0.8, so 10.
    const Case cases[] = {
        // Support alone when a confidence mean is 0.
        {0.3f, 0.05f, 0.0f, 0.1f, 0.1f, 0.1f, 0.9f, 0.1f, 2.0f},
        // Spreads not above 0.01 divide by 0.01.
        {0.3f, 0.005f, 0.0f, 0.0f, 0.25f, 0.01f, 0.0f, 0.0f, 5.0f},
        // The larger of the support and confidence differences.
        {0.3f, 0.1f, 0.5f, 0.02f, 0.2f, 0.1f, 0.9f, 0.04f, 10.0f},
        {0.3f, 0.01f, 0.5f, 0.5f, 0.2f, 0.01f, 0.9f, 0.5f, 10.0f},
    };
    for (const Case& c : cases) {
        KOLV_ImageAR a, b;
        a.mSupportMean = c.s1;
        a.mSupportStdDev = c.sd1;
        a.mConfidenceMean = c.c1;
        a.mConfidenceStdDev = c.cd1;
        b.mSupportMean = c.s2;
        b.mSupportStdDev = c.sd2;
        b.mConfidenceMean = c.c2;
        b.mConfidenceStdDev = c.cd2;
        EXPECT_NEAR(a.GetDifference(&b), c.expected, 1e-4) << c.s1 << " " << c.s2;
        // Swapping the two rules gives the same value.
        EXPECT_NEAR(b.GetDifference(&a), c.expected, 1e-4);
    }
}

TEST(RuleArithmetic, IntervalsOverlapWithTheirEnds) {
    struct Case {
        float m1, sd1, m2, sd2, k;
        bool overlap;
    };
    // Each interval is m ± k·sd: [0.4, 0.6] and [0.7, 0.9] are apart at k = 1 and overlap at k = 2
    // ([0.3, 0.7] and [0.6, 1.0]); [0, 0.5] and [0.5, 1.5] share one end; [0.6, 1.4] stays clear
    // of [0, 0.5].
    const Case cases[] = {
        {0.5f, 0.1f, 0.8f, 0.1f, 1.0f, false},
        {0.5f, 0.1f, 0.8f, 0.1f, 2.0f, true},
        {0.5f, 0.5f, 0.5f, 0.0f, 1.0f, true},  // a point inside an interval
        {0.0f, 0.0f, 0.0f, 0.0f, 3.0f, true},
        {0.25f, 0.25f, 1.0f, 0.5f, 1.0f, true},  // ends touch
        {0.25f, 0.25f, 1.0f, 0.4f, 1.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KOLV_ImageARSet::Overlap(c.m1, c.sd1, c.m2, c.sd2, c.k), c.overlap)
            << c.m1 << " " << c.sd1 << " " << c.m2 << " " << c.sd2 << " " << c.k;
        // The order of the two intervals does not matter.
        EXPECT_EQ(KOLV_ImageARSet::Overlap(c.m2, c.sd2, c.m1, c.sd1, c.k), c.overlap);
    }
}

TEST(RuleArithmetic, MeanAndPopulationStdDev) {
    const float values[] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Zero values give 0 rather than a division by zero.
    EXPECT_EQ(Mean(values, 0), 0.0f);
    EXPECT_EQ(StdDev(values, 0, 1.0f), 0.0f);
    EXPECT_EQ(Mean(values, 4), 2.5f);
    // Population form: the squared deviations 2.25, 0.25, 0.25 and 2.25 sum to 5, and 5 / 4 =
    // 1.25.
    EXPECT_FLOAT_EQ(StdDev(values, 4, 2.5f), std::sqrt(1.25f));
    EXPECT_EQ(StdDev(values, 1, 1.0f), 0.0f);
}

// A million tile values spread evenly over 0..1 (an order not sorted): mean
// 0.5, standard deviation sqrt(1/12).  Summed in float, both were off by
// about 1%.
TEST(RuleArithmetic, MillionTileMeanAndStdDevAreExact) {
    const int n = 1000000;
    std::vector<float> values(static_cast<size_t>(n));
    // Value i is (k + 0.5) / n with k = i·7919 mod n; 7919 has no factor 2 or 5, so every k from 0
    // to n - 1 appears once, and the long long keeps i·7919 (up to about 7.9e9) from overflowing
    // int.
    for (int i = 0; i < n; ++i) values[size_t(i)] = float((int((long long)i * 7919 % n) + 0.5) / n);
    const float mean = Mean(values.data(), n);
    // The tolerance is relative: 1e-5 of the expected value.
    EXPECT_NEAR(mean, 0.5, 0.5 * 1e-5);
    const double deviation = std::sqrt(1.0 / 12.0);
    EXPECT_NEAR(StdDev(values.data(), n, mean), deviation, deviation * 1e-5);
}

TEST(RuleArithmetic, ItemArraysStartAtTenAndGrowGeometrically) {
    KOLV_ImageAR rule;
    // The eleventh item overflows the first capacity of 10, which doubles to 20; dy = -i makes the
    // lowest y -10.
    for (int i = 0; i < 11; ++i) rule.AddLeftItem(Item(i, -i, i % 3));
    EXPECT_EQ(rule.mAllocLeft, 20);
    EXPECT_EQ(rule.mNumLeft, 11);
    EXPECT_EQ(rule.mLeft[10].dx, 10);
    EXPECT_EQ(rule.mMinY, -10);
    // The pointer-taking constructor sizes each array to its count: 11 on the left and 0 on the
    // right.
    KOLV_ImageAR copy(&rule);
    EXPECT_EQ(copy.mAllocLeft, 11);
    EXPECT_EQ(copy.mAllocRight, 0);
    copy.AddRightItem(Item(1, 1, 1));
    // Adding to an array of capacity 0 allocates the starting 10.
    EXPECT_EQ(copy.mAllocRight, 10);
    EXPECT_TRUE(copy.Equals(&copy));
    // The extra consequent item makes the copy differ from rule.
    EXPECT_FALSE(copy.Equals(&rule));

    // A rule of n items is built with a number of reallocations that grows
    // with log n, so reading a long rule takes time in proportion to its
    // length, not to its square.
    const int n = 30000;
    KOLV_ImageAR longRule;
    int reallocations = 0;
    for (int i = 0; i < n; ++i) {
        const AssociationItem* before = longRule.mRight;
        longRule.AddRightItem(Item(i % 7, i / 7, i % 3));
        // A change in the array pointer counts as one reallocation.
        if (longRule.mRight != before) ++reallocations;
    }
    // Starting at 10 and doubling, reaching 30000 items takes 13 allocations (10 up to 40960).
    EXPECT_LE(reallocations, 15);
    ASSERT_EQ(longRule.mNumRight, n);
    EXPECT_GE(longRule.mAllocRight, n);
    // These indexes sit at the first growth boundary (9/10), inside the array and at its end,
    // which checks that items survive the moves.
    for (int i : {0, 9, 10, 4095, n - 1}) {
        const AssociationItem expected = Item(i % 7, i / 7, i % 3);
        EXPECT_EQ(Items(&longRule.mRight[i], 1), Items(&expected, 1)) << i;
    }
    // The largest dy is (30000 - 1) / 7 = 4285.
    EXPECT_EQ(longRule.mMaxY, (n - 1) / 7);
}

// --- statistics over tiles ----------------------------------------------------------

TEST(TileStatistics, TilesIncludeBothEndsAndDivideBySizeProduct) {
    // Columns alternate 0 and 1.
    const KOLV_Image stripes = MakeImage(9, 9, [](int x, int) { return float(x % 2); });
    struct Case {
        const char* name;
        std::unique_ptr<KOLV_ImageAR> rule;
        KOLV_Point centre, size;
        float support, confidence;
    };
    // A tile runs from centre - size/2 to centre + size/2 in each axis, so sizes 4 and 5 both
    // cover columns 0..4 around centre 2. In "rectangle", columns 3..5 of row 4 read 1, 0, 1: the
    // antecedent holds only at x 4 and column 5 holds 1, giving 1/3 and 1/1. In "R = 0", one pixel
    // cannot be both 0 and 1.
    Case cases[] = {
        // Size 4 visits 5 x 5 positions (columns 0..4: two odd), divisor 16;
        // with an empty antecedent, confidence = support x 16 / 25.
        {"empty antecedent, even size", MakeRule({}, {Item(0, 0, 1)}), KOLV_Point(2, 2, 0),
         KOLV_Point(4, 4, 1), 10.0f / 16.0f, 10.0f / 25.0f},
        {"odd size", MakeRule({}, {Item(0, 0, 1)}), KOLV_Point(2, 2, 0), KOLV_Point(5, 5, 1),
         10.0f / 25.0f, 10.0f / 25.0f},
        {"rectangle", MakeRule({Item(0, 0, 0)}, {Item(1, 0, 1)}), KOLV_Point(4, 4, 0),
         KOLV_Point(3, 1, 1), 1.0f / 3.0f, 1.0f},
        // The antecedent holds in the tile but the rule never does.
        {"R = 0", MakeRule({Item(0, 0, 0)}, {Item(0, 0, 1)}), KOLV_Point(4, 4, 0),
         KOLV_Point(5, 5, 1), 0.0f, 0.0f},
        // At the corner the tile reads mirrored pixels: columns -1, 0, 1
        // read 1, 0, 1.
        {"mirrored corner", MakeRule({}, {Item(0, 0, 1)}), KOLV_Point(0, 0, 0), KOLV_Point(3, 3, 1),
         6.0f / 9.0f, 6.0f / 9.0f},
        // x + dx beyond int: reflecting on lands on column 4 (period 17).
        {"far offset", MakeRule({Item(2147483647, 0, 0)}, {}), KOLV_Point(5, 0, 0),
         KOLV_Point(1, 1, 1), 1.0f, 1.0f},
    };
    for (Case& c : cases) {
        // Starting at -1 exposes a result that was never written.
        float support = -1, confidence = -1;
        c.rule->ComputeTileStatistics(stripes, c.centre, c.size, support, confidence);
        EXPECT_FLOAT_EQ(support, c.support) << c.name;
        EXPECT_FLOAT_EQ(confidence, c.confidence) << c.name;
    }
}

TEST(TileStatistics, GridStatisticsAreMeansAndSpreadsOfTheTiles) {
    // Value 1 left of column 4.
    const KOLV_Image image = MakeImage(8, 4, [](int x, int) { return x < 4 ? 1.0f : 0.0f; });
    std::unique_ptr<KOLV_ImageAR> rule = MakeRule({}, {Item(0, 0, 1)});
    Streams s = Capture([&] {
        // The arguments are the first tile centre (1,1), a tile size of 3 by 3 and a count of 2 by
        // 1 tiles, placed one tile size apart.
        rule->ComputeStatistics(image, KOLV_Point(1, 1, 0), KOLV_Point(3, 3, 1),
                                KOLV_Point(2, 1, 1));
    });
    EXPECT_EQ(s.err, "");
    // Tiles at x 0..2 (all 1) and 3..5 (one column of 1).
    EXPECT_FLOAT_EQ(rule->mSupportMean, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(rule->mSupportStdDev, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(rule->mConfidenceMean, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(rule->mConfidenceStdDev, 1.0f / 3.0f);
    // No tiles: all four 0.
    rule->ComputeStatistics(image, KOLV_Point(1, 1, 0), KOLV_Point(3, 3, 1), KOLV_Point(0, 1, 1));
    EXPECT_EQ(rule->mSupportMean, 0.0f);
    EXPECT_EQ(rule->mConfidenceStdDev, 0.0f);
}

TEST(TileStatistics, AGridTooLargeKeepsTheStatistics) {
    // 10 x 10 tiles of 20 from (10, 10) need 210 + the box maximum.
    struct Case {
        int w, h;
        AssociationItem item;
        const char* err;
    };
    // With a box maximum of 5 by 2, a width of 215 and a height of 212 are just enough; with
    // offsets (-50,-40), 160 by 170 is just enough.
    const Case cases[] = {
        {215, 212, Item(5, 2, 0), ""},
        {214, 212, Item(5, 2, 0), "ComputeStatistics - X size specified is too large for image.\n"},
        {215, 211, Item(5, 2, 0), "ComputeStatistics - Y size specified is too large for image.\n"},
        // Only the maxima count: offsets left of and above the reference pixel
        // let a smaller image pass.
        {160, 170, Item(-50, -40, 0), ""},
        {159, 170, Item(-50, -40, 0),
         "ComputeStatistics - X size specified is too large for image.\n"},
    };
    for (const Case& c : cases) {
        const KOLV_Image image = MakeImage(c.w, c.h, [](int, int) { return 0.0f; });
        std::unique_ptr<KOLV_ImageAR> rule = MakeRule({}, {c.item});
        rule->mSupportMean = 0.25f;
        rule->mConfidenceStdDev = 0.125f;
        Streams s = Capture([&] {
            rule->ComputeStatistics(image, KOLV_Point(10, 10, 0), KOLV_Point(20, 20, 1),
                                    KOLV_Point(10, 10, 1));
        });
        EXPECT_EQ(s.err, c.err) << c.w << " x " << c.h;
        if (*c.err) {
            // On either size error the statistics set before the call are left untouched.
            EXPECT_EQ(rule->mSupportMean, 0.25f);
            EXPECT_EQ(rule->mConfidenceStdDev, 0.125f);
        } else {
            // Each tile visits 21 by 21 = 441 positions, the item's value 0 matches on the
            // all-zero image, and the divisor is 20 by 20 = 400; identical tiles give a spread of
            // 0.
            EXPECT_NEAR(rule->mSupportMean, 441.0 / 400.0, 1e-5);  // every position matches
            EXPECT_NEAR(rule->mConfidenceStdDev, 0.0, 1e-5);
        }
    }
}

TEST(TileStatistics, SetReportsProgressEveryThousandRules) {
    TempDir dir;
    std::string text;
    // Rule i has the single consequent item (i, 0) with value 1.
    for (int i = 0; i < 1001; ++i) text += "* [" + std::to_string(i) + " 0 1] : . 0 0 0 0\n";
    std::unique_ptr<KOLV_ImageARSet> set = ReadSet(dir, text);
    const KOLV_Image image = MakeImage(2, 2, [](int, int) { return 1.0f; });
    Streams s = Capture([&] {
        set->ComputeStatistics(image, KOLV_Point(0, 0, 0), KOLV_Point(1, 1, 1),
                               KOLV_Point(1, 1, 1));
    });
    // Progress goes to stdout for rule 0 and rule 1000 only.
    EXPECT_EQ(s.out, "Rule 0 of 1001\nRule 1000 of 1001\n");
    // Rules 0 and 1 fit the 2-pixel-wide image; the others are reported and
    // keep what they were read with.
    EXPECT_EQ(set->mRules[1]->mSupportMean, 1.0f);
    EXPECT_EQ(set->mRules[2]->mSupportMean, 0.0f);
    EXPECT_EQ(set->mRules[2]->mSupportStdDev, 0.005f);
    // Rules 2 to 1000, 999 in all, each write one line to stderr.
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 999);
}

TEST(TileStatistics, MovingWindowCounts) {
    // Row 1 1 0 1: the antecedent (0,0) = 1 holds at 0, 1 and 3, the rule
    // (0,0) = 1 -> (1,0) = 1 at 0 only; column 3 is no reference pixel, as its
    // offset (1, 0) leaves the image.
    const KOLV_Image row = MakeImage(4, 1, [](int x, int) { return x == 2 ? 0.0f : 1.0f; });
    std::unique_ptr<KOLV_ImageAR> rule = MakeRule({Item(0, 0, 1)}, {Item(1, 0, 1)});
    int antecedent[4], counts[4];
    // With 0 each entry counts only its own pixel; with 1, each entry sums the counts over
    // x-1..x+1, clipped to the row: antecedent 1+1, 1+1+0, 1+0+0 and 0+0.
    rule->ComputeCounts(row, 0, antecedent, counts);
    EXPECT_EQ(std::vector<int>(antecedent, antecedent + 4), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{1, 0, 0, 0}));
    rule->ComputeCounts(row, 1, antecedent, counts);
    EXPECT_EQ(std::vector<int>(antecedent, antecedent + 4), (std::vector<int>{2, 2, 1, 0}));
    EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{1, 1, 0, 0}));

    // A rule without items counts every pixel as a reference pixel: the
    // clipped 3 x 3 box sizes.
    const KOLV_Image square = MakeImage(3, 3, [](int, int) { return 0.0f; });
    KOLV_ImageAR empty;
    int a[9], r[9];
    empty.ComputeCounts(square, 1, a, r);
    // Corners see 4 pixels, edges 6 and the centre 9.
    EXPECT_EQ(std::vector<int>(a, a + 9), (std::vector<int>{4, 6, 4, 6, 9, 6, 4, 6, 4}));
    EXPECT_EQ(std::vector<int>(r, r + 9), (std::vector<int>{4, 6, 4, 6, 9, 6, 4, 6, 4}));

    int cells[6] = {0, 0, 0, 0, 0, 0};
    // Adds 1 over the box (2,0) ± 1 in a 3 by 2 grid; clipping leaves x 1..2 and y 0..1, which are
    // cells 1, 2, 4 and 5.
    KOLV_ImageAR::IncrementCounts(cells, KOLV_Point(2, 0, 0), 1, KOLV_Point(3, 2, 1));
    EXPECT_EQ(std::vector<int>(cells, cells + 6), (std::vector<int>{0, 1, 1, 0, 1, 1}));
}

}  // namespace
