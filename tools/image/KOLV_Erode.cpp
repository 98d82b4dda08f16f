// KOLV_Erode: grey-level erosion with a mask.
#include "KOLV_Getopt.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

[[noreturn]] void usage() {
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
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_ImageJob job;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "f:hi:o:", &value)) > 1) {
        switch (letter) {
            case 'f':
                job.kernel = value;
                break;
            case 'i':
                job.input = value;
                break;
            case 'o':
                job.output = value;
                break;
            default:
                usage();
        }
    }
    if (!job.kernel || !job.input || !job.output) usage();
    return KOLV_RunImageJob(job,
                            [](const KOLV_Image& in, const KOLV_Image& kernel, KOLV_Image& out) {
                                KOLV_Erode(in, kernel, out);
                                return true;
                            });
}
