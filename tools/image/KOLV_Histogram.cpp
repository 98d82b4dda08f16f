/*
 * Builds a fixed-range histogram, either by counting an image's pixels or by parsing a text file,
 * then turns it into a table of levels per bin and applies that table to an image. On bad input
 * both constructors leave mNumBins 0 and mBinCounts null; Equalize then does nothing, and the
 * destructor frees mBinCounts with delete[]. Equalize calls Equalization to give each bin a level,
 * computes one output value per bin, and maps every pixel through Bin, the same binning used when
 * counting. WriteTextFile writes the format that the path constructor reads.
 */
#include "KOLV_Histogram.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KOLV_Tool.h"

namespace {

size_t PixelCount(const KOLV_Image& image) {
    const KOLV_Point& s = image.mSize;
    // An image without pixels, or with a side of 0 or less, counts as 0 pixels, so the loops over
    // it do nothing.
    if (!image.mData || s.mX <= 0 || s.mY <= 0 || s.mZ <= 0) return 0;
    return size_t(s.mX) * size_t(s.mY) * size_t(s.mZ);
}

// The numbers of a histogram text file, read one after another; any text
// that is not the number asked for fails.
class NumberReader {
public:
    // mNext points into text's buffer, so text must outlive the reader and stay unchanged.
    explicit NumberReader(const std::string& text) : mNext(text.c_str()) {}
    bool Long(long* value) {
        char* end = nullptr;
        *value = std::strtol(mNext, &end, 10);
        return Advance(end);
    }
    bool Float(float* value) {
        char* end = nullptr;
        *value = std::strtof(mNext, &end);
        return Advance(end);
    }

private:
    bool Advance(char* end) {
        // When no characters were consumed there is no number; the position is kept.
        if (end == mNext) return false;
        mNext = end;
        return true;
    }
    const char* mNext;
};

bool ReadWholeFile(FILE* file, std::string* text) {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    return !std::ferror(file);
}

}  // namespace

KOLV_Histogram::KOLV_Histogram(const KOLV_Image& image, float min, float max, int bins)
    : mNumBins(bins > 0 ? bins : 0), mTotal(0), mBinCounts(nullptr), mMin(min), mMax(max) {
    if (mNumBins == 0) return;
    // The trailing () starts every count at zero.
    mBinCounts = new int[size_t(mNumBins)]();
    const size_t n = PixelCount(image);
    const float* v = image.mData;
    for (size_t i = 0; i < n; ++i) {
        // NaN pixels are neither binned nor added to mTotal. Infinities reach the end bins through
        // Bin.
        if (std::isnan(v[i])) continue;
        ++mBinCounts[Bin(v[i])];
        ++mTotal;
    }
}

KOLV_Histogram::KOLV_Histogram(const char* path)
    : mNumBins(0), mTotal(0), mBinCounts(nullptr), mMin(0.0f), mMax(0.0f) {
    FILE* file = std::fopen(path, "r");
    if (!file) {
        std::fprintf(stderr, "Could not open histogram file %s for read.\n", path);
        return;
    }
    std::string text;
    const bool read = ReadWholeFile(file, &text);
    std::fclose(file);

    // Counts are collected as they are found, so a bin count larger than the
    // file can hold fails at the end of the text instead of sizing memory.
    NumberReader numbers(text);
    long bins = 0;
    float min = 0.0f, max = 0.0f;
    std::vector<int> counts;
    long long total = 0;
    // Parsing stops at the first failure, so a bin count outside 1 to INT_MAX fails before any
    // count is read.
    bool good = read && numbers.Long(&bins) && bins >= 1 && bins <= INT_MAX &&
                numbers.Float(&min) && numbers.Float(&max);
    while (good && long(counts.size()) < bins) {
        long count = 0;
        // The running total must fit mTotal's int. Two counts of 2^30 fail at the second one.
        good = numbers.Long(&count) && count >= 0 && count <= INT_MAX &&
               (total += count) <= INT_MAX;
        counts.push_back(int(count));
    }
    if (!good) {
        std::fprintf(stderr, "Error: Bad histogram file %s\n", path);
        return;
    }
    // Members are set only after the whole file has parsed, so a bad file leaves the histogram
    // without bins.
    mNumBins = int(bins);
    mBinCounts = new int[counts.size()];
    for (size_t i = 0; i < counts.size(); ++i) mBinCounts[i] = counts[i];
    mTotal = int(total);
    mMin = min;
    mMax = max;
}

KOLV_Histogram::~KOLV_Histogram() { delete[] mBinCounts; }

int KOLV_Histogram::Bin(float value) const {
    // These tests come before the division, so a range with mMin == mMax never divides: every
    // value is either >= max or < min. With 4 bins over [0, 1], 0.6 goes to bin 2.
    if (value >= mMax) return mNumBins - 1;
    if (value < mMin) return 0;
    // Rounding can carry a value just below the maximum to n; a range that is
    // not finite gives no number, taken as bin 0.
    const int bin = KOLV_FloatToInt(float(mNumBins) / (mMax - mMin) * (value - mMin));
    return bin < 0 ? 0 : bin >= mNumBins ? mNumBins - 1 : bin;
}

void KOLV_Histogram::Equalization(int* levels) const {
    for (int b = 0; b < mNumBins; ++b) levels[b] = 0;
    const double step = double(mTotal) / mNumBins;
    double target = 0.0;
    long long sum = 0;
    int bin = 0;
    for (int level = 0; level < mNumBins; ++level) {
        target += step;
        // A bin takes the current level when the sum before it is still below the target. Counts
        // {5, 0, 5, 0} give step 2.5: bin 0 gets level 0, bins 1 and 2 get level 2, and bin 3 is
        // never reached and stays 0.
        while (bin < mNumBins && sum < target) {
            levels[bin] = level;
            sum += mBinCounts[bin];
            ++bin;
        }
    }
}

void KOLV_Histogram::Equalize(const KOLV_Image& input, KOLV_Image& output) const {
    if (mNumBins < 1) return;
    std::vector<int> levels(static_cast<size_t>(mNumBins));
    Equalization(levels.data());
    // The output value of each bin, computed once.
    std::vector<float> value(levels.size());
    const float range = mMax - mMin;
    for (size_t b = 0; b < levels.size(); ++b)
        value[b] = float(levels[b]) * range / float(mNumBins) + mMin;
    const size_t n = PixelCount(input);
    const float* in = input.mData;
    float* out = output.mData;
    // output must hold at least as many pixels as input; NaN inputs pass through unchanged.
    for (size_t i = 0; i < n; ++i) out[i] = std::isnan(in[i]) ? in[i] : value[size_t(Bin(in[i]))];
}

bool KOLV_Histogram::WriteTextFile(const char* path) const {
    FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "Could not open text file %s for write.\n", path);
        return false;
    }
    // %f keeps six decimals, so the minimum and maximum read back from the file may differ
    // slightly from these.
    std::fprintf(file, "%d %f %f\n", mNumBins, double(mMin), double(mMax));
    for (int b = 0; b < mNumBins; ++b) std::fprintf(file, "%d\n", mBinCounts[b]);
    return KOLV_FinishWriting(file, path);
}
