// The rule-set file of the image association rules and the point file of
// the rule miner.  A rule set read whole has its statistics computed on a
// small image, its rules scaled, rotated, looked up and written back; a
// point list read whole is mined on a small image, as the miner does, up to
// rules of two items.
#include <cstdlib>
#include <memory>

#include "KOLV_Image.h"
#include "KOLV_ImageARSet.h"
#include "KOLV_RuleMining.h"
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
