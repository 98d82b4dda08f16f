// The rule-set file of the image association rules, the point file of the
// rule miner and the rule-matrix file.  A rule set read whole has its
// statistics computed on a small image, its rules scaled, rotated, looked up
// and written back; a point list read whole is mined on a small image, as the
// miner does, up to rules of two items.
#include <cstdlib>
#include <memory>
#include <new>

#include "KOLV_Image.h"
#include "KOLV_ImageARMatrix.h"
#include "KOLV_ImageARSet.h"
#include "KOLV_RuleMining.h"
#include "KOLV_RuleTileFeatures.h"
#include "kolv_fuzz.h"

namespace {

// An image of three grey levels in stripes and blocks.
KOLV_Image SmallImage() {
    KOLV_Image image(KOLV_Point(12, 10, 1));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) image.mData[y * 12 + x] = float((x / 3 + y / 2) % 3);
    return image;
}

// Larger point lists have exercised the reader already; mining them would
// only cost time.
const int kMaxMinedPoints = 40;
const int kMaxMatrixRules = 200;
const int kMaxMatrixClasses = 30;

}  // namespace

int KOLV_FuzzRuleSetFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    // A malformed rule ends the program: a refusal, and the set is gone.
    KOLV_ImageARSet* raw = nullptr;
    if (!KOLV_FuzzCall([&] { raw = new KOLV_ImageARSet(path); })) return 0;
    std::unique_ptr<KOLV_ImageARSet> set(raw);
    if (!set->Opened()) std::abort();
    static const KOLV_Image image = SmallImage();
    KOLV_FuzzCall([&] {
        set->ComputeStatistics(image, KOLV_Point(3, 3, 0), KOLV_Point(4, 4, 1),
                               KOLV_Point(2, 2, 1));
        const int n = set->Count();
        for (int i = 0; i < n && i < 50; ++i) {
            const KOLV_ImageAR* rule = set->mRules[size_t(i)];
            KOLV_ImageAR* found = nullptr;
            if (!set->FindRule(rule, found) || !found->Equals(rule)) std::abort();
            float support = -1.0f, confidence = -1.0f;
            set->MatchRule(rule, support, confidence);
            for (int k : {-3, 2}) {
                std::unique_ptr<KOLV_ImageAR> scaled(rule->Scale(k));
                set->AddRule(scaled.get());
            }
            std::unique_ptr<KOLV_ImageAR> rotated(rule->Rotate(3));
            set->AddRule(rotated.get());
            rule->GetDifference(rotated.get());
        }
        set->WriteRules("/dev/null");
    });
    return 0;
}

int KOLV_FuzzPointFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    std::unique_ptr<KOLV_CandidateList> candidates;
    if (!KOLV_FuzzCall([&] { candidates.reset(new KOLV_CandidateList(path, 3)); }) ||
        !candidates->Read())
        return 0;
    if (candidates->mPoints.size() != size_t(candidates->mNumPoints)) std::abort();
    if (candidates->mNumPoints > kMaxMinedPoints) return 0;
    static const KOLV_Image image = SmallImage();
    KOLV_FuzzCall([&] {
        KOLV_ImageItemsetList first(*candidates, image, 0.05f, 0.5f);
        KOLV_ImageItemsetList second(&first);
        FILE* sink = std::fopen("/dev/null", "w");
        if (!sink) std::abort();
        second.GenerateRules(&first, sink);
        std::fclose(sink);
    });
    return 0;
}

// The rule-matrix file, read as KOLV_RuleFeatures reads it: a matrix read
// whole gives the features of every pixel of a small image, classifies a few
// tiles, runs each selection method and is written back.
int KOLV_FuzzRuleMatrixFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    // A rule cut short ends the program: a refusal, and the matrix is gone.
    KOLV_RuleFeatures* raw = nullptr;
    if (!KOLV_FuzzCall([&] { raw = new KOLV_RuleFeatures(path, 3); })) return 0;
    std::unique_ptr<KOLV_RuleFeatures> features(raw);
    KOLV_ImageARMatrix& matrix = *features->mMatrix;
    if (matrix.Status() != KOLV_ImageARMatrix::kRead) {
        if (matrix.mNumRules != 0) std::abort();
        return 0;
    }
    if (matrix.mNumRules < 0 || size_t(matrix.mNumRules) > matrix.mRules.size() ||
        matrix.mNumClasses < 1 || features->mNumFeatures != matrix.mNumFeatures ||
        matrix.mFeatures.size() != size_t(matrix.mNumFeatures))
        std::abort();
    const size_t cells = size_t(matrix.mNumRules) * size_t(matrix.mNumClasses);
    if (matrix.mSupportMean.size() < cells || matrix.mConfidenceStdDev.size() < cells)
        std::abort();
    for (int r = 0; r < matrix.mNumRules; ++r)
        if (!matrix.mRules[size_t(r)]) std::abort();
    // Large matrices have exercised the reader already; the selections grow
    // with rules x classes x classes.
    if (matrix.mNumRules > kMaxMatrixRules || matrix.mNumClasses > kMaxMatrixClasses) return 0;
    static const KOLV_Image image = SmallImage();
    KOLV_FuzzCall([&] {
        try {
            features->ComputeAll(image, [&](const float* values) {
                KOLV_FuzzTouch(values, size_t(features->mNumFeatures));
            });
        } catch (const std::bad_alloc&) {
        }
        for (int x : {0, 5, 11}) matrix.Classify(image, KOLV_Point(x, 4, 0), KOLV_Point(3, 3, 1));
        matrix.WriteRules("/dev/null", true);
        matrix.Select1(0.01f, 0.1f, 2);
        matrix.Select2(0.01f, 0.1f, 2);
        matrix.Select3(0.01f, 0.0f, 2);
        matrix.Select4(0.01f, 0.1f, 2);
        matrix.WriteRules("/dev/null", false);
    });
    return 0;
}
