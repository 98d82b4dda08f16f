// GIF images in and out of float arrays (width x height values, x fastest),
// through libgd.  Only the GIF programs link this library.
//
// Every function reports a failure by its result after one message on
// stderr; the messages have no line end.
#ifndef KOLV_GIF_H
#define KOLV_GIF_H

#include "KOLV_ColorTable.h"

// The palette index of every pixel, divided by 255 unless keep is set.  The
// array is the caller's (delete[]); null on failure.
float* KOLV_ReadGif(const char* path, int& width, int& height, bool keep);

// The palette colour of every pixel in three new arrays owned by the caller,
// divided by 255 unless keep is set.  False on failure, with no arrays.
bool KOLV_ReadColorGif(const char* path, int& width, int& height, float*& red, float*& green,
                       float*& blue, bool keep);

// A grey-level GIF: the values scaled by 255 / m, where m is the largest
// value when at least 1, else by 255, truncated and clamped to 0..255;
// palette entry i is (i, i, i).  NaN gives 0 and does not count for m.
bool KOLV_WriteGif(const char* path, int width, int height, const float* values);

// A GIF whose pixel indices are the table's lookups and whose palette is the
// table's.
bool KOLV_WriteGif(const char* path, const KOLV_ColorTable* table, int width, int height,
                   const float* values);

// A label GIF: a negative label is black (index 255), any other label v the
// colour v mod 10 of a fixed palette of ten.
bool KOLV_WriteLbl(const char* path, int width, int height, const float* values);

// The runs of the GIF programs; each returns the exit status.
struct KOLV_ImageToGifJob {
    const char* input = nullptr;   // image binary file
    const char* output = nullptr;  // GIF
    const char* table = nullptr;   // colour table file, or null
    float low = 0.0f;              // linear range, used when high > low
    float high = -1.0f;
};
int KOLV_RunImageToGif(const KOLV_ImageToGifJob& job);

struct KOLV_GifToImageJob {
    const char* input = nullptr;   // GIF
    const char* output = nullptr;  // image binary file, or the base of three
    bool colour = false;           // red, green and blue into three files
    bool keep = false;             // 0..255 rather than divided by 255
    bool header = true;
};
int KOLV_RunGifToImage(const KOLV_GifToImageJob& job);

int KOLV_RunLabelsToGif(const char* input, const char* output);

#endif
