// KOLV_CvtLabelsToGif <image> <gif>: the first plane of a label image as a
// GIF of ten label colours, negative labels black.
#include <cstdio>

#include "KOLV_Gif.h"
#include "KOLV_Tool.h"

int main(int argc, char** argv) {
    // Positional arguments, so no KOLV_ReadOptions: the memory handler every
    // other tool gets from it is set up here.
    KOLV_EndOnMemoryFailure("KOLV_CvtLabelsToGif");
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s <image> <gif>\n", argv[0]);
        return 1;
    }
    return KOLV_RunLabelsToGif(argv[1], argv[2]);
}
