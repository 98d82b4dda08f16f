// KOLV_Glrl: grey-level run-length texture features of every pixel of an
// image into a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_Getopt.h"
#include "KOLV_GlrlFeatures.h"
#include "KOLV_Image.h"
#include "KOLV_TextureSet.h"
#include "KOLV_Tool.h"

namespace {

[[noreturn]] void usage() {
    static const KOLV_HelpText help = {
        "KOLV_Glrl",
        {},
        {{"-c <class>", "Class value of every pattern (default 0)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-l <levels>", "Number of grey levels of the image (required)"},
         {"-o <filename>", "Output pattern set"},
         {"-t <size>", "Window size (default 11)"},
         {"-B", "Write a binary pattern file instead of ARFF text"}},
        {"Computes 28 grey-level run-length features of the window around every",
         "pixel of plane 0 (borders mirrored): SRE, LRE, GLN, RLN, RP, LGRE and",
         "HGRE of the runs along the window's lines at 0, 45, 90 and 135",
         "degrees.  Pixel values are truncated to levels; values outside 0 to",
         "levels - 1 are clamped into that range.  One pattern per pixel, rows",
         "outer, named Glrl_000 to Glrl_027."},
    };
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    int classValue = 0;
    int levels = 0;
    int tileSize = 11;
    bool binary = false;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "c:hi:l:o:t:B", &value)) > 1) {
        switch (letter) {
            case 'c':
                classValue = KOLV_StringToInt(value);
                break;
            case 'i':
                input = value;
                break;
            case 'l':
                levels = KOLV_StringToInt(value);
                break;
            case 'o':
                output = value;
                break;
            case 't':
                tileSize = KOLV_StringToInt(value);
                break;
            case 'B':
                binary = true;
                break;
            default:
                usage();
        }
    }
    if (!input || !output || levels < 1 || tileSize < 1) usage();

    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    const long long outside = KOLV_CountOutsideLevels(image, levels);
    if (outside > 0) {
        std::fprintf(stderr,
                     "Warning: %lld pixels of %s lie outside the levels 0 to %d and are "
                     "clamped into range\n",
                     outside, input, levels - 1);
    }
    try {
        KOLV_GlrlFeatures features(levels, tileSize, 4);
        KOLV_PatternSet set = KOLV_MakeTextureSet(image, features.mNumFeatures, "Glrl");
        KOLV_ComputeTextureSet(features, image, classValue, set);
        return set.WriteFile(output, binary) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Not enough memory for %d levels and window size %d on %s\n",
                     levels, tileSize, input);
        return 1;
    }
}
