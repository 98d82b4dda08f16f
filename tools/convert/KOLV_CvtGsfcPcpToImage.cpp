// KOLV_CvtGsfcPcpToImage: the twelve monthly grids of a GSFC precipitation
// file into image binary files.
#include "KOLV_OutsideGrids.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a function-local static, and shared by option reading and by the help shown when a
// name is missing.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtGsfcPcpToImage",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input precipitation file"},
         {"-o <basename>", "Base name of the output images"}},
        {"Reads a precipitation file (a 576-byte header, then twelve 144 x 72 grids",
         "of big-endian floats) and writes <basename>_01.bin .. <basename>_12.bin.",
         "Every row is turned by half its length (180 degrees of longitude)."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    // -o is a base name for twelve files, one per monthly grid, from <basename>_01.bin to
    // <basename>_12.bin.
    KOLV_ReadOptions(argc, argv, "hi:o:", {{'i', &input}, {'o', &output}}, Help());
    if (!input || !output) KOLV_ShowHelp(Help());
    return KOLV_RunGsfcPcpToImage(input, output);
}
