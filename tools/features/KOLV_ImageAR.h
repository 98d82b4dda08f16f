// An image association rule: at a reference pixel, when every antecedent item
// holds, every consequent item holds as well.  How often that happens in the
// tiles of an image gives the rule's support and confidence, whose mean and
// spread over many tiles characterise a texture class.
//
// Rule line (the text form of one rule):
//   * [dx dy value] ... : [dx dy value] ... . <support mean> <support sd>
//     <confidence mean> <confidence sd>
// with the statistics as "%7.5f", all on one line.  Either item list may be
// empty.  A rule-set file is a sequence of rule lines; text outside the rules
// is ignored.
#ifndef KOLV_IMAGE_AR_H
#define KOLV_IMAGE_AR_H

#include <cstdio>

#include "KOLV_AssociationItem.h"
#include "KOLV_Image.h"
#include "KOLV_Point.h"

class KOLV_ImageAR {
public:
    // Results of ReadItem.  At end of file it returns kNone.
    enum { kNone = 0, kItem = 1, kSeparator = 2, kTerminator = 3 };
    // Capacity of the item arrays of a new rule, and the least a full array
    // grows to; beyond it a full array doubles.
    static const int kGrowth = 10;
    // Start of the bounding box: the minima start here, the maxima at its
    // negative, so a rule without items keeps these values.
    static const int kBoxStart = 1000000;
    // Standard deviations of rules read from a file or copied are raised to
    // at least this, so that differences never divide by 0.
    static constexpr float kMinStdDev = 0.005f;

    // A rule without items, capacities 10, statistics 0.
    KOLV_ImageAR();
    // Reads one rule from a file positioned just after its asterisk.  A rule
    // without separator or terminator is reported and ends the program with
    // status 1.
    explicit KOLV_ImageAR(FILE* file);
    // A copy whose capacities equal its counts and whose standard deviations
    // are at least kMinStdDev.
    explicit KOLV_ImageAR(const KOLV_ImageAR* other);
    KOLV_ImageAR(const KOLV_ImageAR&) = delete;
    KOLV_ImageAR& operator=(const KOLV_ImageAR&) = delete;
    virtual ~KOLV_ImageAR();

    // A new rule (the caller owns it): a copy with every offset and the four
    // box values multiplied by k.  A negative k swaps the box minima and
    // maxima so the box stays ordered.  Products beyond int saturate.
    virtual KOLV_ImageAR* Scale(int k) const;
    // A new rule (the caller owns it): a copy with every offset rotated by
    // n x 45 degrees and rounded half away from zero, the box recomputed.
    // Offsets do not keep their length: n = 1 turns (2, 0) into (1, -1).
    virtual KOLV_ImageAR* Rotate(int n) const;
    // Sets the four statistics from the tiles centred at start + (i, j) x
    // tileSize, i < numTiles.x, j < numTiles.y.  A grid that does not fit the
    // image (only the box maxima are checked) is reported on stderr and the
    // statistics stay as they were.  Throws std::bad_alloc when the
    // statistics of the tiles cannot be held in memory.
    virtual void ComputeStatistics(const KOLV_Image& image, const KOLV_Point& start,
                                   const KOLV_Point& tileSize, const KOLV_Point& numTiles);
    // Support and confidence in the tile centre +- size / 2 (both ends
    // included, so an even size visits size + 1 positions per axis); the
    // support is always divided by size.x x size.y.  Both are 0 when the rule
    // never holds in the tile.
    virtual void ComputeTileStatistics(const KOLV_Image& image, const KOLV_Point& centre,
                                       const KOLV_Point& size, float& support,
                                       float& confidence) const;
    // Same item counts and equal items in the same order; statistics and box
    // are ignored.
    virtual bool Equals(const KOLV_ImageAR* other) const;
    // How far apart the two rules' statistics are, in units of the larger
    // spread (at least 0.01): the support difference, or the larger of it and
    // the confidence difference when both confidence means are above 0.
    virtual float GetDifference(const KOLV_ImageAR* other) const;
    // Writes the rule line.
    virtual void WriteRule(FILE* file) const;

    // Append one item, growing the array when full (doubling it), and widen
    // the box.
    void AddLeftItem(const AssociationItem& item);
    void AddRightItem(const AssociationItem& item);

    // Reads up to and including the next item, ':' or '.'.  Unreadable item
    // numbers (left 0) and ':' or '.' inside brackets are reported on stderr
    // without a line end and skipped; so is an end of file, which gives kNone.
    static int ReadItem(FILE* file, AssociationItem& item);

    // Whether all n items match at the point (an empty list always does).
    static bool Matches(const KOLV_Image& image, const KOLV_Point& point, int n,
                        const AssociationItem* items);
    // Adds 1 to every cell of counts (size.x x size.y, x fastest) inside the
    // box centre +- half, clipped to the array.
    static void IncrementCounts(int* counts, const KOLV_Point& centre, int half,
                                const KOLV_Point& size);
    // Moving-window match counts over plane 0 (one cell per pixel, x
    // fastest; both arrays are cleared first): for every reference pixel at
    // which all offsets fall inside the image and the antecedent matches,
    // antecedentCounts gets 1 over the box pixel +- half; where the
    // consequent matches too, ruleCounts gets 1 over the same box.  A rule
    // without items counts as a box of 0 on every side.
    void ComputeCounts(const KOLV_Image& image, int half, int* antecedentCounts,
                       int* ruleCounts) const;

    int mNumLeft, mNumRight;      // item counts
    int mAllocLeft, mAllocRight;  // capacities of the item arrays
    AssociationItem* mLeft;       // antecedent items, owned
    AssociationItem* mRight;      // consequent items, owned
    // Bounding box of the offsets of all items.
    int mMinX, mMaxX, mMinY, mMaxY;
    float mSupportMean, mSupportStdDev, mConfidenceMean, mConfidenceStdDev;

private:
    void ResetBox();
    void WidenBox(const AssociationItem& item);
    void RecomputeBox();
    void RaiseStdDevs();
    // Tile counts with positions in 64 bits, so no centre can overflow.
    void CountTile(const KOLV_Image& image, long long cx, long long cy, const KOLV_Point& size,
                   float& support, float& confidence) const;
};

// 0 when n < 1, else the sum of the values (in double) divided by n,
// rounded to float.
float Mean(const float* values, int n);
// 0 when n < 1, else the square root of the sum (in double) of the float
// (v - mean)^2 divided by n and rounded to float (the population standard
// deviation).
float StdDev(const float* values, int n, float mean);

#endif
