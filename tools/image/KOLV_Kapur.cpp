// KOLV_Kapur: binary image at the threshold of maximum histogram entropy.
#include "KOLV_ImageTool.h"
#include "KOLV_Thresholds.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a static, so the reference outlives each call, including when the help is shown.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Kapur",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Divides an image into a binary image at the threshold that maximises",
         "the entropy of the two classes of its grey-level histogram (Kapur);",
         "when no threshold gives an entropy above 0 the threshold is level 1.",
         "Plane 0 is rescaled to the levels 0 to 255 and its histogram, without",
         "level 0, gives the threshold; every plane of the rescaled image is",
         "then cut at it: a pixel is 0 if the source pixel was below the",
         "threshold and 1 otherwise.  The threshold in the units of the input",
         "is written to kapurThreshold.txt in the working directory."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // The run rescales plane 0 to the levels 0..255, KOLV_Kapur picks the cut-off level there, and
    // that cut-off in the input's units goes to kapurThreshold.txt before the rescaled image, cut
    // at it, is written; a threshold file that cannot be written gives status 1, yet the image is
    // still written.
    return KOLV_RunLevelThresholdProgram(argc, argv, usage(), KOLV_Kapur, "kapurThreshold.txt");
}
