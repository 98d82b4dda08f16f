// The discrete Fourier transform of any length (split by the smallest prime
// factor, prime lengths transformed directly) and the two-dimensional
// transform of an image's plane 0.  The forward transform is scaled by 1/N.
#ifndef KOLV_FOURIER_H
#define KOLV_FOURIER_H

#include <vector>

#include "KOLV_Image.h"

// Direct transform of (re, im); the exponent is negative for the forward
// transform and positive for the inverse; with scale both sums are divided
// by the length.
void DFT1D(bool inverse, bool scale, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm);

// Mixed-radix transform; the forward one is scaled by 1/N, the inverse not.
void FFT1D(bool inverse, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm);

// Plane 0 of real and imag (images of the input's size) receives the real
// and imaginary parts of the transform of the input's plane 0: every row,
// stored as float, then every column.  Other planes are not touched.
void KOLV_FFT(const KOLV_Image& input, KOLV_Image& real, KOLV_Image& imag);

#endif
