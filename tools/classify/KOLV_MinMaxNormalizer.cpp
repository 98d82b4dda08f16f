/*
 * Learns each feature's smallest and largest value from a pattern set, rescales patterns to 0 .. 1
 * with them and maps them back, and keeps them in a text file. Train sizes the tables from the
 * set's feature count, and then ComputeMinMax scans every pattern. Normalize and Reverse copy each
 * pattern into the shared work vector mPattern, rewrite its F entries and store it back, so
 * mPattern must be F x 1 before they run; AllocateArrays or a successful ReadFile makes it so.
 * ReadFile fills a separate object and moves it into place only when the whole file has been read.
 */
#include "KOLV_MinMaxNormalizer.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "KOLV_Tool.h"

namespace {

// Longest word ReadWord accepts; a longer run of non-blank characters fails the read instead of
// growing the string without limit.
constexpr size_t kMaxWord = 64;

// Skips leading whitespace, then collects characters up to the next whitespace or the end of the
// file; the whitespace that ends the word is consumed. Fails at end of file with nothing read, or
// on the 65th character of a word.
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
    return !word.empty();
}

// Succeeds only when strtof consumes the whole word: "1.5" passes, "1.5x" fails. errno is not
// checked, so a value beyond float range comes back as an infinity rather than failing.
bool ReadFloatWord(FILE* stream, float& value) {
    std::string word;
    if (!ReadWord(stream, word)) return false;
    char* end = nullptr;
    value = std::strtof(word.c_str(), &end);
    return end != word.c_str() && *end == '\0';
}

}  // namespace

// mPattern starts as 0 x 1 and holds no features until AllocateArrays sizes it.
KOLV_MinMaxNormalizer::KOLV_MinMaxNormalizer() : mNumFeatures(0), mPattern(0, 1) {}

// Sizes all three tables to mNumFeatures; each fill goes through here, so the tables and the work
// vector always agree with F.
void KOLV_MinMaxNormalizer::AllocateArrays() {
    mMin.assign(size_t(mNumFeatures), 0.0f);
    mMax.assign(size_t(mNumFeatures), 0.0f);
    mPattern = KOLV_Matrix(mNumFeatures, 1);
}

bool KOLV_MinMaxNormalizer::Train(const KOLV_PatternSet& set) {
    mNumFeatures = set.mPatternSize;
    AllocateArrays();
    return ComputeMinMax(set);
}

bool KOLV_MinMaxNormalizer::ComputeMinMax(const KOLV_PatternSet& set) {
    const int f = mNumFeatures;
    // Zeroing first means a set without patterns leaves every range 0 .. 0, which Normalize maps
    // with scale 0.
    for (int i = 0; i < f; ++i) mMin[size_t(i)] = mMax[size_t(i)] = 0.0f;
    const int n = set.NumPatterns();
    if (n == 0) {
        std::fprintf(stderr, "Error: KOLV_MinMaxNormalizer - pattern set has no samples.");
        return false;
    }
    std::printf("KOLV_MinMaxNormalizer - PatternSet has %d samples", n);
    // Each feature starts from its first number, so a NaN in an early
    // pattern cannot keep the range NaN.
    std::vector<char> seen(size_t(f), 0);
    // Example for one feature with values NaN, 3, 5, 1: the NaN is skipped, 3 sets both min and
    // max, 5 raises max and 1 lowers min, giving 1 .. 5. The else-if is safe because a value above
    // max cannot also lie below min.
    for (int j = 0; j < n; ++j) {
        set.GetPattern(j, mPattern);
        for (int i = 0; i < f; ++i) {
            const float v = mPattern.mData[i];
            if (std::isnan(v)) continue;
            if (!seen[size_t(i)]) {
                mMin[size_t(i)] = mMax[size_t(i)] = v;
                seen[size_t(i)] = 1;
            } else if (v > mMax[size_t(i)]) {
                mMax[size_t(i)] = v;
            } else if (v < mMin[size_t(i)]) {
                mMin[size_t(i)] = v;
            }
        }
    }
    return true;
}

void KOLV_MinMaxNormalizer::Normalize(KOLV_PatternSet& set) {
    const int f = mNumFeatures;
    std::vector<float> scale(static_cast<size_t>(f));
    for (int i = 0; i < f; ++i) {
        // Example: min 2, max 6 gives scale 0.25, so x = 4 maps to 0.5 and x = 10 to 2. Values
        // outside the training range fall outside 0 .. 1, and a constant feature maps to 0.
        const float range = mMax[size_t(i)] - mMin[size_t(i)];
        scale[size_t(i)] = range == 0.0f ? 0.0f : 1.0f / range;
    }
    for (int j = 0; j < set.NumPatterns(); ++j) {
        set.GetPattern(j, mPattern);
        for (int i = 0; i < f; ++i)
            mPattern.mData[i] = (mPattern.mData[i] - mMin[size_t(i)]) * scale[size_t(i)];
        set.SetPattern(j, mPattern);
    }
}

// Multiplies by the range itself rather than by a stored scale, so a constant feature returns as
// its min whatever the stored value is. Example: min 2, max 6, 0.5 gives 4.
void KOLV_MinMaxNormalizer::Reverse(KOLV_PatternSet& set) {
    const int f = mNumFeatures;
    for (int j = 0; j < set.NumPatterns(); ++j) {
        set.GetPattern(j, mPattern);
        for (int i = 0; i < f; ++i) {
            mPattern.mData[i] =
                mPattern.mData[i] * (mMax[size_t(i)] - mMin[size_t(i)]) + mMin[size_t(i)];
        }
        set.SetPattern(j, mPattern);
    }
}

bool KOLV_MinMaxNormalizer::WriteFile(const char* path) const {
    FILE* stream = std::fopen(path, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    // %g keeps six significant digits, so values read back may differ from the trained ones in
    // later digits.
    std::fprintf(stream, "%d\n", mNumFeatures);
    for (float v : mMin) std::fprintf(stream, " %g", double(v));
    std::fprintf(stream, "\n");
    for (float v : mMax) std::fprintf(stream, " %g", double(v));
    std::fprintf(stream, "\n");
    // The result of KOLV_FinishWriting on the stream becomes this method's result.
    return KOLV_FinishWriting(stream, path);
}

bool KOLV_MinMaxNormalizer::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    // When seeking fails, size stays -1 and any feature count is refused below.
    long size = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0) size = std::ftell(stream);
    std::rewind(stream);

    const char* error = nullptr;
    std::string word;
    long count = -1;
    if (!ReadWord(stream, word)) {
        error = "feature count missing";
    } else {
        char* end = nullptr;
        errno = 0;
        count = std::strtol(word.c_str(), &end, 10);
        // Base-10 whole numbers only: "12" passes; "12a", "-1" and anything above INT_MAX are
        // refused.
        if (*end != '\0' || errno == ERANGE || count < 0 || count > INT_MAX) {
            error = "feature count out of range";
        } else if (size < 0 || double(count) * 4.0 > double(size)) {
            // Two values per feature of at least two characters each.
            error = "feature count larger than the file";
        }
    }
    // Parsing into a local object leaves *this as it was on any failure.
    KOLV_MinMaxNormalizer model;
    if (!error) {
        model.mNumFeatures = int(count);
        model.AllocateArrays();
        // After the first error the remaining reads are skipped. Anything after the maxima, such
        // as header lines, is never read.
        for (float& v : model.mMin)
            if (!error && !ReadFloatWord(stream, v)) error = "minimum missing";
        for (float& v : model.mMax)
            if (!error && !ReadFloatWord(stream, v)) error = "maximum missing";
    }
    std::fclose(stream);
    if (error) {
        std::fprintf(stderr, "Error: Invalid normalizer file %s: %s\n", path, error);
        return false;
    }
    *this = std::move(model);
    return true;
}
