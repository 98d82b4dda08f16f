// KOLV_ImageNormalize: centres an image's values on 0.5 by its mean and
// standard deviation.
#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

// Built once on first call and shared by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_ImageNormalize",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Prints the image size, and the mean and (population) standard deviation",
         "sd of the finite pixels, then sets each finite pixel to",
         "(v - mean) / sd * 0.2 + 0.5, clamped to [0, 1].  A constant image",
         "(sd 0) becomes 0.5 everywhere; infinite pixels and pixels that are not",
         "numbers keep their values."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // There is no extra option: letter 0 and a null target. -i and -o are both required.
    const KOLV_InputOutput files = KOLV_ParseInputOutput(argc, argv, usage(), "hi:o:", 0, nullptr);
    KOLV_ImageJob job;
    job.input = files.input;
    job.output = files.output;
    // The output starts as a copy of the input. Because the lambda always returns true, the run
    // fails only on a read or write error.
    return KOLV_RunImageJob(job, [](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
        KOLV_ImageNormalize(in, out);
        return true;
    });
}
