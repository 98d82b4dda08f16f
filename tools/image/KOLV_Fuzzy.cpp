// KOLV_Fuzzy: binary image at the threshold of least histogram fuzziness.
#include "KOLV_ImageTool.h"
#include "KOLV_Thresholds.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Fuzzy",
        {},
        {{"-f <measure>", "0=Shannon, 1=Yager"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Divides an image into a binary image at the threshold of least",
         "fuzziness of its grey-level histogram.  Plane 0 is rescaled to the",
         "levels 0 to 255 (from its smallest to its largest pixel) and its",
         "histogram, without level 0, gives the threshold; thresholds next to",
         "an empty level or class count as infinitely fuzzy.  When no three",
         "neighbouring thresholds near the least fuzzy one are all finite, the",
         "threshold is level 0 (the smallest pixel): every pixel becomes 1.",
         "The threshold is mapped back to the units of the input, written to",
         "FuzzyThreshold.txt in the working directory, and every plane of the",
         "input is cut at it: a pixel is 0 if the source pixel was below the",
         "threshold and 1 otherwise.  The measure is Shannon's (0, the default);",
         "any other integer selects Yager's."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* measureText = nullptr;
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "hi:o:f:", 'f', &measureText);
    const int measure = measureText ? KOLV_StringToInt(measureText) : 0;
    return KOLV_RunLevelThreshold(
        files.input, files.output,
        [measure](const KOLV_Image& levels) { return KOLV_Fuzzy(levels, measure); },
        "FuzzyThreshold.txt", false);
}
