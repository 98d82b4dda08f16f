// KOLV_Boundary: the boundary pixels of a binary image.
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

// The help for this tool lives in a function-local static and is returned by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Boundary",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Marks the boundary of a binary image: a non-zero pixel with a zero",
         "pixel in its 3 x 3 neighbourhood becomes 1, every other pixel 0.  The",
         "neighbourhood is read from plane 0, mirrored at the image borders."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // false is handed through to KOLV_RunImageProgram. The lambda ignores its second image and
    // always returns true, so it never reports a failure of its own.
    return KOLV_RunImageProgram(argc, argv, usage(), false,
                                [](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
                                    KOLV_Boundary(in, out);
                                    return true;
                                });
}
