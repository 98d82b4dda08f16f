// KOLV_CvtImageToGif: the first plane of an image binary file as a GIF.
#include "KOLV_Gif.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a function-local static, and shared by option reading and by the help shown when
// -i or -o is missing.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtImageToGif",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output GIF file"}},
        {"Writes the first plane of the image as a GIF of the same width and",
         "height.  By default the GIF is grey: the values are scaled by 255 / m,",
         "where m is the largest value when it is at least 1, else by 255.",
         "-c <filename> colours the values through a colour table file (slot,",
         "low, high, red, green, blue per line); no GIF is written when the",
         "table cannot be read.",
         "-L <low> -H <high> (0 and -1) colour the range [low, high] with a",
         "blue-green-red ramp when high is greater than low: values below it",
         "black, above it white."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_ImageToGifJob job;
    // -c, -H and -L take values: -c goes to the table file name, and -H and -L go to the numeric
    // bounds of the ramp.
    KOLV_ReadOptions(argc, argv, "c:hi:o:H:L:",
                     {{'c', &job.table},
                      {'i', &job.input},
                      {'o', &job.output},
                      {'H', &job.high},
                      {'L', &job.low}},
                     Help());
    if (!job.input || !job.output) KOLV_ShowHelp(Help());
    // The run takes a table file first, then the low-high ramp only when high exceeds low, and
    // otherwise grey. For example, -L 2 -H 1 without -c gives the grey GIF, and a -c file that
    // cannot be read ends with 1 and no GIF.
    return KOLV_RunImageToGif(job);
}
