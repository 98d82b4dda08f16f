// KOLV_MakeRegion: marks the pixels whose value lies in a range.
#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_MakeRegion",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-r <min> <max>", "Value range of the region (default 0 1)"}},
        {"Sets a pixel to 1 where min <= value <= max and to 0 elsewhere.",
         "A missing max reads as 0."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* rangeText = nullptr;
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "hi:o:r:", 'r', &rangeText);
    double low = 0.0, high = 1.0;
    // Parsed only when -r was given, so otherwise the range stays 0 to 1.
    if (rangeText) KOLV_StringToTwoDoubles(rangeText, &low, &high);
    KOLV_ImageJob job;
    job.input = files.input;
    job.output = files.output;
    return KOLV_RunImageJob(job, [low, high](const KOLV_Image& in, const KOLV_Image&,
                                             KOLV_Image& out) {
        // The bounds are narrowed to float like the pixels, so a bound such as 0.1 is rounded
        // first.
        KOLV_MakeRegion(in, float(low), float(high), out);
        return true;
    });
}
