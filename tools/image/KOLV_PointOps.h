// Point and range operations of the image family: each output pixel depends on
// its own input pixel (and, for the relative levels, on a box around it) and
// on numbers taken from the whole image.  Outputs must already have the
// input's size; pixels an operation does not compute keep what they hold.
#ifndef KOLV_POINT_OPS_H
#define KOLV_POINT_OPS_H

#include "KOLV_Image.h"

// 1 where low <= v <= high, else 0 (NaN gives 0).
void KOLV_MakeRegion(const KOLV_Image& input, float low, float high, KOLV_Image& output);

// Contrast window from the image's own distribution.  Prints the range
// ("KOLV_WindowXfrm - Min %f Max %f\n") and one Try line per step of the
// search for the level L below which more than a third of the pixels lie;
// the search also stops (with a warning on stderr) when L reaches the largest
// value or no longer grows in single precision.  Then 0 where v <= L, 1
// where v >= max, else (v - L) / (max - L) * 0.75 + 0.25; NaN stays NaN.
// NaN pixels take no part in the range or the counts, but the third is of
// all pixels.  False, with nothing printed and the output untouched, when the
// image holds no numbers.
bool KOLV_WindowXfrm(const KOLV_Image& input, KOLV_Image& output);

// Levels of plane 0 against the mean of the window x window box around each
// pixel (anchored so that the last row and column never enter a mean): high
// above mean + threshold, low below mean - threshold, middle between.  The
// levels are 0, 0.5, 1, or with `keep` 0, 1, 2.  False with a message on
// stderr (output untouched) when the window is below 1 or the image is not
// larger than the window in both directions.
bool KOLV_RelLevel(const KOLV_Image& input, KOLV_Image& output, float threshold, int window,
                   bool keep);

// Levels of plane 0 against the mean and half the standard deviation of the
// mirrored (window/2 * 2 + 1)^2 box centred on each pixel: 2 above mean +
// band, 0 below mean - band, else 1.  Prints "Counts %d %d %d\n" with the
// numbers of pixels set to 0, 1 and 2.  False with a message on stderr
// (output untouched, nothing printed) for a window below 1, or when the
// image with window/2 mirrored pixels on every side cannot be held in
// memory.
bool KOLV_RelLevelSdev(const KOLV_Image& input, KOLV_Image& output, int window);

// Quantises [low, high] (values beyond are clamped) into `levels` levels:
// the level l = 0..levels-1 of each pixel becomes l / (levels - 1), or l
// itself with `keep`.  NaN stays NaN.  False (output untouched) for fewer than
// two levels.
bool KOLV_Quantize(const KOLV_Image& input, KOLV_Image& output, float low, float high,
                   int levels, bool keep);

// Sets every pixel to its index in the colour table file, read into a table
// made for [0, 1]; NaN gives 0.  A table that cannot be read prints its
// message and leaves what it holds (no slot after an open failure, the slots
// read so far otherwise), the map is still made with it, and the result is
// false.
bool KOLV_QuantizeMap(const KOLV_Image& input, KOLV_Image& output, const char* colorTableFile);

// Pixel by pixel p + q ('a'), p - q ('s'), p * q ('m'), p / q ('d', 1 where
// q is 0); any other letter gives 0.  False, with a message on stderr, when
// the output or the second image is not of the first image's size.
bool KOLV_Arithmetic(const KOLV_Image& first, const KOLV_Image& second, char operation,
                     KOLV_Image& output);

// d = p - q: 1 where d > threshold, 0 where -d > threshold, else 0.5.  Size
// checks as KOLV_Arithmetic.
bool KOLV_ImageDiff(const KOLV_Image& first, const KOLV_Image& second, float threshold,
                    KOLV_Image& output);

// factor * v.
void KOLV_Scale(const KOLV_Image& input, float factor, KOLV_Image& output);

// max - v + min over the numbers of the image (NaN stays NaN).  False (output
// untouched) when the image holds no numbers.
bool KOLV_Inverse(const KOLV_Image& input, KOLV_Image& output);

// Prints "Image Size X %d Y %d Z %d\n" and, for an image with pixels, "Image
// Mean %lf, Std. Dev. %lf\n" (population deviation, double precision) of
// all pixels.
void KOLV_ImageStats(const KOLV_Image& input);

// Prints as KOLV_ImageStats, but with the mean and deviation of the finite
// pixels (NaN when there are none), then sets each finite pixel to
// (v - mean) / sd * 0.2 + 0.5 clamped to [0, 1] (0.5 when the deviation is
// 0); NaN stays NaN and an infinite pixel keeps its value.
void KOLV_ImageNormalize(const KOLV_Image& input, KOLV_Image& output);

// Compares two images pixel by pixel (plane by plane, row by row, x fastest)
// and prints on stdout why they differ: "Image sizes do not match: (%d %d %d)
// (%d %d %d)\n", or "Images differ at %d %d %d - %f vs %f\n" for the first
// pixel with |a - b| >= margin (a NaN never differs; with a margin that is
// not a number, any two different numbers differ).  Returns 0 when they do
// not differ, 3 when they do.
int KOLV_CompareImages(const KOLV_Image& first, const KOLV_Image& second, float margin);

#endif
