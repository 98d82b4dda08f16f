// KOLV_CvtLabelsToGif <image> <gif>: the first plane of a label image as a
// GIF of ten label colours, negative labels black.
#include <cstdio>

#include "KOLV_Gif.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s <image> <gif>\n", argv[0]);
        return 1;
    }
    return KOLV_RunLabelsToGif(argv[1], argv[2]);
}
