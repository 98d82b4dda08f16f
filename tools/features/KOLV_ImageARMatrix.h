// The rule matrix: the rule sets of several texture classes joined into one
// table, one row per distinct rule and one column per class, each cell the
// rule's support and confidence statistics in that class.  Four selection
// methods pick the rules that separate the classes; the selected rules and
// their cells are kept in the rule-matrix file:
//
//   <selected rules> <classes> <min support> <min confidence>   ("%d %d %7.5f %7.5f")
//   then per selected rule: its rule line, and one line per class
//   "<support mean> <support sd> <confidence mean> <confidence sd>" ("%7.5f").
//
// A cell of a class that does not have the rule holds -1 in all four.
#ifndef KOLV_IMAGE_AR_MATRIX_H
#define KOLV_IMAGE_AR_MATRIX_H

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_ImageAR.h"
#include "KOLV_Point.h"

class KOLV_ImageARMatrix {
public:
    // Bits of a rule's flag.
    enum { kSupport = 1, kConfidence = 2 };
    // The rule arrays grow by this many rows when full.
    static const int kGrowth = 100;
    // What the statistics that the selection did not use are written as
    // when the writer marks them.
    static constexpr float kMarked = 100.0f;

    // How reading a rule-matrix file ended.
    enum ReadStatus { kRead, kNotOpened, kInvalid };

    // Builds the matrix from one rule-set file per class (class = position in
    // the list).  Every rule starts selected (flag 1).
    explicit KOLV_ImageARMatrix(const std::vector<std::string>& paths);
    // Reads a rule-matrix file.  A file that cannot be opened is reported as
    // the rule library reports it; a header or a number that cannot be
    // trusted is reported as "Error: Invalid rule-matrix file %s: <reason>".
    // Either leaves the matrix empty with Status() telling which.  A file
    // cut short before a rule ends the program through the rule reader.
    explicit KOLV_ImageARMatrix(const char* path);
    // 3 rows per rule of other: the rule, then Rotate(1) and Rotate(2) of it,
    // or with `scaled` Scale(2) and Scale(3); all three take its cells.
    KOLV_ImageARMatrix(const KOLV_ImageARMatrix& other, bool scaled);
    KOLV_ImageARMatrix(const KOLV_ImageARMatrix&) = delete;
    KOLV_ImageARMatrix& operator=(const KOLV_ImageARMatrix&) = delete;
    virtual ~KOLV_ImageARMatrix();

    // The selection methods: each stores its arguments, clears every flag
    // and then flags the rules it selects.  Only Select1 uses k.
    // The best k rules of every ordered class pair.
    virtual void Select1(float minSupport, float minConfidence, int k);
    // The rule with the largest smallest difference of every class.
    virtual void Select2(float minSupport, float minConfidence, int k);
    // Greedy cover of the class pairs with a falling threshold.
    virtual void Select3(float minSupport, float minConfidence, int k);
    // Greedy passes on the worst and the mean pair separation.
    virtual void Select4(float minSupport, float minConfidence, int k);
    // Each rule's tile support (and, when the minimum confidence is above 0,
    // tile confidence) in rule order into mFeatures.
    virtual void ComputeFeatures(const KOLV_Image& image, const KOLV_Point& centre,
                                 const KOLV_Point& size);
    // The first class whose statistics are nearest to the tile's.
    virtual int Classify(const KOLV_Image& image, const KOLV_Point& centre,
                         const KOLV_Point& size);
    // Writes the rule-matrix file with the flagged rules.  With `mark`, a
    // standard deviation the rule was not selected for is written as 100.
    // False when the file could not be created ("Could not open output file
    // %s.\n", nothing written) or a write or the close failed.
    virtual bool WriteRules(const char* path, bool mark) const;

    // Building steps: a rule of class c is stored in the cells of an equal
    // rule, or else appended as a new row.
    void AddRule(const KOLV_ImageAR* rule, int c);
    void UpdateStatistics(const KOLV_ImageAR* rule, int r, int c);
    void CheckAllocation();

    // Separation of class a from class b by rule r; type becomes 1 (support)
    // or 2 (confidence), and is left alone when the result is 0 because the
    // rule is not frequent in class a.
    float Difference(int r, int a, int b, int& type) const;

    // Index of the first rule equal to the given one, else -1.
    int FindRule(const KOLV_ImageAR* rule) const;
    // Reads up to and including the next '*'; false at end of file.
    static bool MoreRules(FILE* file);
    // The selection of method 2 for class c.
    void SelectRule(int c);
    // Mark, or count, the unmarked ordered pairs a != b of the classes x
    // classes table with Difference(r, a, b) >= threshold.
    int SetSatisfied(int r, std::vector<unsigned char>& satisfied, float threshold) const;
    int CountSatisfied(int r, const std::vector<unsigned char>& satisfied, float threshold) const;
    // Method 4's evaluation of rule r against the best table: each pair's
    // value is the larger of the table's and the rule's difference, capped;
    // worst is the smallest and mean the mean of these.  UpdatePerformance
    // also raises the table to the rule's uncapped differences.
    void UpdatePerformance(int r, std::vector<float>& best, float cap, float& worst,
                           float& mean) const;
    void EstimatePerformance(int r, const std::vector<float>& best, float cap, float& worst,
                             float& mean) const;

    ReadStatus Status() const { return mStatus; }
    // Whether every rule-set file of the building constructor could be opened.
    bool AllOpened() const { return mAllOpened; }
    size_t Cell(int r, int c) const { return size_t(r) * size_t(mNumClasses) + size_t(c); }

    int mNumRules, mAllocRules, mNumClasses;
    std::vector<KOLV_ImageAR*> mRules;  // owned, mAllocRules entries
    std::vector<float> mSupportMean, mSupportStdDev, mConfidenceMean, mConfidenceStdDev;
    std::vector<unsigned char> mFlags;
    int mNumSelected;
    std::vector<float> mBestDifference;
    std::vector<int> mBestRule, mBestType;
    float mMinSupport, mMinConfidence;
    int mRulesPerPair;
    int mNumFeatures;
    std::vector<float> mFeatures;

private:
    void Start(float minSupport, float minConfidence, int k);
    void Select(int r, int flag);
    void Invalid(const char* path, const std::string& reason);
    void Evaluate(int r, std::vector<float>* raise, const std::vector<float>& best, float cap,
                  float& worst, float& mean) const;

    ReadStatus mStatus;
    bool mAllOpened;
    bool mIndexing;  // the building constructor keeps mIndex
    // Row of the first rule of each item sequence, kept while building.
    std::unordered_map<std::string, int> mIndex;
};

#endif
