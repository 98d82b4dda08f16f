// The rule matrix: building from class rule sets, the class difference, the
// four selection methods, the rule-matrix file and the per-pixel rule
// features (the fast band computation against the tile-by-tile one).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_ImageARMatrix.h"
#include "KOLV_RuleTileFeatures.h"
#include "kolv_testing.h"
#include "texture_test_util.h"
#include "tool_test_util.h"

using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Capture;
using tool_test::Captured;

namespace {

// A rule line with the given items text and statistics.
std::string Rule(const std::string& items, float sm, float ssd, float cm, float csd) {
    char stats[128];
    std::snprintf(stats, sizeof stats, " %f %f %f %f\n", sm, ssd, cm, csd);
    return "* " + items + stats;
}

// Builds a matrix from one rule-set text per class.
std::unique_ptr<KOLV_ImageARMatrix> Build(const TempDir& dir, const std::vector<std::string>& classes,
                                          Captured* printed = nullptr) {
    std::vector<std::string> paths;
    for (size_t c = 0; c < classes.size(); ++c) {
        paths.push_back(dir.file("class" + std::to_string(c)));
        WriteFile(paths.back(), classes[c]);
    }
    std::unique_ptr<KOLV_ImageARMatrix> m;
    Captured s = Capture([&] { m.reset(new KOLV_ImageARMatrix(paths)); });
    if (printed) *printed = s;
    return m;
}

const char* const kA = "[0 1 1] : [1 0 1] .";
const char* const kB = "[0 1 2] : [1 0 2] .";
const char* const kC = "[1 1 0] : [0 0 1] .";

TEST(RuleMatrixBuild, RulesInFirstSeenOrderLaterEqualRuleOverwritesAbsentCellsMinusOne) {
    TempDir dir;
    Captured s;
    auto m = Build(dir,
                   {Rule(kA, 0.1f, 0.01f, 0.5f, 0.1f) + Rule(kB, 0.2f, 0.02f, 0.6f, 0.1f) +
                        Rule(kA, 0.3f, 0.03f, 0.7f, 0.1f),
                    Rule(kC, 0.4f, 0.04f, 0.8f, 0.1f) + Rule(kB, 0.5f, 0.0f, 0.9f, 0.2f)},
                   &s);
    EXPECT_EQ(s.out,
              "KOLV_ImageARSet::KOLV_ImageARSet - read 3 rules\n"
              "KOLV_ImageARSet::KOLV_ImageARSet - read 2 rules\n"
              "KOLV_ImageARMatrix::KOLV_ImageARMatrix - 3 rules\n");
    ASSERT_EQ(m->mNumRules, 3);
    EXPECT_EQ(m->mNumClasses, 2);
    EXPECT_EQ(m->mNumSelected, 3);
    EXPECT_EQ(m->mNumFeatures, 6);
    EXPECT_EQ(m->mAllocRules, 100);
    // The later equal rule of class 0 overwrote the first one's cell.
    EXPECT_FLOAT_EQ(m->mSupportMean[m->Cell(0, 0)], 0.3f);
    EXPECT_FLOAT_EQ(m->mSupportMean[m->Cell(0, 1)], -1.0f);
    EXPECT_FLOAT_EQ(m->mConfidenceStdDev[m->Cell(0, 1)], -1.0f);
    EXPECT_FLOAT_EQ(m->mSupportMean[m->Cell(1, 1)], 0.5f);
    EXPECT_FLOAT_EQ(m->mSupportStdDev[m->Cell(1, 1)], 0.005f);  // raised when read
    EXPECT_FLOAT_EQ(m->mSupportMean[m->Cell(2, 0)], -1.0f);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(m->mFlags[r], 1);
    EXPECT_TRUE(m->AllOpened());
    EXPECT_EQ(m->FindRule(m->mRules[2]), 2);

    // More than one block of rows grows the arrays by 100, keeping them.
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += Rule("[" + std::to_string(i) + " 0 1] : .", 0.01f * (i % 50), 0.1f, 0.5f, 0.1f);
    TempDir dir2;
    auto big = Build(dir2, {many, Rule("[149 0 1] : .", 0.9f, 0.1f, 0.5f, 0.1f)});
    ASSERT_EQ(big->mNumRules, 150);
    EXPECT_EQ(big->mAllocRules, 200);
    EXPECT_FLOAT_EQ(big->mSupportMean[big->Cell(49, 0)], 0.49f);
    EXPECT_FLOAT_EQ(big->mSupportMean[big->Cell(149, 1)], 0.9f);
    EXPECT_FLOAT_EQ(big->mSupportMean[big->Cell(148, 1)], -1.0f);
}

TEST(RuleMatrixDifference, SupportConfidenceAbsentAndTypes) {
    TempDir dir;
    auto m = Build(dir, {Rule(kA, 0.3f, 0.05f, 0.5f, 0.1f) + Rule(kB, 0.3f, 0.05f, 0.2f, 0.05f) +
                             Rule(kC, 0.04f, 0.05f, 0.5f, 0.1f),
                         Rule(kA, 0.1f, 0.1f, 0.5f, 0.1f) + Rule(kC, 0.3f, 0.1f, 0.5f, 0.1f) +
                             Rule(kB, 0.3f, 0.05f, 0.9f, 0.1f)});
    struct Case {
        int r, a, b;
        float minConfidence;
        float difference;
        int type;  // 7: left as it was
    };
    const Case cases[] = {
        {0, 0, 1, -1.0f, 2.0f, 1},   // 0.2 / max(0.05, 0.1)
        {0, 1, 0, -1.0f, 2.0f, 1},
        {2, 0, 1, -1.0f, 0.0f, 7},   // support 0.04 is not frequent in class 0
        {2, 1, 0, -1.0f, 2.6f, 1},   // 0.26 / 0.1
        {1, 0, 1, -1.0f, 0.0f, 1},   // equal supports, no confidence: a zero of type 1
        {1, 0, 1, 0.5f, 7.0f, 2},    // confidences 0.2 and 0.9: 0.7 / 0.1
        {0, 0, 1, 0.5f, 2.0f, 1},    // equal confidences: ds >= dc
    };
    for (const Case& c : cases) {
        m->mMinSupport = 0.05f;
        m->mMinConfidence = c.minConfidence;
        int type = 7;
        EXPECT_NEAR(m->Difference(c.r, c.a, c.b, type), c.difference, 1e-5)
            << c.r << " " << c.a << " " << c.b;
        EXPECT_EQ(type, c.type) << c.r << " " << c.a << " " << c.b;
    }

    // A rule absent from class 1: (0.3 - 0.05) / 0.05 = 5 for (0, 1), 0 for (1, 0).
    TempDir dir2;
    auto absent = Build(dir2, {Rule(kA, 0.3f, 0.05f, 0.5f, 0.1f), ""});
    absent->mMinSupport = 0.05f;
    absent->mMinConfidence = -1.0f;
    int type = 7;
    EXPECT_FLOAT_EQ(absent->Difference(0, 0, 1, type), 5.0f);
    EXPECT_EQ(type, 1);
    type = 7;
    EXPECT_EQ(absent->Difference(0, 1, 0, type), 0.0f);
    EXPECT_EQ(type, 7);
}

TEST(RuleMatrixSelect, Method1KeepsTheFirstPairsTypeAndCountsOnce) {
    TempDir dir;
    // Rule 0 separates class 0 from 1 by support, from 2 by confidence.
    // Rule 1 separates the pairs weakly, rule 2 not at all (equal everywhere).
    auto m = Build(dir, {Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.3f, 0.1f, 0.5f, 0.1f) +
                             Rule(kC, 0.3f, 0.1f, 0.5f, 0.1f),
                         Rule(kA, 0.1f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.2f, 0.1f, 0.5f, 0.1f) +
                             Rule(kC, 0.3f, 0.1f, 0.5f, 0.1f),
                         Rule(kA, 0.5f, 0.1f, 0.9f, 0.1f) + Rule(kB, 0.3f, 0.1f, 0.5f, 0.1f) +
                             Rule(kC, 0.3f, 0.1f, 0.5f, 0.1f)});
    Captured s = Capture([&] { m->Select1(0.05f, 0.5f, 3); });
    EXPECT_EQ(s.out,
              "Class  0 -  1 +++ Rule      0 has difference 4.000000, type 1\n"
              "Class  0 -  1 +++ Rule      1 has difference 1.000000, type 1\n"
              "Class  0 -  2 +++ Rule      0 has difference 4.000000, type 2\n"
              "Class  1 -  0 +++ Rule      0 has difference 4.000000, type 1\n"
              "Class  1 -  0 +++ Rule      1 has difference 1.000000, type 1\n"
              "Class  1 -  2 +++ Rule      0 has difference 4.000000, type 1\n"
              "Class  1 -  2 +++ Rule      1 has difference 1.000000, type 1\n"
              "Class  2 -  0 +++ Rule      0 has difference 4.000000, type 2\n"
              "Class  2 -  1 +++ Rule      0 has difference 4.000000, type 1\n"
              "Class  2 -  1 +++ Rule      1 has difference 1.000000, type 1\n");
    EXPECT_EQ(m->mFlags[0], 1);
    EXPECT_EQ(m->mFlags[1], 1);
    EXPECT_EQ(m->mFlags[2], 0);
    EXPECT_EQ(m->mNumSelected, 2);
    EXPECT_TRUE(m->mBestRule.empty());

    // k limits each pair: with k = 1 only the best rule of each pair.
    Captured one = Capture([&] { m->Select1(0.05f, 0.5f, 1); });
    EXPECT_EQ(m->mNumSelected, 1);
    EXPECT_EQ(m->mFlags[1], 0);
}

TEST(RuleMatrixSelect, Method2TakesTheMaxMinRuleOfEachClass) {
    TempDir dir;
    auto m = Build(dir, {Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.9f, 0.1f, 0.5f, 0.1f),
                         Rule(kA, 0.1f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.1f, 0.1f, 0.5f, 0.1f),
                         Rule(kA, 0.3f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.9f, 0.1f, 0.5f, 0.1f)});
    Captured s = Capture([&] { m->Select2(0.05f, -1.0f, 3); });
    // Class 0: rule 0 gives min(4, 2) = 2, rule 1 min(8, 0) = 0.
    // Class 1: rule 0 min(4, 2), rule 1 min(8, 8) = 8.  Class 2: rule 0 2, rule 1 0.
    EXPECT_EQ(s.out,
              "Class  0 +++ Rule      0 has difference 2.000000\n"
              "Class  1 +++ Rule      1 has difference 8.000000\n"
              "Class  2 +++ Rule      0 has difference 2.000000\n");
    EXPECT_EQ(m->mFlags[0], 3);
    EXPECT_EQ(m->mFlags[1], 3);
    EXPECT_EQ(m->mNumSelected, 2);
}

TEST(RuleMatrixSelect, Method3ThresholdDriftsAndFloorFallsToZero) {
    TempDir dir;
    auto m = Build(dir, {Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.9f, 0.1f, 0.5f, 0.1f),
                         Rule(kA, 0.1f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.6f, 0.1f, 0.5f, 0.1f)});
    Captured s = Capture([&] { m->Select3(0.05f, -1.0f, 3); });
    // Rule 0 separates both pairs by 4 (0.4 / 0.1), rule 1 by 3; the
    // threshold falls from 8 in float steps taken in double.
    float t = 8.0f;
    while (!(t <= 4.0f)) t = float(double(t) - 0.1);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Rule 0 satisfied 2 pairs at %f\n", double(t));
    EXPECT_EQ(s.out, expected);
    EXPECT_NE(s.out, "Rule 0 satisfied 2 pairs at 4.000000\n");
    EXPECT_EQ(m->mNumSelected, 1);
    EXPECT_EQ(m->mFlags[0], 3);

    // No difference reaches 2 anywhere: the floor falls until a rule at 0.5
    // separates the pairs.
    TempDir dir2;
    auto weak = Build(dir2, {Rule(kA, 0.55f, 0.1f, 0.5f, 0.1f), Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f)});
    s = Capture([&] { weak->Select3(0.05f, -1.0f, 3); });
    EXPECT_EQ(weak->mNumSelected, 1);
    EXPECT_TRUE(kolv_test::Contains(s.out, "Rule 0 satisfied 2 pairs at 0.4")) << s.out;

    // Equal statistics everywhere: the floor reaches 0 first, nothing is
    // selected and the file has 0 rules.
    TempDir dir3;
    auto none = Build(dir3, {Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f), Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f)});
    s = Capture([&] { none->Select3(0.05f, -1.0f, 3); });
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(none->mNumSelected, 0);
    Capture([&] { EXPECT_TRUE(none->WriteRules(dir3.file("m").c_str(), true)); });
    EXPECT_EQ(ReadFile(dir3.file("m")), "0 2 0.05000 -1.00000\n");
}

TEST(RuleMatrixSelect, Method4WithFewerRulesThanPassesReappliesRuleZero) {
    TempDir dir;
    auto m = Build(dir, {Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f), Rule(kA, 0.2f, 0.1f, 0.5f, 0.1f)});
    Captured s = Capture([&] { m->Select4(0.05f, -1.0f, 3); });
    EXPECT_EQ(s.out,
              "Min Rule 0 performance (3.000000 3.000000)\n"
              "Avg Rule 0 performance (3.000000 3.000000)\n"
              "Avg Rule 0 performance (3.000000 3.000000)\n");
    EXPECT_EQ(m->mNumSelected, 1);

    // Values are capped at 10 and a later rule only counts where it raises
    // the best pair value.
    TempDir dir2;
    auto two = Build(dir2, {Rule(kA, 0.9f, 0.01f, 0.5f, 0.1f) + Rule(kB, 0.5f, 0.1f, 0.5f, 0.1f),
                            Rule(kA, 0.1f, 0.01f, 0.5f, 0.1f) + Rule(kB, 0.5f, 0.1f, 0.5f, 0.1f),
                            Rule(kA, 0.9f, 0.01f, 0.5f, 0.1f) + Rule(kB, 0.1f, 0.1f, 0.5f, 0.1f)});
    s = Capture([&] { two->Select4(0.05f, -1.0f, 3); });
    // Rule 0: pairs (0,1) (1,0) (1,2) (2,1) capped at 10, (0,2) (2,0) 0.
    // Rule 1 then lifts (0,2) and (2,0) to 4 and the worst to 4; in the
    // third pass no rule is left and rule 0 is applied again.
    EXPECT_EQ(s.out,
              "Avg Rule 0 performance (0.000000 6.666667)\n"
              "Min Rule 1 performance (4.000000 8.000000)\n"
              "Avg Rule 0 performance (4.000000 8.000000)\n");
    EXPECT_EQ(two->mNumSelected, 2);

    // No rules at all: nothing is applied.
    TempDir dir3;
    auto empty = Build(dir3, {"", ""});
    s = Capture([&] { empty->Select4(0.05f, -1.0f, 3); });
    EXPECT_EQ(s.out, "");
}

TEST(RuleMatrixFile, WrittenWithMarksAndReadBackUnchanged) {
    TempDir dir;
    auto m = Build(dir, {Rule(kA, 0.5f, 0.1f, 0.5f, 0.1f) + Rule(kB, 0.3f, 0.1f, 0.5f, 0.1f),
                         Rule(kA, 0.1f, 0.1f, 0.5f, 0.1f)});
    Capture([&] { m->Select1(0.05f, 0.5f, 3); });
    ASSERT_EQ(m->mFlags[0], 1);
    ASSERT_EQ(m->mFlags[1], 1);
    const std::string path = dir.file("matrix");
    Capture([&] { EXPECT_TRUE(m->WriteRules(path.c_str(), true)); });
    const std::string text =
        "2 2 0.05000 0.50000\n"
        "* [0 1 1] : [1 0 1] . 0.50000 0.10000 0.50000 0.10000\n"
        "0.50000 0.10000 0.50000 100.00000\n"
        "0.10000 0.10000 0.50000 100.00000\n"
        "* [0 1 2] : [1 0 2] . 0.30000 0.10000 0.50000 0.10000\n"
        "0.30000 0.10000 0.50000 100.00000\n"
        "-1.00000 -1.00000 -1.00000 -1.00000\n";
    EXPECT_EQ(ReadFile(path), text);

    std::unique_ptr<KOLV_ImageARMatrix> read;
    Captured s = Capture([&] { read.reset(new KOLV_ImageARMatrix(path.c_str())); });
    EXPECT_EQ(s.out, "KOLV_ImageARMatrix::KOLV_ImageARMatrix - read 2 rules\n");
    EXPECT_EQ(read->Status(), KOLV_ImageARMatrix::kRead);
    EXPECT_EQ(read->mNumFeatures, 4);
    EXPECT_FLOAT_EQ(read->mConfidenceStdDev[read->Cell(0, 1)], 100.0f);
    EXPECT_FLOAT_EQ(read->mSupportMean[read->Cell(1, 1)], -1.0f);
    Capture([&] { EXPECT_TRUE(read->WriteRules(path.c_str(), false)); });
    EXPECT_EQ(ReadFile(path), text);

    // A file that cannot be created: reported, false.
    Captured bad =
        Capture([&] { EXPECT_FALSE(m->WriteRules(dir.file("no/such").c_str(), true)); });
    EXPECT_EQ(bad.err, "Could not open output file " + dir.file("no/such") + ".\n");
}

TEST(RuleMatrixFile, CopyWithVariantsRotatesOrScales) {
    TempDir dir;
    auto m = Build(dir, {Rule("[1 0 1] : [0 1 2] .", 0.5f, 0.1f, 0.5f, 0.1f)});
    m->mMinConfidence = 0.5f;
    std::unique_ptr<KOLV_ImageARMatrix> rotated, scaled;
    Captured s = Capture([&] { rotated.reset(new KOLV_ImageARMatrix(*m, false)); });
    EXPECT_EQ(s.out, "KOLV_ImageARMatrix::KOLV_ImageARMatrix - created 3 rules\n");
    Capture([&] { scaled.reset(new KOLV_ImageARMatrix(*m, true)); });
    ASSERT_EQ(rotated->mNumRules, 3);
    EXPECT_EQ(rotated->mNumFeatures, 6);
    EXPECT_EQ(rotated->mRules[1]->mLeft[0].dx, 1);
    EXPECT_EQ(rotated->mRules[1]->mLeft[0].dy, -1);
    EXPECT_EQ(rotated->mRules[2]->mLeft[0].dx, 0);
    EXPECT_EQ(rotated->mRules[2]->mLeft[0].dy, -1);
    EXPECT_EQ(scaled->mRules[2]->mLeft[0].dx, 3);
    EXPECT_EQ(scaled->mRules[2]->mRight[0].dy, 3);
    EXPECT_FLOAT_EQ(scaled->mSupportMean[scaled->Cell(2, 0)], 0.5f);
}

// The per-pixel features of a rule-matrix file: the band computation must
// give exactly what the tile-by-tile computation gives.
TEST(RuleFeatures, BandComputationEqualsTileByTile) {
    TempDir dir;
    for (int trial = 0; trial < 16; ++trial) {
        auto noise = [&](uint32_t k) { return texture_test::Noise(uint32_t(trial) * 7919u + k); };
        const int w = 1 + int(noise(1) * 12), h = 1 + int(noise(2) * (trial < 8 ? 8 : 24));
        const int levels = 2 + trial % 2;
        KOLV_Image image = texture_test::MakeImage(w, h, 1, [&](int x, int y, int) {
            return float(int(noise(100 + uint32_t(x + 31 * y)) * levels));
        });
        // Offsets up to +-12 reach beyond these images; tiles up to 15 too.
        std::string text = trial % 2 ? "4 3 0.05000 0.50000\n" : "4 3 0.05000 -1.00000\n";
        for (int r = 0; r < 4; ++r) {
            text += "* ";
            const int items = 1 + int(noise(200 + uint32_t(r)) * 4);
            for (int i = 0; i < items; ++i) {
                if (i == items - 1 && r != 3) text += ": ";
                const uint32_t k = 300 + uint32_t(r * 10 + i) * 3;
                text += "[" + std::to_string(int(noise(k) * 25) - 12) + " " +
                        std::to_string(int(noise(k + 1) * 25) - 12) + " " +
                        std::to_string(int(noise(k + 2) * levels)) + "] ";
            }
            text += r == 3 ? ": . 0 0 0 0\n" : ". 0 0 0 0\n";
            for (int c = 0; c < 3; ++c) text += "0.1 0.1 0.5 0.1\n";
        }
        const std::string path = dir.file("m" + std::to_string(trial));
        WriteFile(path, text);
        const int tile = 1 + 2 * int(noise(3) * (trial < 8 ? 8 : 3));
        std::unique_ptr<KOLV_RuleFeatures> f;
        Capture([&] { f.reset(new KOLV_RuleFeatures(path.c_str(), tile)); });
        ASSERT_EQ(f->mNumFeatures, trial % 2 ? 8 : 4);
        // Half the trials in bands of as few rows as the tile allows.
        std::vector<float> fast;
        f->ComputeAll(
            image, [&](const float* v) { fast.insert(fast.end(), v, v + f->mNumFeatures); },
            trial % 4 < 2 ? 1LL << 22 : 1);
        ASSERT_EQ(fast.size(), size_t(w) * h * f->mNumFeatures);
        KOLV_Matrix column(f->mNumFeatures, 1);
        size_t i = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                f->ComputeFeatures(image, KOLV_Point(x, y, 0), column);
                for (int k = 0; k < f->mNumFeatures; ++k, ++i)
                    ASSERT_EQ(std::memcmp(&fast[i], &column.mData[k], sizeof(float)), 0)
                        << "trial " << trial << " pixel " << x << "," << y << " feature " << k
                        << ": " << fast[i] << " vs " << column.mData[k] << " tile " << tile;
            }
        }
    }
}

}  // namespace
