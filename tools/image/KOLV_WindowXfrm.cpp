// KOLV_WindowXfrm: contrast window found from the image's own distribution.
#include <cstdio>

#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

// Builds the help text once, on the first call, as a function-local static, so the reference
// handed to the runner stays valid for the whole run; as its text says, with L = 0.2 and max = 1 a
// pixel of 0.6 becomes (0.4 / 0.8) * 0.75 + 0.25 = 0.625.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_WindowXfrm",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Stretches the upper two thirds of the image's values over a window.",
         "From the smallest value min + 0.01 a level L grows in steps of 0.025",
         "until more than a third of all pixels are at or below it; each try is",
         "printed.  Then a pixel becomes 0 at or below L, 1 at or above the",
         "largest value max, and (v - L) / (max - L) * 0.75 + 0.25 between.",
         "Pixels that are not numbers stay so and are not counted below L.",
         "The search also stops, with a warning, when L reaches max (two thirds",
         "or more are not numbers) or the step no longer changes L (values",
         "beyond about 2.6e5); the window is then made at that L.",
         "An image without numbers is written unchanged and ends with status 1."},
    };
    return help;
}

}  // namespace

// Passes the arguments, this help and the transform KOLV_WindowXfrm to the shared number-program
// runner and returns its status as the exit status.
int main(int argc, char** argv) { return KOLV_RunNumbersProgram(argc, argv, usage(), KOLV_WindowXfrm); }
