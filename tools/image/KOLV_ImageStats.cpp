// KOLV_ImageStats: prints an image's size, mean and standard deviation.
#include "KOLV_Image.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

// Built once on first call and shared by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_ImageStats",
        {},
        {{"-h", "Print this message"}, {"-i <filename>", "Input image file"}},
        {"Prints the size of the image and, when it has pixels, the mean and the",
         "(population) standard deviation of all its pixels: one pixel that is",
         "not a number makes both nan.  (KOLV_ImageNormalize prints those of the",
         "pixels that are numbers.)"},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    KOLV_ReadOptions(argc, argv, "hi:", {{'i', &input}}, usage());
    // Without -i the help is shown; this program has no output file.
    if (!input) KOLV_ShowHelp(usage());
    KOLV_Image image;
    // The exit status reflects only the read: 1 when it fails, 0 after the statistics are printed.
    if (!image.ReadBinFile(input)) return 1;
    KOLV_ImageStats(image);
    return 0;
}
