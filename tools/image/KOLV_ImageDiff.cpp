// KOLV_ImageDiff: marks where one image is above or below another.
#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

// Built once on first call and shared by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_ImageDiff",
        {},
        {{"-h", "Print this message"},
         {"-i <file1> <file2>", "The two input image files"},
         {"-o <filename>", "Output image file"},
         {"-t <threshold>", "Threshold (default 0)"}},
        {"With d = p - q (p from the first image, q from the second) a pixel",
         "becomes 1 where d > t, 0 where -d > t and 0.5 elsewhere.  The images",
         "must be of the same size."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* thresholdText = nullptr;
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "hi:o:t:", 't', &thresholdText);
    // With threshold 0.1, d = 0.3 gives 1, d = -0.3 gives 0 and d = 0.05 gives 0.5.
    const float threshold = float(KOLV_StringToDouble(thresholdText));
    // Reads exactly two images, starts the result as a copy of the first, and writes it only when
    // KOLV_ImageDiff returns true.
    return KOLV_RunTwoImageJob(
        files.input, files.output,
        [threshold](const KOLV_Image& first, const KOLV_Image& second, KOLV_Image& out) {
            return KOLV_ImageDiff(first, second, threshold, out);
        });
}
