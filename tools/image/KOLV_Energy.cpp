// KOLV_Energy: local energy, the mean of squares (or magnitudes) over a cube
// window.
#include "KOLV_Getopt.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

[[noreturn]] void usage() {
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
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_ImageJob job;
    int size = 5;
    bool absolute = false;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "ahi:o:w:", &value)) > 1) {
        switch (letter) {
            case 'a':
                absolute = true;
                break;
            case 'i':
                job.input = value;
                break;
            case 'o':
                job.output = value;
                break;
            case 'w':
                size = KOLV_StringToInt(value);
                break;
            default:
                usage();
        }
    }
    if (!job.input || !job.output) usage();
    job.writeOnFailure = true;  // an unusable size still leaves the copy
    return KOLV_RunImageJob(
        job, [size, absolute](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
            return KOLV_Energy(in, out, size, absolute);
        });
}
