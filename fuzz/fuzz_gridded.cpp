// The histogram text file of the equaliser's histogram class and the
// normaliser file of the tropical clustering.  A histogram read whole
// equalises a small image whose values run over its range and beyond; a
// normaliser read whole scales a set of its own feature count, and one of
// fewer features, there and back, and is written back.
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "KOLV_Histogram.h"
#include "KOLV_Image.h"
#include "KOLV_PatternSet.h"
#include "KOLV_TropicalClusters.h"
#include "kolv_fuzz.h"

namespace {

// Sets too large to build cheaply are not made: the reader has then been
// exercised already.
const int kMaxFeatures = 2000;

KOLV_PatternSet SmallSet(int features) {
    KOLV_PatternSet set(features, 0);
    for (int i = 0; i < 6; ++i) {
        KOLV_PatternSet::Row row(new float[size_t(features) + 1]);
        for (int k = 0; k < features; ++k) row[size_t(k)] = float(i * (k + 1)) - 2.5f;
        if (features > 0 && i == 2) row[0] = std::numeric_limits<float>::quiet_NaN();
        if (features > 0 && i == 3) row[size_t(features) - 1] = 3e38f;
        row[size_t(features)] = float(i % 2);
        set.mPatterns.push_back(std::move(row));
    }
    return set;
}

}  // namespace

int KOLV_FuzzHistogramFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_Histogram* raw = nullptr;
    if (!KOLV_FuzzCall([&] { raw = new KOLV_Histogram(path); })) return 0;
    std::unique_ptr<KOLV_Histogram> histogram(raw);
    if (histogram->mNumBins < 0) std::abort();
    if (histogram->mNumBins == 0) return 0;
    if (!histogram->mBinCounts) std::abort();
    long long total = 0;
    for (int b = 0; b < histogram->mNumBins; ++b) {
        if (histogram->mBinCounts[b] < 0) std::abort();
        total += histogram->mBinCounts[b];
    }
    if (total != histogram->mTotal) std::abort();
    // Values at and around the range's ends, inside it, and special ones.
    const float low = histogram->mMin, high = histogram->mMax;
    const float values[] = {low,
                            high,
                            low + (high - low) * 0.25f,
                            low + (high - low) * 0.5f,
                            low - 1.0f,
                            high + 1.0f,
                            0.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest()};
    const int n = int(sizeof values / sizeof values[0]);
    KOLV_Image in(KOLV_Point(n, 1, 1));
    for (int i = 0; i < n; ++i) in.mData[i] = values[i];
    KOLV_Image out(in.mSize);
    KOLV_FuzzCall([&] {
        histogram->Equalize(in, out);
        histogram->WriteTextFile("/dev/null");
    });
    KOLV_FuzzTouch(out.mData, size_t(n));
    return 0;
}

int KOLV_FuzzTropicalNormalizerFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_Normalizer normalizer;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = normalizer.ReadFile(path); }) || !read) return 0;
    const int n = normalizer.mNumFeatures;
    if (n < 0 || !normalizer.mMean || !normalizer.mVariance || normalizer.mMean->mRows != n ||
        normalizer.mVariance->mRows != n)
        std::abort();
    KOLV_FuzzTouch(normalizer.mMean->mData, size_t(n));
    KOLV_FuzzTouch(normalizer.mVariance->mData, size_t(n));
    if (n > kMaxFeatures) return 0;
    KOLV_FuzzCall([&] {
        for (int features : {n, n / 2}) {
            KOLV_PatternSet set = SmallSet(features);
            normalizer.Normalize(set);
            normalizer.Reverse(set);
        }
        normalizer.WriteFile("/dev/null");
    });
    return 0;
}
