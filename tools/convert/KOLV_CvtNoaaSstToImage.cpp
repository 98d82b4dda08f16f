// KOLV_CvtNoaaSstToImage: a NOAA sea-surface temperature grid into one image
// binary file.
#include "KOLV_OutsideGrids.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a function-local static, and shared by option reading and by the help shown when a
// name is missing.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtNoaaSstToImage",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input temperature file"},
         {"-o <filename>", "Output image file"}},
        {"Reads 360 x 180 big-endian floats (no header) and writes them as a",
         "360 x 180 image file."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    // Only the two names are read; no option sets the grid size, which the help gives as a fixed
    // 360 x 180.
    KOLV_ReadOptions(argc, argv, "hi:o:", {{'i', &input}, {'o', &output}}, Help());
    if (!input || !output) KOLV_ShowHelp(Help());
    return KOLV_RunNoaaSstToImage(input, output);
}
