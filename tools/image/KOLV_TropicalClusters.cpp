/*
 * Clusters the ocean pixels of a band of grid rows. KOLV_RunDaoTropical reads and checks the
 * images, then KOLV_DaoTropical writes land and ocean codes into the label plane, builds one
 * pattern per zero-flag pixel, scales the features with KOLV_Normalizer and runs KOLV_KMeans. The
 * normaliser must be trained (Train, or ReadFile) before Normalize or Reverse, because both read
 * its mean and variance matrices. KOLV_KMeans works on its own copies and only at the end writes
 * labels into the pattern classes and centres into the centre set. The label image is then filled
 * from those classes in the same row-major scan that built the patterns.
 */
#include "KOLV_TropicalClusters.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "KOLV_Getopt.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Pages.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// The band of latitudes that is clustered.
const int kFirstRow = 20;
// Row 340 is the last clustered row. A shorter grid is cut at its own last row, but the runner
// refuses fewer than 341 rows, so the band is always whole there.
const int kLastRow = 340;
// Parameter images with the model levels as planes are read at this level.
const int kLevelPlane = 10;

// The columns of a set's features in feature order (every column but the
// class).
std::vector<int> FeatureColumns(const KOLV_PatternSet& set) {
    // Feature j is the j-th non-class column. For example, mDataSize 4 and mClassId 3 give the
    // columns 0, 1 and 2.
    std::vector<int> columns;
    for (int j = 0; j < set.mDataSize; ++j)
        if (j != set.mClassId) columns.push_back(j);
    return columns;
}

void PrintCentre(const float* centre, int n) {
    for (int j = 0; j < n; ++j) std::printf(" %f", centre[j]);
}

}  // namespace

// ---------------------------------------------------------------------------
// KOLV_Normalizer

bool KOLV_Normalizer::Train(const KOLV_PatternSet& set) {
    // Normalize and Reverse read mMean and mVariance, which exist only once AllocateArrays has run
    // here or in ReadFile.
    mNumFeatures = set.mPatternSize;
    AllocateArrays();
    if (!ComputeMean(set)) return false;
    ComputeVariance(set);
    return true;
}

void KOLV_Normalizer::AllocateArrays() {
    // A negative count is clamped to 0, so the matrices are empty rather than sized negatively.
    const int n = mNumFeatures > 0 ? mNumFeatures : 0;
    mMean.reset(new KOLV_Matrix(n, 1));
    mVariance.reset(new KOLV_Matrix(n, 1));
    mPattern.reset(new KOLV_Matrix(n, 1));
    mDelta.reset(new KOLV_Matrix(n, 1));
}

bool KOLV_Normalizer::ComputeMean(const KOLV_PatternSet& set) {
    mNumSamples = set.NumPatterns();
    if (mNumSamples == 0) {
        std::fprintf(stderr, "Error: KOLV_Normalizer - pattern set has no samples.");
        return false;
    }
    std::printf("KOLV_Normalizer - PatternSet has %d samples", mNumSamples);
    std::printf("COUNT %d\n", mNumSamples);
    // Reallocating here lets ComputeMean run alone after mNumFeatures changes. It also zeroes the
    // variance and the work vectors.
    if (!mMean || mMean->mRows != mNumFeatures) AllocateArrays();
    const std::vector<int> columns = FeatureColumns(set);
    const int n = mNumFeatures;
    // Decided: the sums over the patterns are kept in double and each mean
    // is rounded to float once; a float sum over a whole grid loses units.
    std::vector<double> sum(size_t(n), 0.0);
    for (const KOLV_PatternSet::Row& row : set.mPatterns)
        for (int j = 0; j < n; ++j) sum[j] += row[columns[j]];
    float* mean = mMean->mData;
    for (int j = 0; j < n; ++j) mean[j] = float(sum[j] / double(mNumSamples));
    return true;
}

void KOLV_Normalizer::ComputeVariance(const KOLV_PatternSet& set) {
    if (!mVariance || mVariance->mRows != mNumFeatures) AllocateArrays();
    const std::vector<int> columns = FeatureColumns(set);
    const int n = mNumFeatures;
    const float* mean = mMean->mData;
    float* variance = mVariance->mData;
    float* delta = mDelta->mData;
    // Each square is formed in float and summed in double, as the means.
    std::vector<double> sum(size_t(n), 0.0);
    for (const KOLV_PatternSet::Row& row : set.mPatterns) {
        for (int j = 0; j < n; ++j) {
            delta[j] = row[columns[j]] - mean[j];
            // The product delta[j] * delta[j] is a float that is widened for the sum. mDelta is
            // overwritten for each pattern and keeps the last pattern's deviations.
            sum[j] += delta[j] * delta[j];
        }
    }
    for (int j = 0; j < n; ++j) {
        // This is the population variance, divided by N rather than N - 1. The else branch applies
        // only to an empty set, which Train has already refused.
        variance[j] = set.NumPatterns() > 0 ? float(sum[j] / double(set.NumPatterns()))
                                            : float(sum[j]);
        // The replacement gives a scale of sqrt(0.01) = 0.1, so Normalize divides by 0.1 instead
        // of by zero.
        if (variance[j] == 0.0f) variance[j] = 0.01f;
    }
}

void KOLV_Normalizer::Normalize(KOLV_PatternSet& set) {
    const std::vector<int> columns = FeatureColumns(set);
    // Only the features that are both trained and present in the set are touched. A set with a
    // different column count is therefore partly scaled, not overrun.
    const int n = mNumFeatures < int(columns.size()) ? mNumFeatures : int(columns.size());
    std::vector<float> scale(size_t(n > 0 ? n : 0));
    // Each square root is taken once per feature, not per pattern. Reverse builds the same scale,
    // so Reverse after Normalize returns the values up to float rounding.
    for (int j = 0; j < n; ++j) scale[j] = std::sqrt(mVariance->mData[j]);
    for (KOLV_PatternSet::Row& row : set.mPatterns)
        for (int j = 0; j < n; ++j)
            row[columns[j]] = (row[columns[j]] - mMean->mData[j]) / scale[j];
}

void KOLV_Normalizer::Reverse(KOLV_PatternSet& set) {
    const std::vector<int> columns = FeatureColumns(set);
    const int n = mNumFeatures < int(columns.size()) ? mNumFeatures : int(columns.size());
    std::vector<float> scale(size_t(n > 0 ? n : 0));
    for (int j = 0; j < n; ++j) scale[j] = std::sqrt(mVariance->mData[j]);
    for (KOLV_PatternSet::Row& row : set.mPatterns)
        for (int j = 0; j < n; ++j)
            row[columns[j]] = row[columns[j]] * scale[j] + mMean->mData[j];
}

bool KOLV_Normalizer::WriteFile(const char* path) const {
    FILE* stream = std::fopen(path, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    // An untrained normaliser writes a count of 0 and two empty lines, which ReadFile reads back
    // as zero features.
    const int n = mNumFeatures > 0 && mMean && mVariance ? mNumFeatures : 0;
    std::fprintf(stream, "%d\n", n);
    for (int j = 0; j < n; ++j) std::fprintf(stream, " %g", double(mMean->mData[j]));
    std::fprintf(stream, "\n");
    for (int j = 0; j < n; ++j) std::fprintf(stream, " %g", double(mVariance->mData[j]));
    std::fprintf(stream, "\n");
    // The result of KOLV_FinishWriting is returned, so a failure at that last stage also gives
    // false.
    return KOLV_FinishWriting(stream, path);
}

bool KOLV_Normalizer::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    int n = 0;
    // A negative count is refused in the same way as an unreadable one.
    bool ok = std::fscanf(stream, "%d", &n) == 1 && n >= 0;
    // The values are gathered as they come, so a count the file does not
    // back costs no memory.
    std::vector<float> values;
    // The bound is computed in 64 bits, so 2 * n cannot overflow. Reading stops at the first value
    // that is not read.
    for (int64_t i = 0; ok && i < 2 * int64_t(n); ++i) {
        float value;
        ok = std::fscanf(stream, "%f", &value) == 1;
        if (ok) values.push_back(value);
    }
    std::fclose(stream);
    if (!ok) {
        std::fprintf(stderr, "Error: Could not read file %s.\n", path);
        return false;
    }
    // The members change only after every value has been read, so a failed read leaves the old
    // means and variances in place.
    mNumFeatures = n;
    AllocateArrays();
    for (int j = 0; j < n; ++j) {
        // The file lists all the means first, then all the variances. With n = 2, the values m0 m1
        // v0 v1 go to mean[0..1] and variance[0..1].
        mMean->mData[j] = values[j];
        mVariance->mData[j] = values[size_t(n) + j];
    }
    return true;
}

// ---------------------------------------------------------------------------
// K-means

int KOLV_KMeans(KOLV_PatternSet& patterns, KOLV_PatternSet& centres, int maxIterations) {
    const int N = patterns.NumPatterns();
    const int K = centres.NumPatterns();
    // Only as many centres as there are patterns are seeded. With 3 patterns and 5 centres,
    // centres 3 and 4 keep their given values but still compete in every assignment.
    const int k = K < N ? K : N;
    // With no centres or no patterns, nothing is touched and 0 iterations are reported.
    if (k < 1) return 0;
    const std::vector<int> pc = FeatureColumns(patterns);
    const std::vector<int> cc = FeatureColumns(centres);
    // The two sets are compared only over the features they share, matched by position among their
    // non-class columns.
    const int n = int(pc.size() < cc.size() ? pc.size() : cc.size());

    // The patterns in one block, a row per pattern, and the centres with the
    // centre fastest, so that the distances to all centres grow together (each
    // still summed over the features in order).
    std::vector<float> x(size_t(N) * n);
    std::vector<int> label(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < n; ++j) x[size_t(i) * n + j] = patterns.mPatterns[i][pc[j]];
        // The starting labels are the incoming classes. A pattern whose class already names its
        // nearest centre is not counted as a change in the first pass.
        label[i] = patterns.GetClass(i);
    }
    std::vector<float> centre(size_t(K) * n);  // centre c, feature j at [j * K + c]
    for (int c = 0; c < K; ++c)
        for (int j = 0; j < n; ++j) centre[size_t(j) * K + c] = centres.mPatterns[c][cc[j]];

    // The seeds are spread through the pattern order. For example, N = 10 and k = 3 give step 3
    // and seeds from patterns 0, 3 and 6.
    const int step = N / k;
    std::vector<float> row(static_cast<size_t>(n));
    for (int c = 0; c < k; ++c) {
        const float* start = &x[size_t(c) * step * n];
        for (int j = 0; j < n; ++j) centre[size_t(j) * K + c] = start[j];
        std::printf("  Initial cluster center %d:", c);
        PrintCentre(start, n);
        std::printf("\n");
    }

    std::vector<float> distance(static_cast<size_t>(K));
    // Each centre's sums over its members in double, rounded once to the
    // float centre: float sums over a whole grid lose units.
    std::vector<double> sum(size_t(K) * n);
    std::vector<int> members(static_cast<size_t>(K));
    int t = 0;
    bool changed = true;
    // Each iteration first assigns, then updates. A maxIterations of 0 or less runs nothing and
    // still prints the warning below with 0.
    while (changed && t < maxIterations) {
        changed = false;
        for (int i = 0; i < N; ++i) {
            const float* p = &x[size_t(i) * n];
            // Distances are reset for each pattern and then grow feature by feature for all
            // centres at once, which the centre-fastest layout keeps contiguous.
            for (int c = 0; c < K; ++c) distance[c] = 0.0f;
            for (int j = 0; j < n; ++j) {
                const float value = p[j];
                const float* cj = &centre[size_t(j) * K];
                for (int c = 0; c < K; ++c) {
                    const float d = value - cj[c];
                    distance[c] += d * d;
                }
            }
            // Only distances that are all infinite or NaN leave centre 0.
            float best = FLT_MAX;
            int nearest = 0;
            for (int c = 0; c < K; ++c) {
                // Strict < keeps the lower index on a tie. For example, the distances 4, 1, 1
                // choose centre 1.
                if (distance[c] < best) {
                    best = distance[c];
                    nearest = c;
                }
            }
            if (label[i] != nearest) {
                changed = true;
                label[i] = nearest;
            }
        }

        for (double& s : sum) s = 0.0;
        for (int& m : members) m = 0;
        // The centres move only after every pattern has been assigned in this pass, and they use
        // the labels just set.
        for (int i = 0; i < N; ++i) {
            const float* p = &x[size_t(i) * n];
            const int c = label[i];
            for (int j = 0; j < n; ++j) sum[size_t(j) * K + c] += p[j];
            ++members[c];
        }
        for (int c = 0; c < K; ++c)
            for (int j = 0; j < n; ++j)
                centre[size_t(j) * K + c] =
                    members[c] > 0 ? float(sum[size_t(j) * K + c] / double(members[c])) : 0.0f;

        std::printf("Clusters after iteration %d\n", t);
        for (int c = 0; c < K; ++c) {
            std::printf("  Cluster center %d:", c);
            for (int j = 0; j < n; ++j) row[j] = centre[size_t(j) * K + c];
            PrintCentre(row.data(), n);
            std::printf(" -> %d\n", members[c]);
        }
        ++t;
    }
    if (changed) {
        // Standard output is flushed first so that the warning follows the iteration lines already
        // printed.
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Warning: K-means stopped after %d iterations.\n", t);
    }

    // The labels are stored as pattern classes, which is where KOLV_DaoTropical reads the clusters
    // from.
    for (int i = 0; i < N; ++i) patterns.SetClass(i, label[i]);
    // Each centre goes back into the centre set's own feature columns cc, in the same order they
    // were read.
    for (int c = 0; c < K; ++c) {
        for (int j = 0; j < n; ++j) centres.mPatterns[c][cc[j]] = centre[size_t(j) * K + c];
        // Before the first update there are no member counts.
        if (t > 0) centres.SetClass(c, members[c]);
    }
    return t;
}

// ---------------------------------------------------------------------------
// The tropical clustering

KOLV_TropicalResult KOLV_DaoTropical(const KOLV_Image& flag, const KOLV_Image* parameters,
                                     int numParameters, KOLV_Image& output, int k,
                                     const char* clusterFile) {
    // A k below 1 would leave K-means with nothing to do, so it is refused before any image work.
    if (k < 1) {
        std::fprintf(stderr, "Error: Number of clusters must be at least 1.\n");
        return KOLV_TropicalResult::NothingToCluster;
    }
    const int W = flag.mSize.mX, H = flag.mSize.mY;
    const int n = numParameters;
    std::vector<const float*> plane(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        // Example: an image with 17 planes is read in plane 10, and one with 10 planes or fewer is
        // read in plane 0.
        const int z = parameters[j].mSize.mZ > kLevelPlane ? kLevelPlane : 0;
        plane[j] = parameters[j].mData + int64_t(z) * parameters[j].mPlaneStride;
    }

    // All of plane 0 is cleared first, so the rows outside the band end up 0 whatever the flag
    // copy held.
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) output.mData[x + y * output.mRowStride] = 0.0f;
    const int lastRow = kLastRow < H - 1 ? kLastRow : H - 1;
    int count = 0;
    for (int64_t y = kFirstRow; y <= lastRow; ++y) {
        for (int64_t x = 0; x < W; ++x) {
            const float f = flag.mData[x + y * W];
            // A positive flag is land (1). Zero, negative and NaN flags get 2. Only exact zeros
            // are counted as ocean, and the later pass overwrites those with their cluster.
            output.mData[x + y * output.mRowStride] = f > 0.0f ? 1.0f : 2.0f;
            if (f == 0.0f) ++count;
        }
    }

    // The set is sized to exactly the counted ocean pixels, one pattern each.
    KOLV_PatternSet patterns(n, count);
    const int classColumn = patterns.mClassId;
    int i = 0;
    for (int64_t y = kFirstRow; y <= lastRow; ++y) {
        for (int64_t x = 0; x < W; ++x) {
            if (flag.mData[x + y * W] != 0.0f) continue;
            // Patterns are taken in the same row-major scan as the labelling loop, so pattern i is
            // the i-th ocean pixel of the band.
            float* row = patterns.mPatterns[i++].get();
            for (int j = 0; j < n; ++j) row[j] = plane[j][x + y * W];
            // Every pattern starts with class 2, and K-means reads that as its starting label.
            row[classColumn] = 2.0f;
        }
    }

    KOLV_Normalizer normalizer;
    // A band without ocean pixels gives an empty set, which Train refuses.
    if (!normalizer.Train(patterns)) return KOLV_TropicalResult::NothingToCluster;
    normalizer.Normalize(patterns);

    // Every one of the k centres is a row of the centre set and takes part
    // in each assignment (its coordinates, sums, distance and member count
    // in K-means).  A count whose tables the machine cannot hold is refused
    // before any is made, with the memory message of the run's frame.
    const double perCentre = sizeof(KOLV_PatternSet::Row) + sizeof(float) * (n + 1.0) +
                             2.0 * sizeof(float) * n + sizeof(float) + sizeof(int);
    if (!KOLV_FitsInMemory(double(k) * perCentre)) throw std::bad_alloc();
    KOLV_PatternSet centres(n, k);
    // This runs on the normalised patterns with the default iteration cap, so the centres come out
    // in normalised units.
    KOLV_KMeans(patterns, centres);
    // Only the centres are unscaled, so the file holds input units. The patterns stay normalised,
    // which the labelling does not need.
    normalizer.Reverse(centres);
    // The label image is filled even when the cluster file fails; the returned result tells the
    // caller.
    const bool written = centres.WriteFile(clusterFile, false);

    i = 0;
    for (int64_t y = kFirstRow; y <= lastRow; ++y) {
        for (int64_t x = 0; x < W; ++x) {
            if (flag.mData[x + y * W] != 0.0f) continue;
            // Cluster c is stored as c + 2. For example, with k = 3 the ocean pixels get 2, 3 or
            // 4.
            output.mData[x + y * output.mRowStride] = float(patterns.GetClass(i++) + 2);
        }
    }
    return written ? KOLV_TropicalResult::Done : KOLV_TropicalResult::ClusterFileFailed;
}

int KOLV_RunDaoTropical(const char* flagFile, const char* parameterList, const char* output,
                        int k, const char* clusterFile) {
    KOLV_Image flag;
    if (!flag.ReadBinFile(flagFile)) return 1;
    std::vector<KOLV_Image> parameters;
    if (!KOLV_ReadImageList(parameterList, parameters)) return 1;
    std::vector<std::string> names;
    // The names are used only for the size message below.
    KOLV_Partition(parameterList, names);

    if (flag.mSize.mZ < 1) {
        std::fprintf(stderr, "Error: Input images have no plane %d.\n", 0);
        return 1;
    }
    // With 341 rows, row 340 exists, so the clustered band is always complete.
    if (flag.mSize.mY < 341) {
        std::fprintf(stderr, "Error: Image %s has fewer than 341 rows.\n", flagFile);
        return 1;
    }
    for (size_t j = 0; j < parameters.size(); ++j) {
        const KOLV_Point& s = parameters[j].mSize;
        if (s.mX != flag.mSize.mX || s.mY != flag.mSize.mY) {
            std::fprintf(stderr, "Error: Image %s is not the size of the flag image.\n",
                         names[j].c_str());
            return 1;
        }
        if (s.mZ < 1) {
            std::fprintf(stderr, "Error: Input images have no plane %d.\n", 0);
            return 1;
        }
    }

    // The label image starts as a copy of the flag image and so has its size and planes. Only
    // plane 0 is rewritten.
    KOLV_Image labels(flag);
    const KOLV_TropicalResult result = KOLV_DaoTropical(
        flag, parameters.data(), int(parameters.size()), labels, k, clusterFile);
    KOLV_FlushStandardOutput();
    // Without an ocean pixel, nothing is written. When the cluster file fails, the labels are
    // still written but the exit status is 1.
    if (result == KOLV_TropicalResult::NothingToCluster) return 1;
    if (!labels.WriteBinFile(output, true)) return 1;
    return result == KOLV_TropicalResult::Done ? 0 : 1;
}
