// Min-max normaliser: rescales every feature of a pattern set to 0 .. 1 with
// per-feature minima and maxima learnt from a training set, and back.  The
// class attribute is never changed; nominal features are mapped like the
// others.
//
// Normalizer file (text):
//   <F>
//   F minima, " %g" each
//   F maxima, " %g" each
// followed, in files of the train program, by the training set's ARFF
// header lines (the apply program reads them as its input's header source).
#ifndef KOLV_MINMAXNORMALIZER_H
#define KOLV_MINMAXNORMALIZER_H

#include <vector>

#include "KOLV_Matrix.h"
#include "KOLV_PatternSet.h"

class KOLV_MinMaxNormalizer {
public:
    int mNumFeatures;         // F
    std::vector<float> mMin;  // [F]
    std::vector<float> mMax;  // [F]
    KOLV_Matrix mPattern;     // F x 1 work vector

    KOLV_MinMaxNormalizer();

    // F = the set's feature count, then ComputeMinMax.  False for a set
    // without patterns.
    bool Train(const KOLV_PatternSet& set);
    // Per feature the smallest and largest number over the patterns; values
    // that are not numbers are passed over, and a feature without any
    // number gets 0 and 0.  A set without patterns is reported (no line
    // end), leaves every minimum and maximum 0 and gives false.
    bool ComputeMinMax(const KOLV_PatternSet& set);
    // (x - min) * scale, scale = 1 / (max - min) in float, 0 where max - min
    // is exactly 0.
    void Normalize(KOLV_PatternSet& set);
    // x * (max - min) + min.
    void Reverse(KOLV_PatternSet& set);
    void AllocateArrays();

    bool WriteFile(const char* path) const;
    // Reads a normalizer file; a file that does not open or is not as
    // written prints a message and gives false, leaving the object as it
    // was.
    bool ReadFile(const char* path);
};

#endif
