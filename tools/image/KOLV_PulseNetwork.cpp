// KOLV_PulseNetwork: counts how often each pixel fires in a pulse network
// whose connections are given by a kernel.
#include <cstdio>

#include "KOLV_Image.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Segmentation.h"
#include "KOLV_Tool.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage: %s <image> <conn> <iterations> <output>\n", argv[0]);
        return 1;
    }
    std::printf("NEW EXE\n");
    KOLV_FlushStandardOutput();
    KOLV_Image input, kernel;
    if (!input.ReadBinFile(argv[1])) return 1;
    if (!kernel.ReadTxtFile(argv[2])) return 1;
    const int iterations = KOLV_StringToInt(argv[3]);
    KOLV_Image output(input);
    KOLV_PulseNetwork(input, kernel, iterations, output);
    KOLV_FlushStandardOutput();
    return output.WriteBinFile(argv[4], true) ? 0 : 1;
}
