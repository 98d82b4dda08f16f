// What the image programs share around their operation: reading one or
// several input images, the run from input file to output file (the output
// starts as a copy of the input, so pixels an operation does not compute keep
// the input's values), and the threshold text files.
#ifndef KOLV_IMAGE_TOOL_H
#define KOLV_IMAGE_TOOL_H

#include <functional>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Tool.h"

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

// The files of a program run from -i <input> to -o <output>.
struct KOLV_InputOutput {
    const char* input = nullptr;
    const char* output = nullptr;
};

// Parses the options of a program with the option string `options` that
// takes -i <input>, -o <output> and, when `letter` is not 0, the option
// `letter`, whose value (the last one given) goes to *extra, which is left
// as it is when the option is absent.  -h, any other option of the string or
// a missing -i or -o shows `help` and ends the program with status 1.
KOLV_InputOutput KOLV_ParseInputOutput(int argc, char** argv, const KOLV_HelpText& help,
                                       const char* options, int letter, const char** extra);

// The main of a program that runs one operation from -i <input> to
// -o <output>, with -f <kernel> as well when `withKernel`: -h, any other
// option or a missing one shows `help` and ends with status 1.  Returns the
// status of the run.
int KOLV_RunImageProgram(int argc, char** argv, const KOLV_HelpText& help, bool withKernel,
                         const KOLV_ImageOperation& operation);

// The main of a program that maps an image's numbers from -i <input> to
// -o <output>: the output is written even when the image holds no numbers,
// which ends with "Error: Image %s holds no numbers" and status 1.
int KOLV_RunNumbersProgram(int argc, char** argv, const KOLV_HelpText& help,
                           bool (*map)(const KOLV_Image& input, KOLV_Image& output));

// KOLV_RunImageProgram with -f for a filter of the input with the kernel that
// cannot fail.
int KOLV_RunKernelFilterProgram(int argc, char** argv, const KOLV_HelpText& help,
                                void (*filter)(const KOLV_Image& input, const KOLV_Image& kernel,
                                               KOLV_Image& output));

// The operation of a window filter: the output from the input with the window
// size (and whether -a was given).  False when the size cannot be used.
using KOLV_WindowOperation =
    std::function<bool(const KOLV_Image& input, KOLV_Image& output, int size, bool absolute)>;

// The main of a window filter program: -i <input>, -o <output>,
// -w <size> (default 5) and, when `withAbsolute`, the flag -a.  -h, any other
// option or a missing -i or -o shows `help` and ends with status 1.  The
// output is written even when the operation fails (then an unchanged copy).
int KOLV_RunWindowProgram(int argc, char** argv, const KOLV_HelpText& help, bool withAbsolute,
                          const KOLV_WindowOperation& operation);

// Writes a cut-off as "%f\n" into a text file (created or truncated).  False
// with a message on stderr when the file cannot be created or written.
bool KOLV_WriteThresholdFile(const char* name, double cutoff);

// The run of a program that finds its cut-off in the level histogram: plane 0
// is rescaled to the levels 0..255, `level` finds the cut-off level T on the
// rescaled image, and T in the input's units goes to `thresholdFile` before
// the output image is written.  With `cutRescaled` the output is the rescaled
// image cut at T (every plane); otherwise it is the input as read cut at the
// cut-off in the input's units.  Returns the exit status; a threshold file
// that cannot be written makes it 1 (the image is still written).  An output
// that is the threshold file is refused first, with status 1.
int KOLV_RunLevelThreshold(const char* input, const char* output,
                           const std::function<double(const KOLV_Image&)>& level,
                           const char* thresholdFile, bool cutRescaled);

// The main of a histogram threshold program: -i <input> and -o <output>; -h,
// -t or any other option, or a missing one, shows `help` and ends with status
// 1.  Runs KOLV_RunLevelThreshold with the rescaled image cut.
int KOLV_RunLevelThresholdProgram(int argc, char** argv, const KOLV_HelpText& help,
                                  const std::function<double(const KOLV_Image&)>& level,
                                  const char* thresholdFile);

// The operation of a program that combines two images into the output, which
// starts as a copy of the first; false when it failed (it has printed why).
using KOLV_TwoImageOperation =
    std::function<bool(const KOLV_Image& first, const KOLV_Image& second, KOLV_Image& output)>;

// Reads the images named in `inputs` (KOLV_ReadImageList), which must be
// exactly two ("Error: Expected two input images, got %d\n" on stderr), runs
// the operation on a copy of the first and writes it to `output`.  Nothing is
// written when a read or the operation fails.  Returns the exit status: 0, or
// 1 when a read, the operation or the write failed.
int KOLV_RunTwoImageJob(const char* inputs, const char* output,
                        const KOLV_TwoImageOperation& operation);

#endif
