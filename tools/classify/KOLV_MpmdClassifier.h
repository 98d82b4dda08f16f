// Multiple-prototype minimum-distance classifier: every class has one or
// more prototype vectors and a pattern belongs to the class of its nearest
// prototype (squared Euclidean distance, summed in single precision).
#ifndef KOLV_MPMD_CLASSIFIER_H
#define KOLV_MPMD_CLASSIFIER_H

#include <vector>

#include "KOLV_Matrix.h"
#include "KOLV_PatternSet.h"

class KOLV_MpmdClassifier {
public:
    KOLV_MpmdClassifier();

    // Starts with one prototype per class and adds prototypes (at most
    // maxPrototypes in all, which must be at least the class count) to the
    // class classified worst, refining all prototypes after each addition.
    // Patterns without a valid class take no part.  Progress on stdout.
    void Train(const KOLV_PatternSet& set, int maxPrototypes);
    // The tables of the classes and their first prototypes (zeros); the
    // prototype tables grow as Train adds prototypes.
    void AllocateArrays();
    int InitializeAssign(const KOLV_PatternSet& set);
    // Nearest prototype of every pattern; the number of changed assignments.
    int AssignVectors(const KOLV_PatternSet& set);
    int SelectPrototype(const KOLV_PatternSet& set);
    int ComputeMeans(const KOLV_PatternSet& set);
    // Distance of the current pattern (the work vector) to prototype j.
    float DistanceTo(int j) const;
    // Class of the nearest prototype into every pattern; the number of
    // patterns.
    int Classify(KOLV_PatternSet& set);
    bool WriteFile(const char* path) const;
    bool ReadFile(const char* path);

    int mNumClasses;
    int mNumFeatures;
    int mMaxPrototypes;  // the budget; the tables hold mNumPrototypes
    int mNumPrototypes;
    int mNumSamples;
    std::vector<KOLV_Matrix> mPrototypes;
    std::vector<int> mClassSamples;
    std::vector<int> mPrototypeSamples;
    std::vector<int> mClassCorrect;
    std::vector<int> mPrototypeClass;
    std::vector<int> mAssignment;
    std::vector<float> mOwnDistance;
    KOLV_Matrix mPattern;  // the current pattern's features

private:
    void LoadPattern(const KOLV_PatternSet& set, int i);
    // The nearest prototype of the current pattern (the first of equal
    // distances, the first prototype when no distance is a number) and the
    // smallest distance to a prototype of class c (infinity for none).
    int Nearest(int c, float* own) const;
    // Class of pattern i, -1 when it has no valid class.
    std::vector<int> mClass;
};

#endif
