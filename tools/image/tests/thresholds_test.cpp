// The level histogram, the four ways of finding a cut-off and the cut.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "KOLV_Thresholds.h"
#include "image_test_util.h"

using image_test::BimodalLevels;
using image_test::Make;
using image_test::ToImage;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Histogram {
    float p[256] = {};
};

Histogram Of(const image_test::Pixels& pixels) {
    Histogram h;
    buildPDF(h.p, ToImage(pixels));
    return h;
}

Histogram Spikes(std::vector<std::pair<int, float>> bins) {
    Histogram h;
    for (auto& b : bins) h.p[b.first] = b.second;
    return h;
}

TEST(BuildPDF, DropsLevelZeroAndDividesByTheRest) {
    const Histogram h = Of(BimodalLevels());
    EXPECT_EQ(h.p[0], 0.0f);
    EXPECT_EQ(h.p[50], 11.0f / 1474.0f);
    EXPECT_EQ(h.p[175], 52.0f / 1474.0f);
    EXPECT_EQ(h.p[255], 1.0f / 1474.0f);
    double sum = 0;
    for (float v : h.p) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(BuildPDF, LeavesOutPixelsWithoutALevelAndReadsPlaneZeroOnly) {
    // Counted: -0.5 (level 0, dropped afterwards), 1.5, 2 and 255.9.  Not
    // counted: NaN, infinities, -1, 256, 300.  Plane 1 is never looked at.
    const Histogram h =
        Of(Make(5, 2, 2, {kNaN, -0.5f, -1.0f, 256.0f, 300.0f, 255.9f, 1.5f, 2.0f, -kInf, kInf,
                          7,    7,     7,     7,      7,      7,      7,    7,    7,     7}));
    for (int i = 0; i < 256; ++i) {
        const float expected = (i == 1 || i == 2 || i == 255) ? 1.0f / 3.0f : 0.0f;
        EXPECT_EQ(h.p[i], expected) << "bin " << i;
    }
}

TEST(BuildPDF, NothingAboveLevelZeroGivesAnEmptyHistogram) {
    for (const image_test::Pixels& pixels :
         {Make(2, 2, 1, {0, 0.5f, 0, kNaN}), Make(1, 1, 1, {kNaN}), Make(0, 3, 1, {})}) {
        const Histogram h = Of(pixels);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(h.p[i], 0.0f) << "bin " << i;
    }
}

struct LevelCase {
    const char* name;
    Histogram hist;
    double otsu, kapur, twoModal, shannon, yager;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

// Expected levels follow from the definitions by hand or, for the bimodal
// image, from a separate double-precision evaluation of the same definitions.
const LevelCase kLevelCases[] = {
    // Two triangular modes; the gap 61..149 is empty.
    {"bimodal", Of(BimodalLevels()), 60, 157, 84, 59, 155},
    // A constant image after rescaling: all pixels at 255.  Every Otsu score
    // is 0, so the first candidate, 2, wins; no Kapur level has entropy; no
    // two-Gaussian candidate passes, and W1 = 0 at level 1; no fuzziness is
    // computed (level 255 has an empty upper class), so the refinement keeps
    // its start, 0.
    {"all at 255", Spikes({{255, 1.0f}}), 2, 1, 1, 0, 0},
    // Nothing counted at all (the division is skipped, every bin 0).
    {"empty", Spikes({}), 2, 1, 1, 0, 0},
    // Two spikes: Otsu's score is the same for every t in 10..199 and the
    // first wins; Kapur's best is t = 1 (upper class entropy ln 2, never
    // beaten); TwoModal skips every t (one class has no spread); the only
    // fuzziness is at 10 and every window of three touches an uncomputed one.
    {"spikes at 10 and 200", Spikes({{10, 0.5f}, {200, 0.5f}}), 10, 1, 1, 0, 0},
    // Uniform on 1..4: Kapur's sums at t = 2 and t = 4 are both 4 x 0.3466
    // and the first stays.  The class means at TwoModal's kept level 2 lie 3
    // apart, which gives 1.  Fuzziness exists at 1, 2 and 3 only, so the one
    // window of three computed values is centred on 2.
    {"uniform on 1..4", Spikes({{1, 0.25f}, {2, 0.25f}, {3, 0.25f}, {4, 0.25f}}), 2, 2, 1, 2, 2},
};

TEST_P(LevelTest, EachMethodFindsItsLevel) {
    const LevelCase& c = GetParam();
    EXPECT_EQ(KOLV_OtsuLevel(c.hist.p), c.otsu);
    EXPECT_EQ(KOLV_KapurLevel(c.hist.p), c.kapur);
    EXPECT_EQ(KOLV_TwoModalLevel(c.hist.p), c.twoModal);
    EXPECT_EQ(KOLV_FuzzyLevel(c.hist.p, 0), c.shannon);
    EXPECT_EQ(KOLV_FuzzyLevel(c.hist.p, 1), c.yager);
    EXPECT_EQ(KOLV_FuzzyLevel(c.hist.p, -7), c.yager);  // any flag but 0 is Yager
}

INSTANTIATE_TEST_SUITE_P(Histograms, LevelTest, ::testing::ValuesIn(kLevelCases),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(TwoModal, CloseMeansGiveOne) {
    // Kept level 101: classes {100, 101} and {103, 104}, means 3 apart.
    EXPECT_EQ(
        KOLV_TwoModalLevel(Spikes({{100, 0.25f}, {101, 0.25f}, {103, 0.25f}, {104, 0.25f}}).p), 1);
}

TEST(TwoModal, RootFarOutsideTheLevelsIsClamped) {
    // Two modes of equal shape whose deviations differ by one unit in the last
    // place: the quadratic's leading coefficient is about 2e-8, its roots 105
    // and about -2.55e10, far beyond an int.  The far root saturates (and is
    // below 1), so the crossing point 105 is returned.
    const float q = 1.0f / 6.0f;
    const Histogram h =
        Spikes({{9, q}, {10, q}, {11, q}, {199, q}, {200, q}, {201, std::nextafter(q, 1.0f)}});
    EXPECT_EQ(KOLV_TwoModalLevel(h.p), 105);
}

TEST(Helpers, GaussianEntropyAndFuzziness) {
    EXPECT_EQ(calGaussian(3, 3, 1), 1.0);
    EXPECT_DOUBLE_EQ(calGaussian(5, 3, 1), std::exp(-2.0));
    EXPECT_EQ(calGaussian(10, 0, 1), 0.0);  // exponent 50 > 20
    EXPECT_GT(calGaussian(6, 0, 1), 0.0);   // exponent 18

    const Histogram h = Spikes({{1, 0.5f}, {2, 0.0f}});
    EXPECT_EQ(getEntropy(h.p, 2, 1.0), 0.0);  // empty bin
    EXPECT_EQ(getEntropy(h.p, 1, 0.0), 0.0);  // empty class
    EXPECT_EQ(getEntropy(h.p, 1, 1.0), double(-0.5f * std::log(0.5f)));

    EXPECT_EQ(Ux(10, 10, 10, 200), 1.0);
    EXPECT_DOUBLE_EQ(Ux(11, 10, 10, 200), 1.0 / (1.0 + 189.0 / 255.0));
    EXPECT_EQ(Shannon(1.0), 0.0);
    EXPECT_EQ(Shannon(0.0), 0.0);
    EXPECT_DOUBLE_EQ(Shannon(0.5), std::log(2.0));
    // Yager ignores the histogram; Shannon weights by it.
    EXPECT_EQ(fuzzy(h.p, 1, 3, 1, 1), Yager(1, 3, 1));
    const Histogram empty;
    EXPECT_EQ(fuzzy(empty.p, 1, 3, 1, 0), 0.0);
}

TEST(Threshold, CutsEveryPlaneAndKeepsTheCutOffAndNaNAtOne) {
    const KOLV_Image in = ToImage(Make(3, 1, 2, {1.0f, 2.5f, kNaN, 2.4999998f, 100, -kInf}));
    KOLV_Image out(in);
    KOLV_Threshold(in, 2.5f, out);
    EXPECT_EQ(image_test::FromImage(out).v, (std::vector<float>{0, 1, 1, 0, 1, 0}));
}

TEST(Rescale, PlaneZeroToLevelsOtherPlanesKept) {
    KOLV_Image image = ToImage(Make(2, 1, 2, {3.0f, 8.0f, 100.0f, -4.0f}));
    const KOLV_LevelRange r = KOLV_RescalePlane0(image);
    EXPECT_EQ(r.min, 3.0f);
    EXPECT_EQ(r.max, 8.0f);
    EXPECT_EQ(image_test::FromImage(image).v, (std::vector<float>{0, 255, 100, -4}));
    EXPECT_FLOAT_EQ(KOLV_LevelToValue(r, 2), 3.0 + 5.0 * 2 / 255);

    KOLV_Image constant = ToImage(Make(2, 1, 1, {7.5f, 7.5f}));
    const KOLV_LevelRange c = KOLV_RescalePlane0(constant);
    EXPECT_EQ(image_test::FromImage(constant).v, (std::vector<float>{255, 255}));
    EXPECT_EQ(KOLV_LevelToValue(c, 2), 7.5);

    // NaN is passed over when looking for the range and stays NaN.
    KOLV_Image withNaN = ToImage(Make(3, 1, 1, {kNaN, 1.0f, 2.0f}));
    const KOLV_LevelRange n = KOLV_RescalePlane0(withNaN);
    EXPECT_EQ(n.min, 1.0f);
    EXPECT_EQ(n.max, 2.0f);
    EXPECT_TRUE(std::isnan(withNaN.mData[0]));
}

TEST(ImageLevels, ImageFunctionsUseTheHistogramOfPlaneZero) {
    image_test::Pixels two = BimodalLevels();
    two.d = 2;
    two.v.insert(two.v.end(), two.v.size(), 3.0f);  // plane 1: ignored
    const KOLV_Image image = ToImage(two);
    EXPECT_EQ(KOLV_Otsu(image), 60);
    EXPECT_EQ(KOLV_Kapur(image), 157);
    EXPECT_EQ(KOLV_TwoModal(image), 84);
    EXPECT_EQ(KOLV_Fuzzy(image, 0), 59);
}

}  // namespace
