// Gaussian Bayes classifier: one multivariate normal distribution per class
// (mean vector and full covariance matrix), with each covariance's
// determinant and inverse and the Mahalanobis distances between the class
// means.  A pattern goes to the class of the largest decision value
//   -ln(det_i) - (x - m_i)' inv_i (x - m_i).
//
// Classifier file (text):
//   Bayes Classifier <A> <C>
//   Mahalanobis Distances
//   C rows of C values, " %f" each
//   per class i:  Class <i> Det <det, %g>
//                 Mean, then A lines of " %e"
//                 Covariance, then A rows of A " %e" values
//                 Inverse Covariance, then A rows likewise
// followed, in files of the train program, by the training set's ARFF
// header lines (not read back here).
#ifndef KOLV_BAYESCLASSIFIER_H
#define KOLV_BAYESCLASSIFIER_H

#include <vector>

#include "KOLV_Matrix.h"
#include "KOLV_PatternSet.h"

class KOLV_BayesClassifier {
public:
    int mNumClasses;   // C, the trained set's class count
    int mNumFeatures;  // A
    int mNumSamples;   // patterns of the set last trained on or classified
    std::vector<KOLV_Matrix> mMeans;        // C of A x 1
    std::vector<KOLV_Matrix> mCovariances;  // C of A x A
    std::vector<KOLV_Matrix> mInverses;     // C of A x A
    std::vector<float> mDeterminants;       // |det| per class
    std::vector<float> mDistances;          // C x C, row-major
    std::vector<int> mClassCounts;          // patterns per class
    // Work space, so that no pattern allocates: the pattern, a difference,
    // its transpose, a product and a 1 x 1 result.
    KOLV_Matrix mPattern, mDiff, mDiffT, mProduct, mScalar;

    KOLV_BayesClassifier();

    // Bytes of the tables for C classes of A features: a huge class value
    // makes C, and these tables, larger than any machine.
    static double TableBytes(int numClasses, int numFeatures);

    // Fits the model.  Patterns without a valid class (KOLV_ClassIndex) are
    // left out; the sample count printed is the set's pattern count.  A
    // positive cutoff lifts every covariance element of smaller magnitude to
    // +-cutoff; diagonal keeps only the variances.
    void Train(const KOLV_PatternSet& set, bool diagonal, float cutoff);
    void AllocateArrays();
    // Class counts and means.  Every class with samples has its mean
    // divided by its count; the first class without samples is reported
    // (no line end) and keeps a zero mean.
    void ComputeMean(const KOLV_PatternSet& set);
    // Population covariances; a variance of exactly 0 becomes 1.
    void ComputeCovariance(const KOLV_PatternSet& set);
    // D[i][j] = D[j][i] = (m_i - m_j)' inv_i (m_i - m_j) for i < j, with the
    // lower class's inverse; D[i][i] = 0.
    void ComputeMahalanobis();
    // The decision value of class i for the pattern in mPattern.
    float ComputeDecisionFn(int i);
    // Sets every pattern's class to the class of the largest decision value
    // (the first maximum); classes whose value is not a number (classes
    // without samples) are passed over, and class 0 stands when no value is
    // a number.
    void Classify(KOLV_PatternSet& set);

    bool WriteFile(const char* path) const;
    // Reads a classifier file; a file that does not open or whose records
    // are not as written prints a message and gives false, leaving the
    // object as it was.
    bool ReadFile(const char* path);
};

#endif
