// KOLV_Energy: local energy, the mean of squares (or magnitudes) over a cube
// window.
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

// The help for this tool, built once in a function-local static and returned by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Energy",
        {},
        {{"-a", "Use absolute values instead of squares"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-w <size>", "Size of the energy window (odd, default 5)"}},
        {"Replaces every pixel by the mean of v*v (or of |v| with -a) over the",
         "window around it.  The window is w x w x w pixels around the pixel,",
         "clipped at the image borders.  An even size writes the image",
         "unchanged and ends with status 1."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // The runner hands the lambda the window size and the absolute flag. The lambda forwards both
    // unchanged to KOLV_Energy and returns its result.
    return KOLV_RunWindowProgram(
        argc, argv, usage(), true,
        [](const KOLV_Image& in, KOLV_Image& out, int size, bool absolute) {
            return KOLV_Energy(in, out, size, absolute);
        });
}
