/*
 * Trains a Gaussian Bayes classifier from labelled patterns, assigns each pattern a class, and
 * writes or reads the trained tables as text. Train sums per-class means and covariances in double
 * and optionally adjusts the covariances. It then stores determinant magnitudes and inverses and
 * fills a table of pairwise Mahalanobis distances. Classify picks, for each pattern, the class
 * with the greatest decision value. ReadFile parses into a separate model, checking the counts
 * against the file size before sizing anything, and replaces this object only when the whole file
 * parses. The scratch matrices used by every computation are sized by AllocateArrays and shared
 * between all methods.
 */
#include "KOLV_BayesClassifier.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "KOLV_ClassValues.h"
#include "KOLV_Tool.h"

namespace {

// --- Classifier file input ----------------------------------------------------

// Longest word of a classifier file: numbers and labels are far shorter.
constexpr size_t kMaxWord = 64;

// Skips blanks, then collects non-blank characters, failing on a 65th one (kMaxWord is 64) or when
// no word is left. The character that ended the word is pushed back for the next read.
bool ReadWord(FILE* stream, std::string& word) {
    word.clear();
    int ch;
    while ((ch = std::getc(stream)) != EOF && std::isspace(ch)) {
    }
    while (ch != EOF && !std::isspace(ch)) {
        if (word.size() == kMaxWord) return false;
        word.push_back(char(ch));
        ch = std::getc(stream);
    }
    if (ch != EOF) std::ungetc(ch, stream);
    return !word.empty();
}

// Fails both on a missing word and on any word other than expected; the match is exact and
// case-sensitive.
bool ExpectWord(FILE* stream, const char* expected) {
    std::string word;
    return ReadWord(stream, word) && word == expected;
}

bool ReadIntWord(FILE* stream, int& value) {
    std::string word;
    if (!ReadWord(stream, word)) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The whole word must be a base-10 number within int: "12x" fails on the end check, and
    // "4294967296" fails on the range checks.
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = int(v);
    return true;
}

// Any float text strtof takes whole ("nan" and "inf" included).
bool ReadFloatWord(FILE* stream, float& value) {
    std::string word;
    if (!ReadWord(stream, word)) return false;
    char* end = nullptr;
    value = std::strtof(word.c_str(), &end);
    // Trailing text fails, e.g. "1.5f": strtof stops after "1.5", leaving "f".
    return end != word.c_str() && *end == '\0';
}

// -1 when the stream cannot seek. The stream is rewound so that parsing starts from the first
// byte.
long FileSize(FILE* stream) {
    if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(stream);
    std::rewind(stream);
    return size;
}

}  // namespace

KOLV_BayesClassifier::KOLV_BayesClassifier()
    : mNumClasses(0),
      mNumFeatures(0),
      mNumSamples(0),
      mPattern(0, 0),
      mDiff(0, 0),
      mDiffT(0, 0),
      mProduct(0, 0),
      mScalar(0, 0) {}

// Bytes of the tables at 4 per value: per class a mean values and two a×a matrices, c×c distances,
// and c determinants and c counts. For c = 2 and a = 3: (2·(3+18) + 4 + 4)·4 = 200.
double KOLV_BayesClassifier::TableBytes(int numClasses, int numFeatures) {
    const double c = numClasses, a = numFeatures;
    // Means, covariances and inverses, the distance table, determinants
    // and counts.
    return (c * (a + 2.0 * a * a) + c * c + 2.0 * c) * 4.0;
}

// assign discards earlier contents, so the counts must be set first, and this must run before any
// Compute method uses the tables or the scratch matrices.
void KOLV_BayesClassifier::AllocateArrays() {
    const int c = mNumClasses, a = mNumFeatures;
    mMeans.assign(size_t(c), KOLV_Matrix(a, 1));
    mCovariances.assign(size_t(c), KOLV_Matrix(a, a));
    mInverses.assign(size_t(c), KOLV_Matrix(a, a));
    mDeterminants.assign(size_t(c), 0.0f);
    mDistances.assign(size_t(c) * size_t(c), 0.0f);
    mClassCounts.assign(size_t(c), 0);
    mPattern = KOLV_Matrix(a, 1);
    mDiff = KOLV_Matrix(a, 1);
    mDiffT = KOLV_Matrix(1, a);
    mProduct = KOLV_Matrix(a, 1);
    mScalar = KOLV_Matrix(1, 1);
}

// The order is needed: the covariances subtract the means, the determinants and inverses are taken
// after the cutoff and diagonal changes so they reflect them, and the distances use the inverses.
void KOLV_BayesClassifier::Train(const KOLV_PatternSet& set, bool diagonal, float cutoff) {
    mNumFeatures = set.mPatternSize;
    mNumSamples = set.NumPatterns();
    mNumClasses = KOLV_CountClasses(set);
    std::printf("KOLV_BayesClassifier - Collection has %d samples\n", mNumSamples);
    AllocateArrays();
    ComputeMean(set);
    ComputeCovariance(set);

    if (cutoff > 0.0f) {
        for (KOLV_Matrix& cov : mCovariances) {
            for (int k = 0; k < cov.mNumElements; ++k) {
                float& a = cov.mData[k];
                // A NaN compares false and stays.
                if (std::fabs(a) < cutoff) a = a < 0.0f ? -cutoff : cutoff;
            }
        }
    }
    if (diagonal) {
        for (KOLV_Matrix& cov : mCovariances) cov.ZeroOffDiagonal();
    }
    for (int i = 0; i < mNumClasses; ++i) {
        // The absolute value: a zero determinant is 0, never -0, and a NaN
        // (a class without samples) loses its sign.
        mDeterminants[size_t(i)] = std::fabs(mCovariances[size_t(i)].Determinant());
    }
    for (int i = 0; i < mNumClasses; ++i) mCovariances[size_t(i)].Inverse(&mInverses[size_t(i)]);
    ComputeMahalanobis();
}

void KOLV_BayesClassifier::ComputeMean(const KOLV_PatternSet& set) {
    const int a = mNumFeatures;
    for (int& count : mClassCounts) count = 0;
    // Decided: the sums over the patterns are kept in double and each mean
    // is rounded to float once.  A float sum of a million values near 285
    // loses whole units, and the class means with it.
    std::vector<double> sums(size_t(mNumClasses) * size_t(a), 0.0);
    for (int p = 0; p < set.NumPatterns(); ++p) {
        const int c = KOLV_ClassIndex(set, p);
        // Patterns whose class index falls outside 0 to mNumClasses-1 add to no sum and no count.
        if (c < 0 || c >= mNumClasses) continue;
        set.GetPattern(p, mPattern);
        double* sum = &sums[size_t(c) * size_t(a)];
        for (int k = 0; k < a; ++k) sum[k] += mPattern.mData[k];
        ++mClassCounts[size_t(c)];
    }
    // Chunks of a stream often lack a class: every class with samples gets
    // its mean, and the first empty one is reported once.
    bool reported = false;
    for (int c = 0; c < mNumClasses; ++c) {
        float* mean = mMeans[size_t(c)].mData;
        const int count = mClassCounts[size_t(c)];
        if (count == 0) {
            if (!reported) std::fprintf(stderr, "Error: Class %d has no samples.", c);
            reported = true;
            // Later empty classes get the same zero mean without another message.
            for (int k = 0; k < a; ++k) mean[k] = 0.0f;
            continue;
        }
        const double* sum = &sums[size_t(c) * size_t(a)];
        for (int k = 0; k < a; ++k) mean[k] = float(sum[k] / double(count));
    }
}

void KOLV_BayesClassifier::ComputeCovariance(const KOLV_PatternSet& set) {
    const int a = mNumFeatures;
    const size_t square = size_t(a) * size_t(a);
    // The sums over the patterns in double, as for the means; each product
    // is still formed in float.
    std::vector<double> sums(size_t(mNumClasses) * square, 0.0);
    for (int p = 0; p < set.NumPatterns(); ++p) {
        const int c = KOLV_ClassIndex(set, p);
        if (c < 0 || c >= mNumClasses) continue;
        set.GetPattern(p, mPattern);
        // Uses the class means from ComputeMean, which must run first.
        Subtract(&mPattern, &mMeans[size_t(c)], &mDiff);
        // (x - m)(x - m)' added element by element: each product is formed
        // once and added, as a matrix product and sum would do.
        double* cov = &sums[size_t(c) * square];
        const float* d = mDiff.mData;
        for (int r = 0; r < a; ++r) {
            const float dr = d[r];
            double* row = cov + size_t(r) * size_t(a);
            // dr * d[k] is a float product, widened to double only when it is added.
            for (int k = 0; k < a; ++k) row[k] += dr * d[k];
        }
    }
    for (int c = 0; c < mNumClasses; ++c) {
        KOLV_Matrix& cov = mCovariances[size_t(c)];
        // A class without samples divides by 0: its covariance is not a
        // number, and so are its determinant and decision values.
        const double count = double(mClassCounts[size_t(c)]);
        const double* sum = &sums[size_t(c) * square];
        for (size_t k = 0; k < square; ++k) cov.mData[k] = float(sum[k] / count);
        for (int r = 0; r < a; ++r) {
            float& v = cov.mData[size_t(r) * size_t(a) + size_t(r)];
            // A variance of exactly 0, e.g. a feature constant across a class's samples, becomes
            // 1; a NaN compares unequal and stays.
            if (v == 0.0f) v = 1.0f;
        }
    }
}

// Each pair's distance uses class i's inverse only and is stored at both (i,j) and (j,i), so the
// table is symmetric; the diagonal is 0.
void KOLV_BayesClassifier::ComputeMahalanobis() {
    const int c = mNumClasses;
    for (int i = 0; i < c; ++i) {
        mDistances[size_t(i) * size_t(c) + size_t(i)] = 0.0f;
        for (int j = i + 1; j < c; ++j) {
            Subtract(&mMeans[size_t(i)], &mMeans[size_t(j)], &mDiff);
            mDiff.Transpose(&mDiffT);
            Multiply(&mInverses[size_t(i)], &mDiff, &mProduct);
            Multiply(&mDiffT, &mProduct, &mScalar);
            const float d = mScalar.mData[0];
            mDistances[size_t(i) * size_t(c) + size_t(j)] = d;
            mDistances[size_t(j) * size_t(c) + size_t(i)] = d;
        }
    }
}

// Reads mPattern, which the caller must load first. The result is -ln|det| minus
// (x-m)'·inverse·(x-m); a determinant of 0 gives -log(0) = +inf, which beats every finite value.
float KOLV_BayesClassifier::ComputeDecisionFn(int i) {
    Subtract(&mPattern, &mMeans[size_t(i)], &mDiff);
    mDiff.Transpose(&mDiffT);
    Multiply(&mInverses[size_t(i)], &mDiff, &mProduct);
    Multiply(&mDiffT, &mProduct, &mScalar);
    return -std::log(mDeterminants[size_t(i)]) - mScalar.mData[0];
}

void KOLV_BayesClassifier::Classify(KOLV_PatternSet& set) {
    mNumSamples = set.NumPatterns();
    // On a mismatch every class is left as it was, though mNumSamples has already been updated.
    if (set.mPatternSize != mNumFeatures) {
        std::fprintf(stderr, "Error: Pattern set has %d features, Bayes classifier has %d\n",
                     set.mPatternSize, mNumFeatures);
        return;
    }
    for (int p = 0; p < mNumSamples; ++p) {
        set.GetPattern(p, mPattern);
        int best = 0;
        // Starting from NaN lets the first non-NaN value win; a strict > keeps the lower index on
        // ties. A pattern whose values are all NaN gets class 0.
        float bestValue = NAN;
        for (int i = 0; i < mNumClasses; ++i) {
            const float value = ComputeDecisionFn(i);
            if (std::isnan(value)) continue;
            if (std::isnan(bestValue) || value > bestValue) {
                best = i;
                bestValue = value;
            }
        }
        set.SetClass(p, best);
    }
}

// Writes the counts, the whole c×c distance table, then each class's determinant, mean, covariance
// and inverse, in the order ReadFile expects. The result is whatever KOLV_FinishWriting reports.
bool KOLV_BayesClassifier::WriteFile(const char* path) const {
    FILE* stream = std::fopen(path, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    const int c = mNumClasses;
    std::fprintf(stream, "Bayes Classifier %d %d\n", mNumFeatures, c);
    std::fprintf(stream, "Mahalanobis Distances\n");
    for (int i = 0; i < c; ++i) {
        for (int j = 0; j < c; ++j)
            std::fprintf(stream, " %f", double(mDistances[size_t(i) * size_t(c) + size_t(j)]));
        std::fprintf(stream, "\n");
    }
    for (int i = 0; i < c; ++i) {
        std::fprintf(stream, "Class %d Det %g\n", i, double(mDeterminants[size_t(i)]));
        std::fprintf(stream, "Mean\n");
        mMeans[size_t(i)].Print(stream);
        std::fprintf(stream, "Covariance\n");
        mCovariances[size_t(i)].Print(stream);
        std::fprintf(stream, "Inverse Covariance\n");
        mInverses[size_t(i)].Print(stream);
    }
    return KOLV_FinishWriting(stream, path);
}

bool KOLV_BayesClassifier::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    const long size = FileSize(stream);
    const char* error = nullptr;
    // Filled instead of *this, so a failed read leaves the current tables untouched.
    KOLV_BayesClassifier model;
    int a = 0, c = 0;
    if (!ExpectWord(stream, "Bayes") || !ExpectWord(stream, "Classifier")) {
        error = "no \"Bayes Classifier\" header";
    } else if (!ReadIntWord(stream, a) || !ReadIntWord(stream, c)) {
        error = "feature or class count missing";
    } else if (a < 0 || c < 1) {
        error = "feature or class count out of range";
    } else {
        // Every value takes at least two characters of the file: the counts
        // must be paid for by the file before anything is made for them.
        const double values = double(c) * c + double(c) * (a + 2.0 * a * a);
        if (size < 0 || values * 2.0 > double(size) || !KOLV_FitsInMemory(TableBytes(c, a))) {
            error = "counts larger than the file";
        }
    }
    if (!error) {
        model.mNumFeatures = a;
        model.mNumClasses = c;
        model.AllocateArrays();
        if (!ExpectWord(stream, "Mahalanobis") || !ExpectWord(stream, "Distances")) {
            error = "no \"Mahalanobis Distances\" line";
        }
        // c×c distances, row by row, as WriteFile prints them.
        for (size_t k = 0; !error && k < model.mDistances.size(); ++k) {
            if (!ReadFloatWord(stream, model.mDistances[k])) error = "distance missing";
        }
    }
    // Skipped once an error is set; each class line must carry its own index, so the classes must
    // come in order 0, 1, ….
    for (int i = 0; !error && i < c; ++i) {
        int index = -1;
        if (!ExpectWord(stream, "Class") || !ReadIntWord(stream, index) || index != i ||
            !ExpectWord(stream, "Det") || !ReadFloatWord(stream, model.mDeterminants[size_t(i)])) {
            error = "class line missing or out of order";
        } else if (!ExpectWord(stream, "Mean") || !model.mMeans[size_t(i)].ReadFromFile(stream)) {
            error = "mean missing";
        } else if (!ExpectWord(stream, "Covariance") ||
                   !model.mCovariances[size_t(i)].ReadFromFile(stream)) {
            error = "covariance missing";
        } else if (!ExpectWord(stream, "Inverse") || !ExpectWord(stream, "Covariance") ||
                   !model.mInverses[size_t(i)].ReadFromFile(stream)) {
            error = "inverse covariance missing";
        }
    }
    std::fclose(stream);
    if (error) {
        std::fprintf(stderr, "Error: Invalid Bayes classifier file %s: %s\n", path, error);
        return false;
    }
    *this = std::move(model);
    return true;
}
