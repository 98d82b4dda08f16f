// KOLV_ModeFilter: most frequent value of a cube window.
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

const KOLV_HelpText& usage() {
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
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // KOLV_RunWindowProgram hands the window size it read to this callback; the callback ignores
    // the trailing bool and passes the image pair and size straight to KOLV_ModeFilter.
    return KOLV_RunWindowProgram(argc, argv, usage(), false,
                                 [](const KOLV_Image& in, KOLV_Image& out, int size, bool) {
                                     // The callback returns KOLV_ModeFilter's result unchanged, so
                                     // the runner decides what that result means for the exit
                                     // status.
                                     return KOLV_ModeFilter(in, out, size);
                                 });
}
