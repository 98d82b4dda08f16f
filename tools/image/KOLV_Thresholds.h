// Turning an image into a binary image: a cut at a given value, and four ways
// of finding the cut from the grey-level histogram of plane 0 (between-class
// variance, entropy, a fit of two Gaussians, fuzziness).
#ifndef KOLV_THRESHOLDS_H
#define KOLV_THRESHOLDS_H

#include "KOLV_Image.h"

// Level histogram of plane 0.  A pixel's level is its value truncated toward
// zero; pixels that are not numbers or whose level lies outside 0..255 have
// no bin.  The bins are divided by the number of counted pixels above level 0
// and bin 0 is then cleared, so p[1..255] sum to 1; with no counted pixel
// above level 0 every bin is 0.
void buildPDF(float p[256], const KOLV_Image& image);

// The cut-off level of each method, from a level histogram.
double KOLV_OtsuLevel(const float p[256]);
double KOLV_KapurLevel(const float p[256]);  // 1 when no level has entropy above 0
double KOLV_TwoModalLevel(const float p[256]);
double KOLV_FuzzyLevel(const float p[256], int flag);  // flag 0 Shannon, else Yager

// The same, from plane 0 of an image whose pixels are levels 0..255.
double KOLV_Otsu(const KOLV_Image& image);
double KOLV_Kapur(const KOLV_Image& image);
double KOLV_TwoModal(const KOLV_Image& image);
double KOLV_Fuzzy(const KOLV_Image& image, int flag);

// Entropy term -q ln q of bin i for a class of weight W, q = p[i] / W, in
// single precision; 0 for an empty bin or class.
double getEntropy(const float p[256], int i, double W);

// exp(-(x - mean)^2 / (2 sd^2)), or 0 when the exponent is below -20.
double calGaussian(double x, double mean, double sd);

// Squared error of the two-Gaussian model against the histogram.
double getError(const float p[256], double A1, double mu1, double s1, double A2, double mu2,
                double s2);

// Membership of level i in its class: levels up to t belong to the class of
// mean mu1, the others to that of mean mu2.
double Ux(int i, double t, double mu1, double mu2);
// Shannon's function of a membership; 0 outside (0, 1).
double Shannon(double u);
// Yager's measure of threshold t (not weighted by the histogram).
double Yager(double mu1, double mu2, double t);
// Fuzziness of threshold t: the histogram-weighted Shannon sum (flag 0) or
// Yager's measure (any other flag).
double fuzzy(const float p[256], double mu1, double mu2, double t, int flag);

// Every pixel of every plane: 0 where cutoff > v, else 1 (a pixel equal to
// the cut-off, or one that is not a number, gives 1).  The output must have
// the input's size.
void KOLV_Threshold(const KOLV_Image& input, float cutoff, KOLV_Image& output);

// Smallest and largest pixel of plane 0 (pixels that are not numbers are
// passed over).
struct KOLV_LevelRange {
    float min;
    float max;
};

// Brings plane 0 to the levels 0..255 in place, v' = (v - min) * 255 /
// (max - min), every pixel 255 when max equals min; other planes keep their
// values.  Returns the range found.
KOLV_LevelRange KOLV_RescalePlane0(KOLV_Image& image);

// A level of the rescaled plane back in the input's units.
double KOLV_LevelToValue(const KOLV_LevelRange& range, double level);

#endif
