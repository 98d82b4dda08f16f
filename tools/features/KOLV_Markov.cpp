// KOLV_Markov: Markov random field texture features of every pixel of an
// image into a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_Image.h"
#include "KOLV_MarkovFeatures.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_TextureSet.h"
#include "KOLV_Tool.h"

namespace {

// A function-local static: the help text is built on the first call, and each later call returns
// the same object.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Markov",
        {},
        {{"-c <class>", "Class value of every pattern (default 0)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output pattern set"},
         {"-t <size>", "Window size (default 11)"},
         {"-B", "Write a binary pattern file instead of ARFF text"}},
        {"Computes 19 Gaussian Markov random field features of the window around",
         "every pixel of plane 0 (borders mirrored): the least-squares",
         "coefficients of 18 symmetric neighbour pairs and the residual",
         "variance.  One pattern per pixel, rows outer, named Markov_000 to",
         "Markov_018; an even window size t gives a window of t + 1 pixels."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const KOLV_TextureOptions options = KOLV_ParseTextureOptions(argc, argv, usage(), false);
    KOLV_Image image;
    if (!image.ReadBinFile(options.input)) return 1;
    // 19 features means all 18 neighbour pairs plus the residual variance; the constructor prints
    // the neighbourhood and sample size on stdout.
    KOLV_MarkovFeatures features(19, options.windowSize);
    // Stdout is flushed so the constructor's lines come out before any later output, including an
    // error line on stderr.
    KOLV_FlushStandardOutput();
    try {
        // Buffers grow with the window size, so a failed allocation while writing becomes a
        // message and status 1 instead of an uncaught exception.
        return KOLV_WriteTextureFile(features, image, "Markov", options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Not enough memory for window size %d on %s\n",
                     options.windowSize, options.input);
        return 1;
    }
}
