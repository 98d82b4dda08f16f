// KOLV_Threshold: cuts an image at a given value into a binary image.
#include "KOLV_ImageTool.h"
#include "KOLV_Thresholds.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    // The help object is built once, on the first call, and then shared by reference.
    static const KOLV_HelpText help = {
        "KOLV_Threshold",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-t <cutoff>", "Cutoff used to divide image"}},
        {"Divides an image at the cutoff (default 0.5) into a binary image:",
         "a pixel is 0 if the source pixel was below the cutoff and 1 otherwise."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* cutoffText = nullptr;
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "hi:o:t:", 't', &cutoffText);
    // With no -t the cutoff is 0.5, and the text is parsed as a double and narrowed to float.
    const float cutoff = cutoffText ? float(KOLV_StringToDouble(cutoffText)) : 0.5f;
    KOLV_ImageJob job;
    job.input = files.input;
    job.output = files.output;
    return KOLV_RunImageJob(job,
                            [cutoff](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
                                // KOLV_Threshold writes 0 only where cutoff > v. A pixel equal to
                                // the cutoff and a NaN pixel both become 1, and the job always
                                // reports success.
                                KOLV_Threshold(in, cutoff, out);
                                return true;
                            });
}
