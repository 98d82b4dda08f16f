// Editing of pattern sets for training and testing: stratified folds for
// cross-validation, discretisation of features, removal of attributes and
// relabelling from another set.  Each function reports its refusals itself
// and returns false.
#ifndef KOLV_PATTERNEDIT_H
#define KOLV_PATTERNEDIT_H

#include <string>
#include <vector>

#include "KOLV_PatternSet.h"

// A pattern set of one class, shuffled before it is dealt into folds.
class KOLV_KFPatternSet : public KOLV_PatternSet {
public:
    int mNumPatterns = 0;  // the pattern count Shuffle works over

    explicit KOLV_KFPatternSet(const KOLV_PatternSet& header) : KOLV_PatternSet(header, 0) {}

    // Each pass exchanges every row j with a partner row drawn with rand():
    // the partner of the previous row while it lies beyond j, else a new
    // draw of rand() % n until one does; the last row's partner is row 0.
    void Shuffle(int passes);

    // "<template>_<i>.arff", i zero-padded to the number of digits of k.
    static std::string GetFileName(const std::string& templ, int i, int k);
};

// Stratified split into k folds written as GetFileName(templ, i, k): the
// patterns of each class, shuffled, dealt in blocks, the remainders to the
// first folds.  Refuses k below 1, fold files that are one file (through a
// link, or existing as one), a negative class value (naming the pattern by
// its place in the input, from 0) and a class with
// fewer than k patterns (nothing is written then).  Patterns whose class
// value is NaN or infinite belong to no class: they are left out of every
// fold, with "Warning: %d patterns of <path> have no valid class and are
// left out" on stderr.  The set's rows are moved into the folds.
bool KOLV_KFSplit(KOLV_PatternSet& set, int k, const char* templ, bool binary, const char* path);

// Reads every fold of the template but leftOut and writes their patterns,
// in fold order, to output.
bool KOLV_KFMerge(const char* templ, int k, int leftOut, const char* className,
                  const char* output, bool binary);

// Equal-count bins: each numeric feature into `levels` bins by the sorted
// values at (b+1)*q - 1, q = n / levels.  Prints each feature's bin counts.
// A numeric class becomes nominal with the categories 0 to its largest value
// that is a number within the int range; a class value that is not (NaN,
// negative, infinite, beyond int) is written as "?".  So does the next one.
bool KOLV_Discretize(KOLV_PatternSet& set, int levels);

// Fixed-width bins of `width` from the feature's smallest value truncated
// to an integer.  Prints each feature's bin counts.
bool KOLV_DiscretizeEqualSize(KOLV_PatternSet& set, float width);

// NaN after every number: the order in which values are binned.
int compareFloat(const void* a, const void* b);

// Removes each feature whose mask character is '1' (character p stands for
// feature p).  Refuses a mask shorter than the number of features.
bool KOLV_RemoveAttributesMask(KOLV_PatternSet& set, const char* mask);

// Removes the attributes of these names, in list order, printing each name;
// stops with false at the first unknown name or at the class attribute.
// Each listed name removes the first attribute of that name still present,
// so a name listed twice removes two attributes of that name, and fails as
// unknown when the set has only one.
bool KOLV_RemoveAttributes(KOLV_PatternSet& set, const std::vector<std::string>& names);

// Keeps the features of these names and the class attribute, removes every
// other feature.  Unknown names are ignored.
bool KOLV_SelectAttributes(KOLV_PatternSet& set, const std::vector<std::string>& names);

// Sets every pattern's class value to the label set's class value of the same
// index, truncated (0 when the label set has no class attribute).  Refuses
// sets of different pattern counts.  A nominal class attribute that has no
// category for some label is made numeric, so every label keeps its number;
// a label missing in a nominal label set ("?") is no number and stays
// missing, and so is a label that is not a finite number within the int
// range (NaN, infinite, beyond int): its pattern's class is missing.
bool KOLV_LabelPatterns(KOLV_PatternSet& set, const KOLV_PatternSet& labels);

#endif
