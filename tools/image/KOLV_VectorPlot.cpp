// KOLV_VectorPlot: a wind field drawn as an image of small arrows.
#include "KOLV_Tool.h"
#include "KOLV_WindField.h"

namespace {

// The help text is built once on the first call and returned by reference. The same text serves
// both the option reader and the missing-argument check.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_VectorPlot",
        {},
        {{"-b <size>", "Box size in pixels per input pixel (default 11)"},
         {"-h", "Print this message"},
         {"-i <u,v>", "Names of the u and v component images"},
         {"-o <filename>", "Output plot image"},
         {"-s <scale>", "Pixels of arrow per unit of the field (default 5.0)"},
         {"-z <plane>", "Plane of the input images to use (default 0)"},
         {"-B <filename>", "Background image to draw on"}},
        {"Plots each pixel of two images (u, v) as a vector, for visualising",
         "flows in two-dimensional fields.  Every input pixel becomes a box of",
         "b x b output pixels holding an arrow of value 1.0 from the box centre,",
         "at most half a box long, and the centre pixel 0.6.  An even box size",
         "is made odd (b + 1, so 0 becomes 1); a size below 1 is refused.  The",
         "output is b*W x b*H pixels (126 MB at 720 x 361 and b = 11).  With -B",
         "the arrows are drawn on the background image, whose size then sets",
         "the boxes (refused when smaller than the input); when it cannot be",
         "read they are drawn on the empty canvas, the output is written and",
         "the program ends with status 1.  Arrows are clipped to the output."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* background = nullptr;
    int box = 11;
    float scale = 5.0f;
    int z = 0;
    // Each option letter in the string is paired with the variable it fills. The -h option has no
    // variable, and usage() is handed over with the table.
    KOLV_ReadOptions(argc, argv, "b:hi:o:s:z:B:",
                     {{'b', &box}, {'i', &input}, {'o', &output}, {'s', &scale}, {'z', &z},
                      {'B', &background}},
                     usage());
    // Both -i and -o are required; without either, the help is shown.
    if (!input || !output) KOLV_ShowHelp(usage());
    // The box and scale are passed on as given. KOLV_RunVectorPlot makes an even box odd, refuses
    // sizes below 1 and returns the exit status.
    return KOLV_RunVectorPlot(input, output, box, scale, z, background);
}
