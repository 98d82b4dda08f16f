// KOLV_RelLevel: classifies each pixel of plane 0 against its local mean.
#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_RelLevel",
        {},
        {{"-d", "Standard deviation variant"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-k", "Keep the levels 0, 1, 2"},
         {"-o <filename>", "Output image file"},
         {"-s <size>", "Window size (default 10)"},
         {"-t <threshold>", "Threshold (default 0.2)"}},
        {"Compares each pixel of plane 0 with the mean m of a s x s box near it",
         "(boxes never take in the last row and column): a pixel above m + t",
         "becomes 1, one below m - t becomes 0, any other 0.5 (with -k: 2, 0, 1).",
         "The image must be larger than the window in both directions and the",
         "window at least 1, else it is written unchanged and the status is 1.",
         "With -d the pixel is compared with the mean of the mirrored window of",
         "(s/2 * 2 + 1) x (s/2 * 2 + 1) pixels centred on it, plus or minus half",
         "its standard deviation: 2 above, 0 below, 1 between (-t and -k have no",
         "effect); the numbers of pixels set to 0, 1 and 2 are printed.  The",
         "window must be at least 1, and the image with s/2 mirrored pixels on",
         "every side must fit in memory, else the image is written unchanged",
         "and the status is 1.",
         "Other planes keep their values."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_ImageJob job;
    bool deviation = false;
    bool keep = false;
    int size = 10;
    float threshold = 0.2f;
    // -d and -k are flags. -s and -t take a value and are bound to the int size and the float
    // threshold.
    KOLV_ReadOptions(argc, argv, "dhi:ko:s:t:",
                     {{'d', &deviation},
                      {'i', &job.input},
                      {'k', &keep},
                      {'o', &job.output},
                      {'s', &size},
                      {'t', &threshold}},
                     usage());
    // Only the two files are required here. A window below 1 is left to the level functions, which
    // refuse it without touching the output.
    if (!job.input || !job.output) KOLV_ShowHelp(usage());
    job.writeOnFailure = true;  // an unusable window still leaves the copy
    return KOLV_RunImageJob(job, [=](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
        // Only the plain variant uses -t and -k. A threshold of 0.2 marks a pixel 1 once it
        // exceeds its box mean by more than 0.2.
        if (!deviation) return KOLV_RelLevel(in, out, threshold, size, keep);
        // The deviation variant takes only the size and widens an even one: -s 10 gives an 11 x 11
        // window. -s 1 gives a 1 x 1 window whose mean is the pixel and whose deviation is 0, so
        // every pixel becomes 1.
        return KOLV_RelLevelSdev(in, out, size);
    });
}
