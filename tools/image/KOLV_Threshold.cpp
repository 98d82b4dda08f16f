// KOLV_Threshold: cuts an image at a given value into a binary image.
#include "KOLV_Getopt.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Thresholds.h"
#include "KOLV_Tool.h"

namespace {

[[noreturn]] void usage() {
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
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    float cutoff = 0.5f;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "hi:o:t:", &value)) > 1) {
        switch (letter) {
            case 'i':
                input = value;
                break;
            case 'o':
                output = value;
                break;
            case 't':
                cutoff = float(KOLV_StringToDouble(value));
                break;
            default:
                usage();
        }
    }
    if (!input || !output) usage();
    KOLV_ImageJob job;
    job.input = input;
    job.output = output;
    return KOLV_RunImageJob(job,
                            [cutoff](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
                                KOLV_Threshold(in, cutoff, out);
                                return true;
                            });
}
