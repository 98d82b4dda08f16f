// What the image programs share around their operation: reading one or
// several input images, the run from input file to output file (the output
// starts as a copy of the input, so pixels an operation does not compute keep
// the input's values), and the threshold text files.
#ifndef KOLV_IMAGE_TOOL_H
#define KOLV_IMAGE_TOOL_H

#include <functional>
#include <vector>

#include "KOLV_Image.h"

// Splits a list of image binary file names (blanks, commas or braces between
// them), prints "Infile %d {%s}\n" on stdout before reading each and appends
// the images.  Returns false at the first image that cannot be read (the
// reader has printed why).
bool KOLV_ReadImageList(const char* list, std::vector<KOLV_Image>& images);

// One run of an image program from its files.
struct KOLV_ImageJob {
    const char* input = nullptr;   // image binary file
    const char* output = nullptr;  // image binary file, written with its header
    const char* kernel = nullptr;  // image text file read after the input, or null
    // Whether the output (then an unchanged copy or a partial result) is
    // still written when the operation reports failure.
    bool writeOnFailure = false;
};

// The operation: reads the input (and the kernel, empty when the job has
// none), changes the output, which starts as a copy of the input; false when
// it failed (it has printed why).
using KOLV_ImageOperation =
    std::function<bool(const KOLV_Image& input, const KOLV_Image& kernel, KOLV_Image& output)>;

// Reads the input and kernel, runs the operation on a copy of the input and
// writes it.  Returns the exit status: 0, or 1 when a read, the operation or
// the write failed.
int KOLV_RunImageJob(const KOLV_ImageJob& job, const KOLV_ImageOperation& operation);

// Writes a cut-off as "%f\n" into a text file (created or truncated).  False
// with a message on stderr when the file cannot be created or written.
bool KOLV_WriteThresholdFile(const char* name, double cutoff);

// The run of a program that finds its cut-off in the level histogram: plane 0
// is rescaled to the levels 0..255, `level` finds the cut-off level T on the
// rescaled image, and T in the input's units goes to `thresholdFile` before
// the output image is written.  With `cutRescaled` the output is the rescaled
// image cut at T (every plane); otherwise it is the input as read cut at the
// cut-off in the input's units.  Returns the exit status; a threshold file
// that cannot be written makes it 1 (the image is still written).
int KOLV_RunLevelThreshold(const char* input, const char* output,
                           const std::function<double(const KOLV_Image&)>& level,
                           const char* thresholdFile, bool cutRescaled);

#endif
