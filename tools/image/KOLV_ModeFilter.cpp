// KOLV_ModeFilter: most frequent value of a cube window.
#include "KOLV_Getopt.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

[[noreturn]] void usage() {
    static const KOLV_HelpText help = {
        "KOLV_ModeFilter",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-w <size>", "Size of the mode window (odd, default 5)"}},
        {"Replaces every pixel by the most frequent value of the window around",
         "it; among equally frequent values the one met first wins.",
         "The window is w x w x w pixels around the pixel, clipped at the image",
         "borders.  An even size writes the image unchanged and ends with", "status 1."},
    };
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_ImageJob job;
    int size = 5;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "hi:o:w:", &value)) > 1) {
        switch (letter) {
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
    return KOLV_RunImageJob(job, [size](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
        return KOLV_ModeFilter(in, out, size);
    });
}
