// Clustering of the tropical ocean pixels of a global model grid: one pattern
// per ocean pixel of rows 20..340 with one feature per parameter image,
// normalised to zero mean and unit variance, grouped by K-means; the centres
// go to a cluster file in the input units and the clusters to a label image.
#ifndef KOLV_TROPICAL_CLUSTERS_H
#define KOLV_TROPICAL_CLUSTERS_H

#include <memory>

#include "KOLV_Image.h"
#include "KOLV_Matrix.h"
#include "KOLV_PatternSet.h"

// Zero-mean, unit-variance scaling of the features of a pattern set.
class KOLV_Normalizer {
public:
    int mNumSamples = 0;
    int mNumFeatures = 0;
    // n x 1 each, null until allocated.
    std::unique_ptr<KOLV_Matrix> mMean;
    std::unique_ptr<KOLV_Matrix> mVariance;
    std::unique_ptr<KOLV_Matrix> mPattern;  // work vectors
    std::unique_ptr<KOLV_Matrix> mDelta;

    KOLV_Normalizer() = default;
    KOLV_Normalizer(const KOLV_Normalizer&) = delete;
    KOLV_Normalizer& operator=(const KOLV_Normalizer&) = delete;

    // Takes the set's feature count, allocates and computes the means and
    // variances; false (ComputeMean's message) for a set without patterns.
    bool Train(const KOLV_PatternSet& set);
    // Frees and re-creates the four n x 1 matrices (zeros).
    void AllocateArrays();
    // Mean of every feature, summed in pattern order in double and rounded
    // once to float.
    // Prints "KOLV_Normalizer - PatternSet has %d samples" and "COUNT %d\n"
    // on the standard output; false with "Error: KOLV_Normalizer - pattern set
    // has no samples." (no line end) on the standard error stream for an
    // empty set.
    bool ComputeMean(const KOLV_PatternSet& set);
    // Population variance of every feature; a variance of exactly 0 becomes
    // 0.01 so that a constant feature scales to 0.
    void ComputeVariance(const KOLV_PatternSet& set);
    // x -> (x - mean) / sqrt(variance), and back.
    void Normalize(KOLV_PatternSet& set);
    void Reverse(KOLV_PatternSet& set);
    // The normaliser file: the feature count "%d\n", then a line of the means
    // and a line of the variances, each value as " %g".  False with a message
    // on the standard error stream when the file cannot be opened, written
    // or read, or holds fewer values than its count; the normaliser is then
    // unchanged.
    bool WriteFile(const char* path) const;
    bool ReadFile(const char* path);
};

// K-means on the features of `patterns` with the centres of `centres`: the
// first k = min(centres, patterns) centres start as the patterns c * step
// (step = patterns / k), the others keep their values; every centre takes part
// in the assignment.  Each pattern's class becomes the index of its nearest
// centre (squared distance in single precision, the first nearest wins), each
// centre the mean of its members with their count as its class (a centre
// without members the zero vector).  A pattern that enters with the class of
// its nearest centre is no change.  Prints the start and every iteration on
// the standard output; stops after an iteration without a change, or after
// `maxIterations` with "Warning: K-means stopped after %d iterations.\n" on the
// standard error stream.  Returns the number of iterations run.
int KOLV_KMeans(KOLV_PatternSet& patterns, KOLV_PatternSet& centres, int maxIterations = 10000);

enum class KOLV_TropicalResult {
    Done,               // label image ready, cluster file written
    ClusterFileFailed,  // label image ready, the cluster file could not be written
    NothingToCluster,   // no ocean pixel or no cluster: the output is not to be written
};

// The whole clustering: plane 0 of `output` (a copy of the flag image) becomes
// the label image (0 outside rows 20..340, 1 over land, 2 for a negative
// flag, cluster + 2 for ocean pixels, whose flag is 0) and the k centres go to
// `clusterFile` as ARFF text.  Each parameter image gives one feature, read in
// plane 10 when it has more than 10 planes, else in plane 0; they must share
// the flag's width and height.  Throws std::bad_alloc, before making any
// centre, when the tables of k centres do not fit the machine's memory.
KOLV_TropicalResult KOLV_DaoTropical(const KOLV_Image& flag, const KOLV_Image* parameters,
                                     int numParameters, KOLV_Image& output, int k,
                                     const char* clusterFile);

// The program's run from its files: reads the flag image and the parameter
// images named in `parameterList`, checks their sizes, clusters and writes the
// label image.  Returns the exit status.
int KOLV_RunDaoTropical(const char* flagFile, const char* parameterList, const char* output,
                        int k, const char* clusterFile);

#endif
