/*
 * Shared drivers of the image programs. Options are parsed into input and output names. The
 * runners read the input image and, optionally, a text kernel, hand the operation a copy of the
 * input as its output, then write that output. KOLV_RunImageJob is the core, and the program-level
 * runners fill a KOLV_ImageJob from the options and wrap the specific operation in a lambda. The
 * threshold runners rescale plane 0, let a callback pick a level, map it back to input units, cut
 * the image, and record the cut-off in a text file.
 */
#include "KOLV_ImageTool.h"

#include <cstdio>
#include <string>
#include <utility>

#include "KOLV_Getopt.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "KOLV_Thresholds.h"

// Steps run in order: read the input, read the kernel, run the operation, write. Any failed read
// returns 1. A failed operation still has its output written when writeOnFailure is set, but
// returns 1 either way.
int KOLV_RunImageJob(const KOLV_ImageJob& job, const KOLV_ImageOperation& operation) {
    KOLV_Image input;
    if (!input.ReadBinFile(job.input)) return 1;
    KOLV_Image kernel;
    if (job.kernel && !kernel.ReadTxtFile(job.kernel)) return 1;
    // Starting from a copy gives the output the input's size, and any pixels the operation leaves
    // alone keep their input values.
    KOLV_Image output(input);
    const bool done = operation(input, kernel, output);
    if (!done && !job.writeOnFailure) return 1;
    if (!output.WriteBinFile(job.output, true)) return 1;
    return done ? 0 : 1;
}

KOLV_InputOutput KOLV_ParseInputOutput(int argc, char** argv, const KOLV_HelpText& help,
                                       const char* options, int letter, const char** extra) {
    KOLV_InputOutput files;
    KOLV_ReadOptions(argc, argv, options,
                     {{'i', &files.input}, {'o', &files.output}, {char(letter), extra}}, help);
    // -i and -o are both required; without either, the help is shown.
    if (!files.input || !files.output) KOLV_ShowHelp(help);
    return files;
}

int KOLV_RunImageProgram(int argc, char** argv, const KOLV_HelpText& help, bool withKernel,
                         const KOLV_ImageOperation& operation) {
    KOLV_ImageJob job;
    const KOLV_InputOutput files = KOLV_ParseInputOutput(
        argc, argv, help, withKernel ? "f:hi:o:" : "hi:o:", withKernel ? 'f' : 0, &job.kernel);
    if (withKernel && !job.kernel) KOLV_ShowHelp(help);
    job.input = files.input;
    job.output = files.output;
    return KOLV_RunImageJob(job, operation);
}

int KOLV_RunNumbersProgram(int argc, char** argv, const KOLV_HelpText& help,
                           bool (*map)(const KOLV_Image& input, KOLV_Image& output)) {
    const KOLV_InputOutput files = KOLV_ParseInputOutput(argc, argv, help, "hi:o:", 0, nullptr);
    KOLV_ImageJob job;
    job.input = files.input;
    job.output = files.output;
    // A map that finds no numbers still has its output written, and the run exits 1.
    job.writeOnFailure = true;
    // files is captured by reference; it lives until KOLV_RunImageJob returns.
    return KOLV_RunImageJob(job, [&files, map](const KOLV_Image& in, const KOLV_Image&,
                                               KOLV_Image& out) {
        if (map(in, out)) return true;
        std::fprintf(stderr, "Error: Image %s holds no numbers\n", files.input);
        return false;
    });
}

int KOLV_RunKernelFilterProgram(int argc, char** argv, const KOLV_HelpText& help,
                                void (*filter)(const KOLV_Image& input, const KOLV_Image& kernel,
                                               KOLV_Image& output)) {
    return KOLV_RunImageProgram(
        argc, argv, help, true,
        [filter](const KOLV_Image& in, const KOLV_Image& kernel, KOLV_Image& out) {
            filter(in, kernel, out);
            return true;
        });
}

int KOLV_RunWindowProgram(int argc, char** argv, const KOLV_HelpText& help, bool withAbsolute,
                          const KOLV_WindowOperation& operation) {
    KOLV_ImageJob job;
    int size = 5;
    bool absolute = false;
    // -a is accepted only when withAbsolute is set; the window size defaults to 5.
    KOLV_ReadOptions(argc, argv, withAbsolute ? "ahi:o:w:" : "hi:o:w:",
                     {{'a', &absolute}, {'i', &job.input}, {'o', &job.output}, {'w', &size}}, help);
    if (!job.input || !job.output) KOLV_ShowHelp(help);
    job.writeOnFailure = true;  // an unusable size still leaves the copy
    return KOLV_RunImageJob(job, [&operation, size, absolute](const KOLV_Image& in,
                                                              const KOLV_Image&, KOLV_Image& out) {
        return operation(in, out, size, absolute);
    });
}

bool KOLV_WriteThresholdFile(const char* name, double cutoff) {
    FILE* f = std::fopen(name, "w");
    if (!f) {
        std::fprintf(stderr, "Error: Could not open file %s\n", name);
        return false;
    }
    // Both the print and the close must succeed, because buffered output may fail only when the
    // file is closed.
    const bool written = std::fprintf(f, "%f\n", cutoff) > 0;
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "Error: Could not write %s\n", name);
        return false;
    }
    return true;
}

int KOLV_RunLevelThreshold(const char* input, const char* output,
                           const std::function<double(const KOLV_Image&)>& level,
                           const char* thresholdFile, bool cutRescaled) {
    // The output image named as the cut-off file would be written over the
    // cut-off just written, behind a run that reports success: such a run is
    // refused before anything is written.
    if (!KOLV_CheckOutputsDiffer(stderr, {output, thresholdFile})) return 1;
    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    // Whole scenes are large: the input is kept apart from its rescaled copy
    // only when it is the input that is cut, and the cut is made in place.
    KOLV_Image rescaled = cutRescaled ? std::move(image) : KOLV_Image(image);
    // range records the rescale so that KOLV_LevelToValue can map the level t back to the input's
    // units.
    const KOLV_LevelRange range = KOLV_RescalePlane0(rescaled);
    const double t = level(rescaled);
    const double cutoff = KOLV_LevelToValue(range, t);
    KOLV_Image& result = cutRescaled ? rescaled : image;
    // The rescaled image is cut at the level t and the original at cutoff in input units; either
    // cut is made in place.
    KOLV_Threshold(result, cutRescaled ? float(t) : float(cutoff), result);
    // The threshold file is written before the image, but a failure there shows in the exit code
    // only after the image has been written.
    const bool fileWritten = KOLV_WriteThresholdFile(thresholdFile, cutoff);
    if (!result.WriteBinFile(output, true)) return 1;
    return fileWritten ? 0 : 1;
}

int KOLV_RunLevelThresholdProgram(int argc, char** argv, const KOLV_HelpText& help,
                                  const std::function<double(const KOLV_Image&)>& level,
                                  const char* thresholdFile) {
    // -h, and -t, which these programs do not take, show the help.
    const KOLV_InputOutput files = KOLV_ParseInputOutput(argc, argv, help, "hi:o:t:", 0, nullptr);
    // These programs cut the rescaled copy in place.
    return KOLV_RunLevelThreshold(files.input, files.output, level, thresholdFile, true);
}

int KOLV_RunTwoImageJob(const char* inputs, const char* output,
                        const KOLV_TwoImageOperation& operation) {
    std::vector<KOLV_Image> images;
    if (!KOLV_ReadImageList(inputs, images)) return 1;
    // stdout is flushed first so that the Infile lines printed by the list reader come before this
    // error.
    if (images.size() != 2) {
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Expected two input images, got %d\n", int(images.size()));
        return 1;
    }
    // The result starts as a copy of the first image, which gives it that image's size.
    KOLV_Image result(images[0]);
    if (!operation(images[0], images[1], result)) return 1;
    return result.WriteBinFile(output, true) ? 0 : 1;
}
