// Filters that compute each output pixel from a window of input pixels: a
// linear kernel, grey-level erosion and dilation with a mask, the median, the
// mode and the local energy of a cube window, and the boundary of a binary
// image.  Inputs are not changed; the output must already have the input's
// size and holds a copy of the input, so pixels a filter does not compute keep
// the input's values.
#ifndef KOLV_WINDOW_FILTERS_H
#define KOLV_WINDOW_FILTERS_H

#include "KOLV_Image.h"

// Kernel and mask windows: cell (i, j, k) of a kx x ky x kz kernel lies over
// input pixel (x - kx/2 + i, y - ky/2 + j, z - kz/2 + k) for output pixel
// (x, y, z) (a correlation, not flipped).  Only the pixels whose whole window
// lies inside the image are computed.

// Sum of kernel x pixel over the window, accumulated in single precision.
void KOLV_SpatialFilter(const KOLV_Image& input, const KOLV_Image& kernel, KOLV_Image& output);

// Minimum (erosion) of the pixels under the mask cells above 0.95, starting
// from 1, or maximum (dilation) starting from 0.  Pixels that are not numbers
// never win.
void KOLV_Erode(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output);
void KOLV_Dilate(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output);

// The same three filters in their plain form, one pixel at a time, whatever
// the fast switch says: the filters above run them under KOLV_FAST=plain and
// otherwise row loops over eight pixels at once (and, for masks whose every
// cell is on, the extremes of the window's rows), which give the same bits.
// These forms let the two be held against each other.
void KOLV_SpatialFilterByPixel(const KOLV_Image& input, const KOLV_Image& kernel,
                               KOLV_Image& output);
void KOLV_ErodeByPixel(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output);
void KOLV_DilateByPixel(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output);

// Cube windows: for window size w (odd, at least 1) and h = w/2, the window of
// (x, y, z) holds the input pixels within h of it on every axis, clipped at
// the image's borders, in plane, row, x order.  Every pixel is computed.  An
// even or non-positive size prints an error on stderr and returns false
// without touching the output.

// Value at position count/2 of the window sorted with CompareFloat.
bool KOLV_MedianFilter(const KOLV_Image& input, KOLV_Image& output, int w);
// The same median, always from the sorted window.  KOLV_MedianFilter counts
// ranks in a sliding histogram instead when the image holds few distinct
// values (at most 65536); this form lets the two be held against each other.
bool KOLV_MedianFilterSorted(const KOLV_Image& input, KOLV_Image& output, int w);
// Most frequent value of the window (+0 and -0 are one value; a pixel that
// is not a number equals nothing); among equally frequent values the one met
// first in window order wins, and that first occurrence is stored.
bool KOLV_ModeFilter(const KOLV_Image& input, KOLV_Image& output, int w);
// The same mode, always by sorting each window.  KOLV_ModeFilter takes a
// sliding count instead when the image holds at most 256 distinct values;
// this form lets the two be held against each other.
bool KOLV_ModeFilterSorted(const KOLV_Image& input, KOLV_Image& output, int w);
// Mean of v^2 (or of |v| with `absolute`) over the window, in single
// precision, summed in window order.
bool KOLV_Energy(const KOLV_Image& input, KOLV_Image& output, int w, bool absolute);

// For every pixel of every plane: 0 where the pixel is 0, else 1 when the
// 3 x 3 neighbourhood of its position in plane 0 (mirrored at the borders)
// holds a 0, else 0.
void KOLV_Boundary(const KOLV_Image& input, KOLV_Image& output);

// The ascending order of the median: 1 when a comes after b, -1 when before,
// 0 when they are the same bits.  Numbers in numeric order with -0 before +0,
// then every value that is not a number (in a fixed order of their bits), so
// sorting is
// deterministic.
int CompareFloat(float a, float b);

#endif
