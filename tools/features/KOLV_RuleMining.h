// Mining image association rules: an Apriori search whose items are
// (offset, value) pairs relative to a reference pixel that runs over the
// whole image.  The candidate offsets come from a point file and every offset
// is combined with every value level; frequent itemsets of two or more items
// give rules with one consequent item, written as rule lines.
//
// Candidate point file (text, any white space between numbers):
//   <n>
//   <dx> <dy>     (n times)
// The offsets must be distinct and each within -1048576 .. 1048576.
#ifndef KOLV_RULE_MINING_H
#define KOLV_RULE_MINING_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_AssociationItem.h"
#include "KOLV_Image.h"

// The candidate items: point i / levels with value i mod levels, so the
// values 0 .. levels - 1 of point 0 come first, then those of point 1, ...
class KOLV_CandidateList {
public:
    // Largest |dx| and |dy| of a candidate offset (2^20).  The value grid of
    // an itemset spans the offsets' range but holds only its set cells, so
    // its memory does not grow with the offsets; its cell keys ((row x width
    // + column) << 8 in 64 bits) stay exact for grids of up to about 2^27
    // cells a side.
    static const int kMaxOffset = 1 << 20;

    // Reads the point file (ReadPoints); a list whose file could not be read
    // is empty and says so through Read().
    KOLV_CandidateList(const char* path, int levels);

    // Reads the point file.  A file that cannot be opened (null included) is
    // reported as "Could not open point file %s\n", one with a missing or
    // negative count, fewer pairs than its count, a repeated offset or an
    // offset beyond kMaxOffset as "Error: Invalid point file %s: <reason>\n";
    // both leave the list empty and give false.
    bool ReadPoints(const char* path);
    // Candidate i (0 <= i < NumCandidates()).
    void GetCandidate(int64_t i, AssociationItem& item) const;
    // Points times levels; 0 for levels below 1.
    int64_t NumCandidates() const;
    bool Read() const { return mRead; }

    int mNumPoints;
    int mNumLevels;
    std::vector<AssociationItem> mPoints;  // only dx and dy are used

private:
    bool mRead;
};

// A set of items with the reference pixels at which all of them match.
// Matching pixel indices (x + y * width) of every itemset lie in one shared
// pixel store, ascending and contiguous per itemset, so a join is a merge of
// two lists and never scans the image again.
class KOLV_ImageItemset {
public:
    // A single-item set: support 0 of 1 pixel until FindMatches.
    KOLV_ImageItemset(int dx, int dy, int value);
    // The join of a and b: a's items and b's last item, whose `count`
    // matching pixels were just appended to the store.
    KOLV_ImageItemset(const KOLV_ImageItemset* a, const KOLV_ImageItemset* b, int64_t count);
    KOLV_ImageItemset(const KOLV_ImageItemset&) = delete;
    KOLV_ImageItemset& operator=(const KOLV_ImageItemset&) = delete;
    // The last itemset destroyed frees the store.
    ~KOLV_ImageItemset();

    // Scans the image row by row and appends every reference pixel at which
    // all items match to the store.
    void FindMatches(const KOLV_Image& image);
    // Whether all items but the last of both sets are equal (always for
    // single-item sets).
    bool JoinsWith(const KOLV_ImageItemset* other) const;
    // The joined set when the sets join and their common pixels reach
    // minSupport of the image, else null (the store is left as it was).
    KOLV_ImageItemset* Join(const KOLV_ImageItemset* other, float minSupport) const;
    // Same value grid: translations with grids of the same shape are
    // isomorphic; value 0 and an empty cell are not told apart.
    bool IsIsomorphicTo(const KOLV_ImageItemset* other) const;
    // Whether subset's items all occur among this set's, in order; rest gets
    // the indices of this set's other items.
    bool IsSubset(const KOLV_ImageItemset* subset, std::vector<int>& rest) const;
    // Writes the rule subset -> rest of this set when subset is one and the
    // rule's confidence reaches minConfidence; the number of rules written.
    int GenerateRules(const KOLV_ImageItemset* subset, FILE* file, float minConfidence) const;
    // Writes the rule line subset -> the items at `rest`, with this set's
    // support and the confidence against subset.
    void WriteRule(const KOLV_ImageItemset* subset, const std::vector<int>& rest, FILE* file) const;
    // Whether all items match at the point.
    bool Matches(const KOLV_Image& image, const KOLV_Point& point) const;
    static bool ItemsNotEqual(const AssociationItem& a, const AssociationItem& b);
    // Appends one pixel index to the store.
    static void AddToSet(uint32_t pixel);
    // Debugging: "[%2d %2d %d] " per item, then "- support = %d / %d\n".
    void Print(FILE* file) const;

    // The item sequence as bytes, and the same without item `skip`.
    std::string ItemKey(int skip = -1) const;
    // The value grid as bytes: equal keys for exactly the isomorphic sets.
    std::string GridKey() const;

    // Makes room for `extra` more entries at the end of the store (growing
    // it geometrically); throws std::bad_alloc when it cannot.
    static void ReservePixels(int64_t extra);

    // The shared pixel store.
    static uint32_t* mPixels;
    static int64_t mLastPixel;    // entries in use
    static int64_t mAllocPixels;  // capacity
    static int64_t mNumItemsets;  // live itemsets

    int mNumItems;
    int64_t mSupport;                     // matching reference pixels
    int mNumPixels;                       // reference pixels of the image
    int64_t mFirstPixel;                  // where the matching pixels start in the store
    std::vector<AssociationItem> mItems;  // in increasing candidate order
    // The value grid over the items' offsets, mGridWidth x mGridHeight, held
    // as its non-zero cells: (row * width + column) << 8 | byte, ascending.
    int64_t mGridWidth, mGridHeight;
    std::vector<uint64_t> mGrid;

private:
    friend class KOLV_ImageItemsetList;
    // Join with this set's pixels given as a bitmap (bit p of word p / 64
    // set for each of its pixels p): the same result, for the many joins
    // that share this set as their left side.
    KOLV_ImageItemset* JoinMarked(const KOLV_ImageItemset* other, float minSupport,
                                  const std::vector<uint64_t>& marks) const;
    // The joined set when `count` common pixels, just written past the end
    // of the store, reach the minimum; else null.
    KOLV_ImageItemset* Accept(const KOLV_ImageItemset* other, int64_t count,
                              float minSupport) const;
    void BuildGrid();
};

// The itemsets of one cardinality.
class KOLV_ImageItemsetList {
public:
    // Cardinality 1 from a point file: one set per candidate, each with its
    // matching pixels, kept whatever its support.  A point file that cannot
    // be read gives an empty list.
    KOLV_ImageItemsetList(const char* candidatePath, const KOLV_Image& image, int levels,
                          float minSupport, float minConfidence);
    KOLV_ImageItemsetList(const KOLV_CandidateList& candidates, const KOLV_Image& image,
                          float minSupport, float minConfidence);
    // The next cardinality, joined from previous (every pair i < j whose
    // leading items agree and whose support reaches the minimum).  Sets of
    // previous below the minimum support take no part in the pairing.
    explicit KOLV_ImageItemsetList(const KOLV_ImageItemsetList* previous);
    KOLV_ImageItemsetList(const KOLV_ImageItemsetList&) = delete;
    KOLV_ImageItemsetList& operator=(const KOLV_ImageItemsetList&) = delete;

    // Writes the rules of this list's itemsets against previous, the list
    // this one was joined from: nothing for a set isomorphic to an earlier
    // one; otherwise up to cardinality rules (one when the minimum confidence
    // is negative), antecedents in previous's order.  Ends with the
    // "Generated" line on stdout.
    void GenerateRules(const KOLV_ImageItemsetList* previous, FILE* file);
    void AddItemset(KOLV_ImageItemset* itemset);
    // Debugging: every itemset's Print.
    void Print(FILE* file) const;
    int Count() const { return int(mItemsets.size()); }
    // Throws std::bad_alloc when the sets of cardinality 1 would not fit in
    // memory (one per candidate).
    static void CheckCandidates(const KOLV_CandidateList& candidates);
    const KOLV_ImageItemset* Get(int i) const { return mItemsets[i].get(); }

    int mNumLevels;
    bool mSkipIsomorphs;
    float mMinSupport;
    float mMinConfidence;
    int mCardinality;
    std::vector<std::unique_ptr<KOLV_ImageItemset>> mItemsets;  // in creation order

private:
    void Build(const KOLV_CandidateList& candidates, const KOLV_Image& image);
};

// Mines the image and writes the rules of cardinalities minCardinality ..
// maxCardinality to outputPath.  The point file is read first, so a run that
// fails on it creates no output.  False (after a message) when the point file
// cannot be read or the output cannot be created or written.  Throws
// std::bad_alloc when the itemsets do not fit in memory, after removing the
// partial output.
bool KOLV_FindAssociations(const KOLV_Image& image, const char* outputPath, int minCardinality,
                           int maxCardinality, int levels, const char* candidatePath,
                           float minSupport, float minConfidence);

#endif
