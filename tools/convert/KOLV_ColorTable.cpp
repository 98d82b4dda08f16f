#include "KOLV_ColorTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "KOLV_Tool.h"

namespace {

bool Undefined(float low, float high) {
    return low == 1.0f && high == 0.0f;
}

// The default ramp colour of slot i (2..255): from nearly blue through green
// to red.
void RampColour(int i, int* red, int* green, int* blue) {
    *red = i;
    *green = i < 128 ? 2 * i : 2 * (255 - i);
    *blue = 255 - i;
}

// A line that holds no number at all: only separators and a carriage return.
bool OnlySeparators(const char* line) {
    for (const char* p = line; *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != ',' && *p != '\n' && *p != '\r') return false;
    }
    return true;
}

int ClampColour(double value) {
    return std::clamp(KOLV_FloatToInt(value), 0, 255);
}

// The bits of a float as an unsigned number in the float's order (for every
// value but NaN, with -0 before +0).
uint32_t OrderedBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Buckets of the ordered bit patterns: the top 16 bits (sign, exponent and
// seven bits of mantissa), so each bucket spans under 1 % of its values.
constexpr int kBucketShift = 16;
constexpr size_t kBuckets = size_t(1) << (32 - kBucketShift);

// Each search bucket is split once more by the next bits of the pattern
// (kFineBits), and every piece without an end inside gets its answer: the
// whole piece lies in one gap between ends.  Only the pieces of the few
// buckets with ends are stored one by one; a bucket without an end shares a
// block of equal answers with every such bucket of the same answer.
constexpr int kFineBits = 6;
constexpr int kFineShift = kBucketShift - kFineBits;
constexpr uint32_t kFineMask = (uint32_t(1) << kFineBits) - 1;
constexpr unsigned short kSearch = 0x100;  // an end in the piece: search

}  // namespace

KOLV_ColorTable::KOLV_ColorTable(float min, float max)
    : mLinear(true), mInOrder(false), mMin(min), mMax(max), mNumSlots(0) {
    mScale = min < max ? 253.0f / (max - min) : 0.0f;
    InitializeColorTable();
}

void KOLV_ColorTable::InitializeColorTable() {
    mRed[0] = mGreen[0] = mBlue[0] = 0;
    mRed[1] = mGreen[1] = mBlue[1] = 255;
    for (int i = 2; i < 256; ++i) RampColour(i, &mRed[i], &mGreen[i], &mBlue[i]);
    for (int i = 0; i < 256; ++i) {
        mLow[i] = 1.0f;
        mHigh[i] = 0.0f;
    }
    mScanReady = false;
}

const char* KOLV_ColorTable::SkipWhitespaceAndCommas(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == ',' || *text == '\n') ++text;
    return text;
}

int KOLV_ColorTable::LookupIndex(float value) const {
    if (std::isnan(value)) return 0;
    if (mLinear) {
        if (value < mMin) return 0;
        if (value > mMax) return 1;
        // Clamped before truncation: rounding at the range's ends and an
        // infinite range stay inside the ramp.
        float step = (value - mMin) * mScale;
        if (!(step > 0.0f)) step = 0.0f;
        if (step > 253.0f) step = 253.0f;
        return int(step) + 2;
    }
    if (mInOrder) {
        int lo = 0;
        int hi = mNumSlots - 1;
        while (hi >= lo) {
            const int mid = lo + (hi - lo + 1) / 2;
            if (value < mLow[mid]) {
                hi = mid - 1;
            } else if (value > mHigh[mid]) {
                lo = mid + 1;
            } else {
                return mid;
            }
        }
        return 0;
    }
    return ScanLookup(value);
}

void KOLV_ColorTable::BuildScanLookup() const {
    mEnds.clear();
    for (int s = 0; s < 256; ++s) {
        // A slot whose interval holds no value (the undefined marker among
        // them) never matches and adds no ends.
        if (!(mLow[s] <= mHigh[s])) continue;
        // -0 and +0 are one end (the intervals compare them equal); kept as
        // +0 so that the ends' bit patterns follow their order.
        mEnds.push_back(mLow[s] == 0.0f ? 0.0f : mLow[s]);
        mEnds.push_back(mHigh[s] == 0.0f ? 0.0f : mHigh[s]);
    }
    std::sort(mEnds.begin(), mEnds.end());
    mEnds.erase(std::unique(mEnds.begin(), mEnds.end()), mEnds.end());

    const size_t n = mEnds.size();
    // Gaps below the lowest end (i = 0) and above the highest (i = n) stay 0.
    mAnswer.assign(2 * n + 2, 0);
    std::vector<bool> endDone(n, false), gapDone(n + 1, false);
    for (int s = 0; s < 256; ++s) {
        if (!(mLow[s] <= mHigh[s])) continue;
        // Ends are exactly the slots' bounds, so the slot covers a run of
        // consecutive ends and the gaps between them.
        const size_t first = size_t(
            std::lower_bound(mEnds.begin(), mEnds.end(), mLow[s] == 0.0f ? 0.0f : mLow[s]) -
            mEnds.begin());
        const size_t last = size_t(
            std::lower_bound(mEnds.begin(), mEnds.end(), mHigh[s] == 0.0f ? 0.0f : mHigh[s]) -
            mEnds.begin());
        for (size_t i = first; i <= last; ++i) {
            if (!endDone[i]) {
                endDone[i] = true;
                mAnswer[2 * i + 1] = static_cast<unsigned char>(s);
            }
            // The gap just above end i is the gap below end i + 1.
            if (i < last && !gapDone[i + 1]) {
                gapDone[i + 1] = true;
                mAnswer[2 * (i + 1)] = static_cast<unsigned char>(s);
            }
        }
    }

    // mBucketStart[b]: the number of ends whose bit pattern lies below bucket
    // b, so bucket b holds the ends from mBucketStart[b] to mBucketStart[b+1].
    mBucketStart.assign(kBuckets + 1, 0);
    for (float end : mEnds) ++mBucketStart[(OrderedBits(end) >> kBucketShift) + 1];
    for (size_t b = 1; b <= kBuckets; ++b) mBucketStart[b] += mBucketStart[b - 1];

    // mCoarse[b]: the number of bucket b's block of pieces in mFine.  The
    // buckets without an end share one block per answer.
    const size_t kPieces = size_t(kFineMask) + 1;
    mCoarse.resize(kBuckets);
    mFine.clear();
    int constantBlock[256];
    std::fill(constantBlock, constantBlock + 256, -1);
    for (size_t b = 0; b < kBuckets; ++b) {
        size_t below = mBucketStart[b];  // ends below the piece
        const size_t stop = mBucketStart[b + 1];
        if (below == stop) {
            const unsigned char answer = mAnswer[2 * below];
            if (constantBlock[answer] < 0) {
                constantBlock[answer] = int(mFine.size() / kPieces);
                mFine.insert(mFine.end(), kPieces, answer);
            }
            mCoarse[b] = static_cast<unsigned short>(constantBlock[answer]);
            continue;
        }
        mCoarse[b] = static_cast<unsigned short>(mFine.size() / kPieces);
        for (uint32_t piece = 0; piece <= kFineMask; ++piece) {
            const uint32_t first = (uint32_t(b) << kFineBits) | piece;
            while (below < stop && (OrderedBits(mEnds[below]) >> kFineShift) < first) ++below;
            const bool holdsEnd = below < stop && (OrderedBits(mEnds[below]) >> kFineShift) == first;
            mFine.push_back(holdsEnd ? kSearch : mAnswer[2 * below]);
        }
    }
    mEnds.insert(mEnds.end(), kEndPadding, std::numeric_limits<float>::quiet_NaN());
    mScanReady = true;
}

unsigned short KOLV_ColorTable::PieceAnswer(uint32_t bits) const {
    return mFine[(size_t(mCoarse[bits >> kBucketShift]) << kFineBits) |
                 ((bits >> kFineShift) & kFineMask)];
}

int KOLV_ColorTable::ScanLookup(float value) const {
    if (!mScanReady) BuildScanLookup();
    value += 0.0f;  // -0 as +0, as the ends are kept; every other value as it is
    const uint32_t bits = OrderedBits(value);
    const unsigned short answer = PieceAnswer(bits);
    if (answer != kSearch) return answer;
    return SearchEnds(value, bits);
}

int KOLV_ColorTable::SearchEnds(float value, uint32_t bits) const {
    // The first end not below the value: none in earlier buckets, and every
    // end of a later bucket lies above the value.  Most buckets hold a few
    // ends at most: those are counted without a branch on the values, and
    // the ends after the bucket (or the padding) add nothing to the count.
    const size_t bucket = bits >> kBucketShift;
    size_t i = mBucketStart[bucket];
    const size_t stop = mBucketStart[bucket + 1];
    const float* ends = mEnds.data();
    if (stop - i > kEndPadding) {
        i = size_t(std::lower_bound(ends + i, ends + stop, value) - ends);
    } else {
        static_assert(kEndPadding == 4, "the count below reads kEndPadding ends");
        i += size_t(ends[i] < value) + size_t(ends[i + 1] < value) + size_t(ends[i + 2] < value) +
             size_t(ends[i + 3] < value);
    }
    return mAnswer[2 * i + size_t(ends[i] == value)];
}

void KOLV_ColorTable::LookupIndices(const float* values, size_t count,
                                    unsigned char* indices) const {
    if (mLinear || mInOrder) {
        for (size_t i = 0; i < count; ++i) {
            indices[i] = static_cast<unsigned char>(LookupIndex(values[i]));
        }
        return;
    }
    // ScanLookup with its preparation done once for all values.
    if (!mScanReady) BuildScanLookup();
    for (size_t i = 0; i < count; ++i) {
        const float value = values[i] + 0.0f;
        const uint32_t bits = OrderedBits(value);
        const unsigned short answer = PieceAnswer(bits);
        int index;
        if (std::isnan(value)) {
            index = 0;
        } else if (answer != kSearch) {
            index = answer;
        } else {
            index = SearchEnds(value, bits);
        }
        indices[i] = static_cast<unsigned char>(index);
    }
}

bool KOLV_ColorTable::ReadTxtFile(const char* path) {
    mLinear = false;
    mScanReady = false;
    FILE* file = std::fopen(path, "r");
    if (!file) {
        std::fprintf(stderr, "Error: Could not open color table %s\n", path);
        return false;
    }

    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, file) != -1) {
        // Read as a slot, an empty line would silently replace slot 0.
        if (OnlySeparators(line)) continue;
        double number[6];
        const char* p = SkipWhitespaceAndCommas(line);
        for (double& v : number) {
            char* end = nullptr;
            v = std::strtod(p, &end);
            p = SkipWhitespaceAndCommas(end);
        }
        const int slot = KOLV_FloatToInt(number[0]);
        if (slot < 0 || slot > 255) {
            std::fprintf(stderr, "Error: Array index %d is out of bounds. Max is %d", slot, 255);
            std::free(line);
            std::fclose(file);
            return false;
        }
        mLow[slot] = float(number[1]);
        mHigh[slot] = float(number[2]);
        mRed[slot] = ClampColour(number[3]);
        mGreen[slot] = ClampColour(number[4]);
        mBlue[slot] = ClampColour(number[5]);
    }
    std::free(line);
    // A read error is no end of the table.
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "Error: Could not read color table %s\n", path);
        return false;
    }

    mNumSlots = 0;
    bool consecutive = true;
    for (int s = 0; s < 256; ++s) {
        if (Undefined(mLow[s], mHigh[s])) continue;
        if (s != mNumSlots) consecutive = false;
        ++mNumSlots;
    }
    mInOrder = consecutive;
    for (int s = 0; mInOrder && s < mNumSlots; ++s) {
        // An end that is not a number compares false both ways: the search
        // would stop in its slot for any value, so such a table is scanned.
        if (std::isnan(mLow[s]) || std::isnan(mHigh[s])) mInOrder = false;
        if (s > 0 && mLow[s] < mHigh[s - 1]) mInOrder = false;
    }

    std::printf("KOLV_ColorTable: %s has %d slots defined.\n", path, mNumSlots);
    std::printf("KOLV_ColorTable: %s is %s.\n", path, mInOrder ? "in order" : "not in order");
    return true;
}

bool KOLV_WriteColorTableFile(const char* path, float min, float max) {
    FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    const float step = (max - min) / 254.0f;
    std::fprintf(file, "0 -99999999 %f   0   0   0\n", double(min));
    std::fprintf(file, "1 %f 999999999 255 255 255\n", double(max));
    // Accumulated, not recomputed from i: the files in use were made so.
    float lo = min;
    float hi = min + step;
    for (int i = 2; i < 256; ++i) {
        int red, green, blue;
        RampColour(i, &red, &green, &blue);
        std::fprintf(file, "%3d %f %f %3d %3d %3d\n", i, double(lo), double(hi), red, green, blue);
        lo += step;
        hi += step;
    }
    return KOLV_FinishWriting(file, path);
}
