// KOLV_CvtGadsToImage: the eleven parameters of a global atmospheric model
// file into image binary files.
#include "KOLV_OutsideGrids.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a function-local static, and shared by option reading and by the help shown when
// -i or -o is missing.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtGadsToImage",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input model file"},
         {"-o <basename>", "Base name of the output images"}},
        {"Reads a model file of 361 latitude lines of 576 records of 289 floats and",
         "writes <basename>_<parameter>.bin, a 576 x 361 x levels image, for the",
         "parameters ct, cl, cm, ch, sfcp, oflg (one level) and t, u, v, q, w (35",
         "levels).  The first line of the file becomes the last image row; v is",
         "negated."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    // -o is not one file but the base name that each parameter's file is built from, such as
    // <basename>_sfcp.bin or <basename>_t.bin.
    KOLV_ReadOptions(argc, argv, "hi:o:", {{'i', &input}, {'o', &output}}, Help());
    if (!input || !output) KOLV_ShowHelp(Help());
    return KOLV_RunGadsToImage(input, output);
}
