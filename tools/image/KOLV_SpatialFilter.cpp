// KOLV_SpatialFilter: linear filter with a kernel of coefficients.
#include "KOLV_Getopt.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

[[noreturn]] void usage() {
    static const KOLV_HelpText help = {
        "KOLV_SpatialFilter",
        {},
        {{"-f <filename>", "Kernel image text file"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Filters the image with a kernel read from an image text file: each",
         "output pixel is the sum of kernel x pixel over the kernel window",
         "centred on it (the kernel is not flipped), on every plane.",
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
                                KOLV_SpatialFilter(in, kernel, out);
                                return true;
                            });
}
