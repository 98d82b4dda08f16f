// The colour table: maps values to the 256 palette indices of a GIF, either
// by a linear value range or by the value intervals of a colour table file,
// and the writer of such a file that spreads the default ramp over a range.
//
// Needs no GIF library: the image tools that quantise values link it too.
#ifndef KOLV_COLORTABLE_H
#define KOLV_COLORTABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class KOLV_ColorTable {
public:
    // A linear table for [min, max] with the default palette; every slot's
    // interval undefined.
    KOLV_ColorTable(float min, float max);
    // Holds no owned memory.
    ~KOLV_ColorTable() {}

    // Default palette (0 black, 1 white, 2..255 the blue-green-red ramp) and
    // every interval undefined (low 1, high 0).
    void InitializeColorTable();

    // The palette index 0..255 of a value.  A linear table: below the range
    // 0, above it 1, inside it 2..255.  A table read from a file: the slot
    // whose interval holds the value (binary search when the table is in
    // order, else the first such slot), 0 when there is none.  NaN gives 0.
    int LookupIndex(float value) const;

    // LookupIndex of count values into indices: the same answers, with the
    // table's kind looked at once rather than per value.
    void LookupIndices(const float* values, std::size_t count, unsigned char* indices) const;

    // Reads a colour table file: one slot per line, six numbers (slot, low,
    // high, red, green, blue) separated by blanks, tabs, commas.  Prints the
    // slot count and whether the table is in order on stdout.  False, with a
    // message on stderr, when the file cannot be opened or read or names a
    // slot outside 0..255 (the slots read before it are kept).
    bool ReadTxtFile(const char* path);

    // The first position at or after text that is not a blank, tab, comma or
    // newline.
    static const char* SkipWhitespaceAndCommas(const char* text);

    bool mLinear;    // made for a value range and no file read since
    bool mInOrder;   // defined slots are 0..k-1 with ascending intervals
    int mRed[256];
    int mGreen[256];
    int mBlue[256];
    float mLow[256];  // closed interval of each slot; low 1, high 0: undefined
    float mHigh[256];
    float mMin;
    float mMax;
    float mScale;    // 253 / (mMax - mMin), 0 when mMin >= mMax
    int mNumSlots;   // defined slots after ReadTxtFile

private:
    // The first matching slot depends only on where a value falls among the
    // sorted interval ends: on an end itself, or in the open gap between two
    // neighbouring ends.  Both answers are precomputed once, so a table that
    // is not in order costs a search among the ends per value instead of a
    // scan of 256 intervals.  The search starts from a bucket chosen by the
    // top bits of the value's ordered bit pattern, which leaves a handful of
    // ends to search whatever the scale of the values.  Built on the first
    // lookup after the intervals change through this class; code that edits
    // mLow or mHigh directly afterwards must call InitializeColorTable or
    // ReadTxtFile again.
    void BuildScanLookup() const;
    int ScanLookup(float value) const;
    // ScanLookup for a value whose finer bucket holds an end; bits is the
    // value's ordered bit pattern.
    int SearchEnds(float value, std::uint32_t bits) const;
    // The answer for the ordered bit pattern of a value from the buckets and
    // their pieces, or the mark to search.
    unsigned short PieceAnswer(std::uint32_t bits) const;

    static constexpr std::size_t kEndPadding = 4;
    mutable bool mScanReady = false;
    // The sorted distinct interval ends, then kEndPadding NaNs, which no
    // value is below or equal to, so a search may read past the last end.
    mutable std::vector<float> mEnds;
    // mAnswer[2i]: first slot over the gap just below mEnds[i] (0 below the
    // lowest end and above the highest); mAnswer[2i+1]: first slot holding
    // mEnds[i].
    mutable std::vector<unsigned char> mAnswer;
    mutable std::vector<unsigned short> mBucketStart;  // first end of each bucket
    // The block of each bucket's pieces in mFine; the answer of each piece
    // that holds no end, else a mark to search.
    mutable std::vector<unsigned short> mCoarse;
    mutable std::vector<unsigned short> mFine;
};

// Writes the colour table file that spreads the default ramp over [min, max]
// in 254 intervals (slots 2..255), with slot 0 for everything up to min and
// slot 1 for everything from max on.  False, with a message on stderr, when
// the file cannot be opened or written.
bool KOLV_WriteColorTableFile(const char* path, float min, float max);

#endif
