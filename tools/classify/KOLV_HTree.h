// Hoeffding decision tree (VFDT) over pattern sets whose features are nominal.
//
// The tree grows sample by sample: each leaf keeps, per feature still free on
// its path, a table of value-by-class counts, and after every counted sample a
// leaf is split on the feature of best information gain as soon as the gain's
// lead over the second-best feature exceeds the Hoeffding bound.  Attribute
// values and classes are category indices, stored in the pattern set as
// floats and truncated toward zero.
//
// The tree lives across runs only through its tree file (text):
//   Tree <A> <C>
//   (Node <name> <attribute> <children>)     internal node, children follow
//   (Leaf <class>)                           leaf, then A entries:
//     (NULL)                                 feature without statistics, or
//     (AttrInfo <V> <C> <samples>)           a statistics record with
//       (ValueCounts v0 .. v(V-1))
//       (ClassCounts c0 .. c(C-1))
//       (Counts  V*C counts, value-major)
// each line indented by two blanks per depth.  Whitespace is free between the
// items on input.
#ifndef KOLV_HTREE_H
#define KOLV_HTREE_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_Matrix.h"
#include "KOLV_PatternSet.h"

// Statistics of one feature at one leaf.
class KOLV_AttributeInfo {
public:
    int mNumValues;   // V, the feature's category count
    int mNumClasses;  // C
    int mNumSamples;
    std::vector<int> mValueCounts;  // [V]
    std::vector<int> mClassCounts;  // [C]
    std::vector<int> mCounts;       // [V][C], value-major: mCounts[v * C + c]

    // All zeros and empty; the reader sizes it from the file.
    KOLV_AttributeInfo();
    // Zero counts for V values and C classes (negative sizes count as 0).
    KOLV_AttributeInfo(int numValues, int numClasses);

    // Counts one sample; nothing happens unless 0 <= value < V and
    // 0 <= cls < C (nor once mNumSamples has reached the int range).
    void AddSample(int value, int cls);

    // Entropy in bits of a count vector of n entries; entries of 0 are left
    // out, and a vector without positive counts has entropy 0.
    static float Information(const int* counts, int n);
    // Class entropy within each value, weighted by the value's share of the
    // samples.
    float Entropy() const;
    // H(class) - Entropy().
    float InformationGain() const;
    // Sets pure when the largest class count equals mNumSamples (an empty
    // record is pure); cls is left as it is.
    void MajorityClass(int& cls, bool& pure) const;
    // The class with the largest count for value v, the first of equal
    // maxima; 0 when v has no samples or lies outside 0 .. V-1.
    int BestClass(int value) const;

    void WriteFile(FILE* stream, int depth) const;
    // Reads a statistics record from just after its "(AttrInfo" word.  Every
    // number must be a whole non-negative int, C must equal numClasses, and
    // the counts must agree with each other as the counting makes them
    // (value and class sums equal the sample count).  On failure returns
    // false with the reason in *error (when given).
    bool ReadFile(FILE* stream, int numClasses, std::string* error = nullptr);
};

// Writes n indentation units of two blanks.
void WriteSpaces(FILE* stream, int n);

// One node of the tree; the root stands for the whole tree.
class KOLV_HTree {
public:
    std::string mName;                                   // attribute an internal node splits on
    int mAttribute;                                      // its index among the features
    int mNumChildren;                                    // its category count
    std::vector<std::unique_ptr<KOLV_HTree>> mChildren;  // empty in a leaf
    int mClass;                                          // class predicted by a leaf
    int mNumClasses;                                     // C, the same in every node
    int mNumAttributes;                                  // A, the same in every node
    // Per feature the leaf's statistics, null for a feature already used on
    // the path; empty in an internal node.
    std::vector<std::unique_ptr<KOLV_AttributeInfo>> mAttributeInfo;

    // Deepest tree the reader accepts: keeps the recursion of reading,
    // writing and freeing within the stack.  A grown tree is at most A deep.
    static constexpr int kMaxDepth = 1000;

    KOLV_HTree();
    // A leaf of class cls with A and C of parent and fresh zero statistics
    // for every feature that has statistics in parent, except `excluded`.
    KOLV_HTree(int cls, int excluded, const KOLV_HTree* parent);
    KOLV_HTree(const KOLV_HTree&) = delete;
    KOLV_HTree& operator=(const KOLV_HTree&) = delete;

    bool IsLeaf() const { return mChildren.empty(); }

    // Makes this node a leaf of class 0 over the set: A features, C classes,
    // zero statistics for every feature (V = its category count, 0 for a
    // numeric attribute).
    void InitTree(const KOLV_PatternSet& set);
    // Bytes of the count tables InitTree gives one leaf over the set: C
    // class counts and V x C counts per feature.  One stray huge class value
    // makes C, and these tables, larger than any machine.
    static double LeafTableBytes(const KOLV_PatternSet& set);
    // C of a tree trained on the set: one more than its largest class value,
    // 1 without a class attribute.  A class value that is not a finite
    // number is never counted (its pattern is skipped in training), so an
    // "inf" in the data cannot make 2^31 classes.
    static int NumClasses(const KOLV_PatternSet& set);
    // InitTree when the node has neither children nor statistics, then
    // AddSample for every pattern in order.
    void Train(const KOLV_PatternSet& set, float delta);
    // Routes pattern `row` to its leaf, counts it there and runs the split
    // test.  A pattern that cannot be routed (its value at a split is "?",
    // NaN, or beyond the split's categories) is skipped.
    void AddSample(const KOLV_PatternSet& set, int row, float delta);
    // The split test of a leaf; splits it and returns 1 when it passes.
    int CheckSplit(const KOLV_PatternSet& set, float delta);
    // Turns the leaf into an internal node on feature k, printing the split
    // on the standard output.  Returns this node.
    KOLV_HTree* SplitNode(const KOLV_PatternSet& set, int k);
    // The Hoeffding bound for C classes after n samples with confidence
    // 1 - delta: sqrt(R^2 ln(1/delta) / 2n), R = log2 C, in double, rounded
    // to float.
    static float Epsilon(int numClasses, int n, float delta);

    // Class of the leaf the feature vector (n x 1) reaches; 0 when the
    // vector cannot be routed.
    int ClassifyPattern(const KOLV_Matrix& x) const;
    // Sets every pattern's class to its ClassifyPattern.
    bool Classify(KOLV_PatternSet& set) const;

    // Checks, before continuing a read tree on `set`, that the set has the
    // tree's feature count and, at every split and statistics record, the
    // tree's category count.  Prints a message naming both files and returns
    // false when it does not.
    bool CheckPatternSet(const KOLV_PatternSet& set, const char* treePath,
                         const char* setPath) const;

    // Writes the tree file; a failed open, write or close prints a message
    // and gives false.
    bool WriteFile(const char* path) const;
    // Writes this node and its subtree at the given depth.
    bool WriteFile(FILE* stream, int depth) const;
    // Reads the tree file; a file that does not open or does not hold a
    // valid tree prints a message and gives false.
    bool ReadFile(const char* path);
    // Reads this node and its subtree (starting at its first word) for A
    // features and C classes; false with the reason in *error on a bad node.
    bool ReadFile(FILE* stream, int numAttributes, int numClasses, std::string* error = nullptr);

private:
    bool ReadNode(FILE* stream, int numAttributes, int numClasses, int depth, std::string& error);
};

#endif
