// KOLV_Glrl: grey-level run-length texture features of every pixel of an
// image into a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_GlrlFeatures.h"
#include "KOLV_Image.h"
#include "KOLV_TextureSet.h"
#include "KOLV_Tool.h"

namespace {

// The help lists the seven measures and four angles that make up the 28 features.
const KOLV_HelpText& usage() {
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
    return help;
}

}  // namespace

// Parses the shared texture options, reads the image, warns about out-of-range pixels, then writes
// one pattern per pixel.
int main(int argc, char** argv) {
    const KOLV_TextureOptions options = KOLV_ParseTextureOptions(argc, argv, usage(), true);
    KOLV_Image image;
    if (!image.ReadBinFile(options.input)) return 1;
    // Out-of-range pixels only raise a warning; the run scan clamps them and the run continues.
    const long long outside = KOLV_CountOutsideLevels(image, options.levels);
    if (outside > 0) {
        std::fprintf(stderr,
                     "Warning: %lld pixels of %s lie outside the levels 0 to %d and are "
                     "clamped into range\n",
                     outside, options.input, options.levels - 1);
    }
    try {
        // Four angles times seven measures gives the 28 features of the help.
        KOLV_GlrlFeatures features(options.levels, options.windowSize, 4);
        // The writer's result is returned directly as the exit status.
        return KOLV_WriteTextureFile(features, image, "Glrl", options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Not enough memory for %d levels and window size %d on %s\n",
                     options.levels, options.windowSize, options.input);
        return 1;
    }
}
