// A list of image association rules, read from and written to rule-set files.
// The rule library reports file problems on stderr without "Error: " and goes
// on; only a malformed rule ends the program.
#ifndef KOLV_IMAGE_AR_SET_H
#define KOLV_IMAGE_AR_SET_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "KOLV_ImageAR.h"

class KOLV_ImageARSet {
public:
    // Reads a rule-set file: a rule at every '*', anything else skipped, then
    // "KOLV_ImageARSet::KOLV_ImageARSet - read %d rules\n" on stdout.  A file
    // that cannot be opened or read (a directory, a read error) is reported
    // and leaves the set empty.
    explicit KOLV_ImageARSet(const char* path);
    KOLV_ImageARSet(const KOLV_ImageARSet&) = delete;
    KOLV_ImageARSet& operator=(const KOLV_ImageARSet&) = delete;
    virtual ~KOLV_ImageARSet();

    // Each rule's ComputeStatistics, with "Rule %d of %d\n" on stdout before
    // every 1000th.
    virtual void ComputeStatistics(const KOLV_Image& image, const KOLV_Point& start,
                                   const KOLV_Point& tileSize, const KOLV_Point& numTiles);
    // AddRule for every rule of other in its order, then
    // "KOLV_ImageARSet::Union - added %d of %d rules.\n" on stdout.
    virtual void Union(const KOLV_ImageARSet& other);
    // The first rule r with rule->Equals(r): found = r and true, else
    // found = null and false.
    virtual bool FindRule(const KOLV_ImageAR* rule, KOLV_ImageAR*& found) const;
    // Writes every rule line in list order.  False when the file could not be
    // created (reported as "Could not open output file %s.\n", nothing
    // written) or a write or the close failed.
    virtual bool WriteRules(const char* path) const;

    // Appends a copy of the rule unless an equal rule is present; true when
    // it was added.
    bool AddRule(const KOLV_ImageAR* rule);
    // The support and confidence means of the first equal rule; false when
    // there is none (then support and confidence are left as they were).
    bool MatchRule(const KOLV_ImageAR* rule, float& support, float& confidence) const;
    // Whether the closed intervals mean1 +- k sd1 and mean2 +- k sd2 overlap.
    static bool Overlap(float mean1, float sd1, float mean2, float sd2, float k);
    // Reads up to and including the next '*'; false at end of file.
    static bool MoreRules(FILE* file);

    // Whether the file given to the constructor could be opened and read.
    bool Opened() const { return mOpened; }
    int Count() const { return int(mRules.size()); }
    // A hash key of a rule's item sequence: equal keys for equal rules.
    static std::string Key(const KOLV_ImageAR* rule);

    // Owned rules in the order read or added.  Rules are only ever appended
    // (FindRule indexes those appended directly as well).
    std::vector<KOLV_ImageAR*> mRules;

private:
    void IndexNewRules() const;

    bool mOpened;
    // Position of the first rule of each item sequence, over mRules[0 ..
    // mIndexed - 1].
    mutable std::unordered_map<std::string, size_t> mIndex;
    mutable size_t mIndexed;
};

#endif
