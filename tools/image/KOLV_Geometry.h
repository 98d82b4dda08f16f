// Operations that change where pixels lie: turning an image about the z
// axis, cutting a box out of it, resampling it by a factor with box means,
// and assembling an image from several inputs under a control image.
#ifndef KOLV_GEOMETRY_H
#define KOLV_GEOMETRY_H

#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Point.h"

// A new image of the given size, or false after
// "Error: Image size %lld x %lld x %lld is too large\n" when its pixel count
// does not fit an image.
bool KOLV_MakeImage(long long width, long long height, long long depth, KOLV_Image& image);

// Plane 0 of image turned by angle (radians) into result, just large enough
// for the turned corners (columns x, upward coordinate -row, each turned
// coordinate truncated toward zero).  Prints the turned geometry on stdout.
// False when the result would be too large.
bool KOLV_Rotate(const KOLV_Image& image, double angle, KOLV_Image& result);

// Whether a box of extent[a] pixels from origin[a] on each axis lies inside
// an image of the given size (no negative origin, no empty side); when it
// does not, prints "Error: Origin for crop is invalid. Input image is not big
// enough.\n" on stderr.  Sizes only: nothing is allocated.
bool KOLV_CropFits(const KOLV_Point& size, const long long origin[3], const long long extent[3]);

// output = the box of image at origin of output's size; false with a
// message when the box does not fit.
bool KOLV_Crop(const KOLV_Image& image, const KOLV_Point& origin, KOLV_Image& output);

// Two base-10 integers of one option value, the second read from where the
// first ended (0 when missing).
void GetRange(const char* text, int* min, int* max);

// image resized by the factor s (> 0): each pixel of plane 0 is the mean of
// a window of the input (mirrored at the borders), NaN for an empty window;
// planes above 0 stay 0.  Prints "X %d Y %d\n".  False when the result would
// be too large.
bool KOLV_Resample(const KOLV_Image& image, double s, KOLV_Image& result);

// Every pixel of output (a copy of control) from the input that control's
// value at that pixel, truncated toward zero, names.  False with a message
// on a size mismatch or a control value that names no input.
bool KOLV_Collage(const KOLV_Image& control, const std::vector<KOLV_Image>& inputs, int count,
                  KOLV_Image& output);

#endif
