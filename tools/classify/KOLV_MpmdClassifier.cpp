/*
 * Trains and applies a minimum-distance classifier with several prototypes per class. Training
 * gives each class one prototype, its first pattern, and assigns every pattern to its nearest
 * prototype by squared distance. It then repeatedly picks the class with the smallest share of
 * patterns whose nearest prototype is of their own class, adds that class's pattern farthest from
 * its own prototypes, and refines by alternating means and reassignment until nothing moves.
 * LoadPattern fills the work vector mPattern, which DistanceTo and Nearest read; mClass,
 * mAssignment and mOwnDistance exist only during Train. Classify gives each pattern the class of
 * its nearest prototype.
 */
#include "KOLV_MpmdClassifier.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "KOLV_ClassValues.h"
#include "KOLV_Pages.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// Refinement after an added prototype settles in a few passes; a run that
// keeps changing assignments is cut off here.
constexpr int kMaxRefinementPasses = 1000;

// Starting value of Nearest's minima, so any finite distance replaces it.
const float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

KOLV_MpmdClassifier::KOLV_MpmdClassifier()
    : mNumClasses(0),
      mNumFeatures(0),
      mMaxPrototypes(0),
      mNumPrototypes(0),
      mNumSamples(0),
      mPattern(0, 1) {}

// Decided: the prototype tables are not made for the whole budget up front
// but grow by one prototype at each addition.  A budget far beyond what a
// run adds (a refined prototype can be picked again, so no count of the
// patterns bounds the additions) then costs no memory, and every budget
// trains exactly as the training loop says.
void KOLV_MpmdClassifier::AllocateArrays() {
    // Sized for one prototype per class; SelectPrototype additions grow the prototype tables by
    // push_back, while the per-class tables keep C entries.
    mPrototypes.assign(size_t(mNumClasses), KOLV_Matrix(mNumFeatures, 1));
    mClassSamples.assign(size_t(mNumClasses), 0);
    mClassCorrect.assign(size_t(mNumClasses), 0);
    mPrototypeSamples.assign(size_t(mNumClasses), 0);
    mPrototypeClass.assign(size_t(mNumClasses), 0);
    mPattern = KOLV_Matrix(mNumFeatures, 1);
}

// Copies the first F values of row i and needs the row to hold at least that many.
void KOLV_MpmdClassifier::LoadPattern(const KOLV_PatternSet& set, int i) {
    // The class attribute is last (or absent), so the features lead the row.
    const float* row = set.mPatterns[size_t(i)].get();
    for (int k = 0; k < mNumFeatures; ++k) mPattern.mData[k] = row[k];
}

// Squared Euclidean distance without the square root, which comparisons do not need. Example: x =
// (1, 2), p = (4, 6) gives 9 + 16 = 25.
float KOLV_MpmdClassifier::DistanceTo(int j) const {
    const float* x = mPattern.mData;
    const float* p = mPrototypes[size_t(j)].mData;
    float sum = 0.0f;
    for (int k = 0; k < mNumFeatures; ++k) {
        const float d = x[k] - p[k];
        sum += d * d;
    }
    return sum;
}

// Returns the first prototype of smallest distance (strict <), or 0 when there are no prototypes.
// In *own it gives the smallest distance to a prototype of class c; c = -1 matches none and leaves
// infinity.
int KOLV_MpmdClassifier::Nearest(int c, float* own) const {
    int nearest = 0;
    float best = kInfinity, ownBest = kInfinity;
    for (int j = 0; j < mNumPrototypes; ++j) {
        const float d = DistanceTo(j);
        if (d < best) {
            best = d;
            nearest = j;
        }
        if (mPrototypeClass[size_t(j)] == c && d < ownBest) ownBest = d;
    }
    if (own) *own = ownBest;
    return nearest;
}

void KOLV_MpmdClassifier::Train(const KOLV_PatternSet& set, int maxPrototypes) {
    mNumFeatures = set.mPatternSize;
    mNumSamples = set.NumPatterns();
    mNumClasses = KOLV_CountClasses(set, nullptr, KOLV_ClassRule::Truncated);
    // The budget is at least one prototype per class. Example: maxPrototypes 3 with 5 classes
    // gives 5, so no prototype is added.
    mMaxPrototypes = maxPrototypes < mNumClasses ? mNumClasses : maxPrototypes;
    AllocateArrays();
    mClass.resize(size_t(mNumSamples));
    // A negative class index marks a pattern that every later pass skips.
    for (int i = 0; i < mNumSamples; ++i) mClass[size_t(i)] = KOLV_ClassIndex(set, i, KOLV_ClassRule::Truncated);
    mAssignment.assign(size_t(mNumSamples), -1);
    mOwnDistance.assign(size_t(mNumSamples), 0.0f);

    InitializeAssign(set);
    AssignVectors(set);
    // At most mMaxPrototypes - C additions; the loop stops early when SelectPrototype finds no
    // class or pattern to add.
    for (int attempt = 0; attempt < mMaxPrototypes - mNumClasses; ++attempt) {
        const int k = SelectPrototype(set);
        if (k < 0) break;
        // Tables beyond the physical memory are refused before they grow:
        // the system would grant them and then end the program.
        if (!KOLV_FitsInMemory(double(mNumPrototypes + 1) * (double(mNumFeatures) * 4.0 + 64.0)))
            throw std::bad_alloc();
        LoadPattern(set, k);
        // The chosen pattern becomes the new prototype, and it takes the pattern's class.
        mPrototypes.push_back(mPattern);
        mPrototypeClass.push_back(mClass[size_t(k)]);
        mPrototypeSamples.push_back(0);
        ++mNumPrototypes;
        std::printf("KOLV_MpmdClassifier::Train - Added prototype %d\n", k);
        // Refinement alternates ComputeMeans and AssignVectors until a pass changes no assignment,
        // or for at most kMaxRefinementPasses passes.
        int changes = AssignVectors(set);
        for (int pass = 0; changes > 0; ++pass) {
            if (pass == kMaxRefinementPasses) {
                KOLV_FlushStandardOutput();
                std::fprintf(stderr, "Warning: prototype refinement stopped after %d passes\n",
                             kMaxRefinementPasses);
                break;
            }
            ComputeMeans(set);
            changes = AssignVectors(set);
        }
    }
    mAssignment.clear();
    mOwnDistance.clear();
    mClass.clear();
}

// Each pattern starts assigned to prototype c, which has class c. Prototype c is the first pattern
// of class c; a class without patterns keeps the vector AllocateArrays gave it. Returns C.
int KOLV_MpmdClassifier::InitializeAssign(const KOLV_PatternSet& set) {
    std::fill(mClassSamples.begin(), mClassSamples.end(), 0);
    for (int i = 0; i < mNumClasses; ++i) mPrototypeClass[size_t(i)] = i;
    for (int i = 0; i < mNumSamples; ++i) {
        const int c = mClass[size_t(i)];
        mAssignment[size_t(i)] = c;
        if (c < 0) continue;
        // The post-increment tests the count before counting, so only the first pattern of each
        // class is loaded.
        if (mClassSamples[size_t(c)]++ == 0) {
            LoadPattern(set, i);
            mPrototypes[size_t(c)] = mPattern;
        }
    }
    mNumPrototypes = mNumClasses;
    return mNumPrototypes;
}

// A pattern counts as correct when its nearest prototype has its class, even if that is not the
// prototype it was assigned to. The stored own-class distance is what SelectPrototype ranks by.
// Returns how many assignments changed.
int KOLV_MpmdClassifier::AssignVectors(const KOLV_PatternSet& set) {
    std::printf("KOLV_MpmdClassifier::AssignVectors ()\n");
    std::fill(mClassCorrect.begin(), mClassCorrect.end(), 0);
    int changes = 0;
    for (int i = 0; i < mNumSamples; ++i) {
        const int c = mClass[size_t(i)];
        if (c < 0) continue;
        LoadPattern(set, i);
        float own;
        const int nearest = Nearest(c, &own);
        if (nearest != mAssignment[size_t(i)]) {
            mAssignment[size_t(i)] = nearest;
            ++changes;
        }
        if (mPrototypeClass[size_t(nearest)] == c) ++mClassCorrect[size_t(c)];
        mOwnDistance[size_t(i)] = own;
    }
    return changes;
}

// Starting from ratio 1 means only classes with some misassigned pattern qualify, and the first of
// equal lowest ratios wins. Example: 80 of 100 correct (0.8) beats 45 of 50 (0.9). It then takes
// that class's pattern farthest from its nearest own-class prototype; since the comparison is
// strict from 0, all distances of 0 give -1.
int KOLV_MpmdClassifier::SelectPrototype(const KOLV_PatternSet&) {
    int worst = -1;
    float worstRatio = 1.0f;
    for (int i = 0; i < mNumClasses; ++i) {
        // A class without samples gives 0 / 0, which is never chosen.
        const float ratio = float(mClassCorrect[size_t(i)]) / float(mClassSamples[size_t(i)]);
        std::printf("KOLV_MpmdClassifier::SelectPrototype - Class %d = %f\n", i, double(ratio));
        if (ratio < worstRatio) {
            worstRatio = ratio;
            worst = i;
        }
    }
    if (worst < 0) return -1;
    std::printf("KOLV_MpmdClassifier::SelectPrototype - selected class %d (%f)\n", worst,
                double(worstRatio));
    int index = -1;
    float farthest = 0.0f;
    for (int i = 0; i < mNumSamples; ++i) {
        if (mClass[size_t(i)] != worst) continue;
        if (mOwnDistance[size_t(i)] > farthest) {
            farthest = mOwnDistance[size_t(i)];
            index = i;
        }
    }
    std::printf("KOLV_MpmdClassifier::SelectPrototype - Index %d, Dist %f\n", index,
                double(farthest));
    return index;
}

// Only patterns assigned to a prototype of their own class move it, so misassigned patterns do not
// pull any prototype. Example: (1, 2) and (3, 4) give the mean (2, 3). A prototype with no such
// pattern is set to all zeros.
int KOLV_MpmdClassifier::ComputeMeans(const KOLV_PatternSet& set) {
    std::printf("KOLV_MpmdClassifier::ComputeMeans - %d samples\n", mNumSamples);
    const size_t a = size_t(mNumFeatures);
    // Decided: the sums over the patterns are kept in double and each mean
    // is rounded to float once.  Float sums of a whole scene lose whole
    // units, which moves the prototypes and then empties them.
    std::vector<double> sums(size_t(mNumPrototypes) * a, 0.0);
    for (int j = 0; j < mNumPrototypes; ++j) mPrototypeSamples[size_t(j)] = 0;
    for (int i = 0; i < mNumSamples; ++i) {
        const int c = mClass[size_t(i)], j = mAssignment[size_t(i)];
        if (c < 0 || j < 0 || mPrototypeClass[size_t(j)] != c) continue;
        const float* row = set.mPatterns[size_t(i)].get();
        double* sum = &sums[size_t(j) * a];
        for (size_t k = 0; k < a; ++k) sum[k] += row[k];
        ++mPrototypeSamples[size_t(j)];
    }
    for (int j = 0; j < mNumPrototypes; ++j) {
        const int count = mPrototypeSamples[size_t(j)];
        float* p = mPrototypes[size_t(j)].mData;
        if (count == 0) {
            std::printf("KOLV_MpmdClassifier - prototype %d has no samples.\n", j);
            for (size_t k = 0; k < a; ++k) p[k] = 0.0f;
            continue;
        }
        std::printf("KOLV_MpmdClassifier - Prototype %d Class %d Samples %d\n", j,
                    mPrototypeClass[size_t(j)], count);
        const double* sum = &sums[size_t(j) * a];
        for (size_t k = 0; k < a; ++k) p[k] = float(sum[k] / double(count));
    }
    return mNumPrototypes;
}

// A set with fewer features than the model is left unchanged and gives 0; otherwise the result is
// the set's pattern count. With no prototypes the classes are not touched.
int KOLV_MpmdClassifier::Classify(KOLV_PatternSet& set) {
    if (set.mPatternSize < mNumFeatures) return 0;
    if (mPattern.mRows != mNumFeatures) mPattern = KOLV_Matrix(mNumFeatures, 1);
    for (int i = 0; i < set.NumPatterns(); ++i) {
        LoadPattern(set, i);
        const int nearest = Nearest(-1, nullptr);
        if (mNumPrototypes > 0) set.SetClass(i, mPrototypeClass[size_t(nearest)]);
    }
    return set.NumPatterns();
}

bool KOLV_MpmdClassifier::WriteFile(const char* path) const {
    FILE* stream = std::fopen(path, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    // A name line, then F C P, then one line per prototype: index, class and F values with six
    // decimals each.
    std::fprintf(stream, "MpmdClassifier\n%d %d %d\n", mNumFeatures, mNumClasses, mNumPrototypes);
    for (int j = 0; j < mNumPrototypes; ++j) {
        std::fprintf(stream, "%d %d", j, mPrototypeClass[size_t(j)]);
        const float* p = mPrototypes[size_t(j)].mData;
        for (int k = 0; k < mNumFeatures; ++k) std::fprintf(stream, " %f", double(p[k]));
        std::fputc('\n', stream);
    }
    return KOLV_FinishWriting(stream, path);
}

namespace {

// Reads one whitespace-separated word of up to 511 characters, which strtod must consume whole.
bool ReadNumber(FILE* stream, double& value) {
    char word[512];
    if (std::fscanf(stream, "%511s", word) != 1) return false;
    char* end = nullptr;
    value = std::strtod(word, &end);
    return *end == '\0';
}

// Accepts only whole numbers from low to INT_MAX: "3.0" gives 3, while "2.5" and "1e10" fail. The
// negated range test also fails NaN, because its comparisons are false.
bool ReadCount(FILE* stream, int& value, int low) {
    double v;
    // The range first: converting a number beyond long (or not a number)
    // to check that it is whole is undefined.
    if (!ReadNumber(stream, v) || !(v >= low && v <= 2147483647.0) || v != double(long(v)))
        return false;
    value = int(v);
    return true;
}

}  // namespace

bool KOLV_MpmdClassifier::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    const char* error = nullptr;
    int ch;
    // The first line, the name, is skipped without being checked.
    while ((ch = std::getc(stream)) != EOF && ch != '\n') {
    }
    int features = 0, classes = 0, prototypes = 0;
    if (!ReadCount(stream, features, 0) || !ReadCount(stream, classes, 1) ||
        !ReadCount(stream, prototypes, 0))
        error = "bad size line";
    // Training gives every class a prototype of its own.
    else if (classes > prototypes)
        error = "fewer prototypes than classes";
    std::vector<KOLV_Matrix> vectors;
    std::vector<int> classOf;
    for (int j = 0; !error && j < prototypes; ++j) {
        int index = 0, c = 0;
        if (!ReadCount(stream, index, 0) || index != j) {
            error = "bad prototype index";
            break;
        }
        // A prototype's class must lie below the declared class count, so Classify writes only
        // classes 0 .. C-1.
        if (!ReadCount(stream, c, 0) || c >= classes) {
            error = "bad prototype class";
            break;
        }
        // Values are read before their vector is made, so a size larger
        // than the file ends at its end.
        std::vector<float> values;
        for (int k = 0; k < features; ++k) {
            double v;
            if (!ReadNumber(stream, v)) {
                error = "missing prototype value";
                break;
            }
            values.push_back(float(v));
        }
        if (error) break;
        KOLV_Matrix p(features, 1);
        std::copy(values.begin(), values.end(), p.mData);
        vectors.push_back(std::move(p));
        classOf.push_back(c);
    }
    std::fclose(stream);
    if (error) {
        std::fprintf(stderr, "Error: Invalid MPMD classifier file %s: %s\n", path, error);
        return false;
    }
    // The model is replaced only once the whole file is valid. The training-only counts start at
    // zero, and the work vector is resized to the new F.
    mNumFeatures = features;
    mNumClasses = classes;
    mNumPrototypes = mMaxPrototypes = prototypes;
    mNumSamples = 0;
    mPrototypes = std::move(vectors);
    mPrototypeClass = std::move(classOf);
    mPrototypeSamples.assign(size_t(prototypes), 0);
    mClassSamples.assign(size_t(classes), 0);
    mClassCorrect.assign(size_t(classes), 0);
    mPattern = KOLV_Matrix(features, 1);
    return true;
}
