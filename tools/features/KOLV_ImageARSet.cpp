/*
 * Reads a rule-set file into a list of owned rules and answers equality lookups through a hash
 * index from each rule's item-sequence key to its first position. The index is built lazily: each
 * lookup first indexes the rules appended since the last one, tracked by mIndexed. Because of
 * this, rules pushed onto mRules directly are still found. AddRule, MatchRule and Union all go
 * through FindRule, so the first of several equal rules always wins.
 */
#include "KOLV_ImageARSet.h"

#include <memory>

#include "KOLV_Tool.h"

KOLV_ImageARSet::KOLV_ImageARSet(const char* path) : mOpened(false), mIndexed(0) {
    FILE* file = std::fopen(path, "r");
    if (file) {
        try {
            while (MoreRules(file)) {
                // The unique_ptr owns the new rule until push_back has succeeded, so a push_back
                // that throws does not leak it.
                std::unique_ptr<KOLV_ImageAR> rule(new KOLV_ImageAR(file));
                mRules.push_back(rule.get());
                rule.release();
            }
        } catch (...) {
            std::fclose(file);
            for (KOLV_ImageAR* rule : mRules) delete rule;
            throw;
        }
        // A read error ends the reading as the end of the file would (opening
        // a directory succeeds, reading it does not): it is a file that could
        // not be read, not a short rule set.
        mOpened = !std::ferror(file);
        if (mOpened) std::printf("KOLV_ImageARSet::KOLV_ImageARSet - read %d rules\n", Count());
        std::fclose(file);
    }
    // This also covers a failed fopen, where mRules is still empty and the loop deletes nothing.
    if (!mOpened) {
        for (KOLV_ImageAR* rule : mRules) delete rule;
        mRules.clear();
        std::fprintf(stderr, "Could not open rule file %s.\n", path);
    }
}

KOLV_ImageARSet::~KOLV_ImageARSet() {
    for (KOLV_ImageAR* rule : mRules) delete rule;
}

bool KOLV_ImageARSet::MoreRules(FILE* file) {
    int c;
    while ((c = std::fgetc(file)) != EOF)
        if (c == '*') return true;
    return false;
}

void KOLV_ImageARSet::ComputeStatistics(const KOLV_Image& image, const KOLV_Point& start,
                                        const KOLV_Point& tileSize, const KOLV_Point& numTiles) {
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (i % 1000 == 0) std::printf("Rule %d of %d\n", i, n);
        mRules[i]->ComputeStatistics(image, start, tileSize, numTiles);
    }
}

std::string KOLV_ImageARSet::Key(const KOLV_ImageAR* rule) {
    // The counts first, so that the split between the two lists is part of
    // the key, then the raw items.
    std::string key;
    // The reserve is exact; for example, 2 left and 1 right item give 2*sizeof(int) +
    // 3*sizeof(AssociationItem) bytes.
    key.reserve(2 * sizeof(int) + sizeof(AssociationItem) * (rule->mNumLeft + rule->mNumRight));
    key.append(reinterpret_cast<const char*>(&rule->mNumLeft), sizeof(int));
    key.append(reinterpret_cast<const char*>(&rule->mNumRight), sizeof(int));
    if (rule->mNumLeft > 0)
        key.append(reinterpret_cast<const char*>(rule->mLeft),
                   sizeof(AssociationItem) * rule->mNumLeft);
    if (rule->mNumRight > 0)
        key.append(reinterpret_cast<const char*>(rule->mRight),
                   sizeof(AssociationItem) * rule->mNumRight);
    return key;
}

// The method is const but fills the mutable index, resuming at mIndexed so that each rule is keyed
// only once.
void KOLV_ImageARSet::IndexNewRules() const {
    // emplace keeps the first position of a key: the first equal rule wins.
    for (; mIndexed < mRules.size(); ++mIndexed) mIndex.emplace(Key(mRules[mIndexed]), mIndexed);
}

bool KOLV_ImageARSet::FindRule(const KOLV_ImageAR* rule, KOLV_ImageAR*& found) const {
    IndexNewRules();
    auto it = mIndex.find(Key(rule));
    found = it == mIndex.end() ? nullptr : mRules[it->second];
    return found != nullptr;
}

bool KOLV_ImageARSet::AddRule(const KOLV_ImageAR* rule) {
    KOLV_ImageAR* found;
    // FindRule has indexed every earlier rule; the copy appended here is keyed on the next lookup.
    if (FindRule(rule, found)) return false;
    std::unique_ptr<KOLV_ImageAR> copy(new KOLV_ImageAR(rule));
    mRules.push_back(copy.get());
    copy.release();
    return true;
}

void KOLV_ImageARSet::Union(const KOLV_ImageARSet& other) {
    // A snapshot of the count: a set united with itself adds nothing anyway.
    const int n = other.Count();
    int added = 0;
    for (int i = 0; i < n; ++i)
        if (AddRule(other.mRules[i])) ++added;
    std::printf("KOLV_ImageARSet::Union - added %d of %d rules.\n", added, n);
}

bool KOLV_ImageARSet::MatchRule(const KOLV_ImageAR* rule, float& support, float& confidence) const {
    KOLV_ImageAR* found;
    if (!FindRule(rule, found)) return false;
    support = found->mSupportMean;
    confidence = found->mConfidenceMean;
    return true;
}

bool KOLV_ImageARSet::Overlap(float mean1, float sd1, float mean2, float sd2, float k) {
    const float low1 = mean1 - k * sd1, high1 = mean1 + k * sd1;
    const float low2 = mean2 - k * sd2, high2 = mean2 + k * sd2;
    auto inside = [](float v, float low, float high) { return v >= low && v <= high; };
    return inside(low2, low1, high1) || inside(high2, low1, high1) || inside(low1, low2, high2) ||
           inside(high1, low2, high2);
}

bool KOLV_ImageARSet::WriteRules(const char* path) const {
    FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "Could not open output file %s.\n", path);
        return false;
    }
    for (const KOLV_ImageAR* rule : mRules) rule->WriteRule(file);
    return KOLV_FinishWriting(file, path);
}
