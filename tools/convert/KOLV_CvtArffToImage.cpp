// KOLV_CvtArffToImage: one attribute of a pattern set made from an image back
// into an image.
#include "KOLV_Convert.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtArffToImage",
        {},
        {{"-a <attribute>", "Attribute that becomes the pixel values"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input pattern set"},
         {"-o <filename>", "Output image file"},
         {"-x <width>", "Image width (with -y; default from the relation)"},
         {"-y <height>", "Image height (with -x; default from the relation)"},
         {"-z <depth>", "Image depth (default 1)"}},
        {"Fills an image, x fastest, then y, then z, from consecutive patterns:",
         "each pixel is the pattern's value of the chosen attribute truncated",
         "to an integer (a nominal attribute gives its category index).  The",
         "size comes from -x, -y and -z when -x and -y are both given and not",
         "0, otherwise from a relation name of the form image_<w>_<h>_<d>."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* attribute = nullptr;
    const char* input = nullptr;
    const char* output = nullptr;
    // -x and -y start at 0, so leaving either out (or giving 0) makes KOLV_RunArffToImage read all
    // three sizes from the relation name, and that replaces any -z as well; -z alone only counts
    // when both -x and -y are given.
    KOLV_Point size(0, 0, 1);
    KOLV_ReadOptions(argc, argv, "a:hi:o:x:y:z:",
                     {{'a', &attribute},
                      {'i', &input},
                      {'o', &output},
                      {'x', &size.mX},
                      {'y', &size.mY},
                      {'z', &size.mZ}},
                     Help());
    // The attribute, input and output are all required, while every size option may be left out.
    if (!attribute || !input || !output) KOLV_ShowHelp(Help());
    // The run reports its own errors, and its result becomes the exit status: 0, or 1 after a
    // reported failure.
    return KOLV_RunArffToImage(attribute, input, output, size);
}
