// KOLV_MarkRegion: gives every connected region of similar values a number.
#include "KOLV_ImageTool.h"
#include "KOLV_Segmentation.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_MarkRegion",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-t <tolerance>", "Tolerance around the seed value (default 0)"},
         {"-L <value>", "Lowest seed value (default 0)"},
         {"-H <value>", "Highest seed value (default 0)"}},
        {"Marks regions of contiguous pixels with the same value (connectivity in",
         "3-D through 6 neighbours): a pixel whose value lies in [L, H] seeds a",
         "region of the pixels within the tolerance of its value.  Each region",
         "gets a number of its own; pixels of no region are -1."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    // All three default to zero, the defaults the help lists for the tolerance and both seed
    // bounds.
    float tolerance = 0.0f, low = 0.0f, high = 0.0f;
    // Each letter of the option string that takes a value is paired with the variable that
    // receives it.
    KOLV_ReadOptions(argc, argv, "hi:o:t:L:H:",
                     {{'i', &input}, {'o', &output}, {'t', &tolerance}, {'L', &low}, {'H', &high}},
                     usage());
    // Both file names are required; a missing one shows the help.
    if (!input || !output) KOLV_ShowHelp(usage());
    KOLV_ImageJob job;
    job.input = input;
    job.output = output;
    // Capturing by reference holds because KOLV_RunImageJob calls the operation before main
    // returns; the kernel is empty since job.kernel stays null.
    return KOLV_RunImageJob(job, [&](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
        KOLV_MarkRegion(in, out, low, high, tolerance);
        // Always reports success, so the status is 1 only when reading the input or writing the
        // output fails.
        return true;
    });
}
