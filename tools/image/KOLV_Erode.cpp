// KOLV_Erode: grey-level erosion with a mask.
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Erode",
        {},
        {{"-f <filename>", "Mask image text file"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Grey-level erosion: each output pixel is the minimum of the input",
         "pixels under the mask cells above 0.95, starting from 1, so the result",
         "is never above 1.  The mask is read from an image text file.",
         "Pixels whose window does not fit inside the image keep their input", "values."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    return KOLV_RunKernelFilterProgram(argc, argv, usage(), KOLV_Erode);
}
