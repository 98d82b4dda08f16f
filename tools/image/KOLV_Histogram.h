// A histogram of pixel values over a fixed range, and the histogram
// equalisation built on it.  The histogram text file holds "%d %f %f\n" (bin
// count, minimum, maximum), then one line "%d\n" per bin with its count.
#ifndef KOLV_HISTOGRAM_H
#define KOLV_HISTOGRAM_H

#include "KOLV_Image.h"

class KOLV_Histogram {
public:
    // Counts every pixel of the image that is a number: a value at or above
    // max goes to the last bin, one below min to bin 0, any other to bin
    // (int)(bins / (max - min) * (v - min)), capped at the last bin.  A bin
    // count below 1 makes a histogram without bins.
    KOLV_Histogram(const KOLV_Image& image, float min, float max, int bins);

    // Reads a histogram text file; the total is the sum of the counts.  A
    // file that cannot be opened ("Could not open histogram file %s for
    // read.\n") or whose bin count or counts are missing, negative or too
    // large ("Error: Bad histogram file %s\n") leaves the histogram without
    // bins.  Messages go to stderr.
    explicit KOLV_Histogram(const char* path);

    ~KOLV_Histogram();
    KOLV_Histogram(const KOLV_Histogram&) = delete;
    KOLV_Histogram& operator=(const KOLV_Histogram&) = delete;

    // Sets each pixel of the output (the input's size) to the equalised
    // level of its input pixel's bin: level * (max - min) / bins + min.  NaN
    // pixels keep their value.  Nothing happens without bins.
    void Equalize(const KOLV_Image& input, KOLV_Image& output) const;

    // Fills levels[0 .. bins-1] with the level of each bin: the bins are
    // walked in order, and each level j takes bins while the count so far is
    // below (j + 1) * total / bins.  Bins that get no level map to 0.
    void Equalization(int* levels) const;

    // Writes the histogram text file.  False, with a message on stderr, when
    // the file cannot be opened or written.
    bool WriteTextFile(const char* path) const;

    int mNumBins;      // number of bins n
    int mTotal;        // number of values counted
    int* mBinCounts;   // n counts, owned
    float mMin;        // the value range
    float mMax;

private:
    // The bin of a value that is a number.
    int Bin(float value) const;
};

#endif
