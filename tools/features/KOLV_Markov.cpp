// KOLV_Markov: Markov random field texture features of every pixel of an
// image into a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_Getopt.h"
#include "KOLV_Image.h"
#include "KOLV_MarkovFeatures.h"
#include "KOLV_TextureSet.h"
#include "KOLV_Tool.h"

namespace {

[[noreturn]] void usage() {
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
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    int classValue = 0;
    int sampleSize = 11;
    bool binary = false;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "c:hi:o:t:B", &value)) > 1) {
        switch (letter) {
            case 'c':
                classValue = KOLV_StringToInt(value);
                break;
            case 'i':
                input = value;
                break;
            case 'o':
                output = value;
                break;
            case 't':
                sampleSize = KOLV_StringToInt(value);
                break;
            case 'B':
                binary = true;
                break;
            default:
                usage();
        }
    }
    if (!input || !output || sampleSize < 1) usage();

    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    KOLV_MarkovFeatures features(19, sampleSize);
    std::fflush(stdout);
    try {
        KOLV_PatternSet set = KOLV_MakeTextureSet(image, features.mNumFeatures, "Markov");
        KOLV_ComputeTextureSet(features, image, classValue, set);
        return set.WriteFile(output, binary) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Not enough memory for window size %d on %s\n", sampleSize,
                     input);
        return 1;
    }
}
