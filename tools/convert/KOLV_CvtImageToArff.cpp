// KOLV_CvtImageToArff: aligned images to a pattern set of one pattern per pixel.
#include <string>
#include <vector>

#include "KOLV_Convert.h"
#include "KOLV_Getopt.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtImageToArff",
        {},
        {{"-c", "Add a class attribute (every class value is 2)"},
         {"-h", "Print this message"},
         {"-i <filename list>", "Input image files, all of one size"},
         {"-o <filename>", "Output pattern set"},
         {"-B", "Write a binary pattern file instead of ARFF text"}},
        {"Turns aligned images into a pattern set with one pattern per pixel",
         "(x fastest, then y, then z).  Feature k is the pixel of image k and is",
         "named after its file; the relation image_<w>_<h>_<d> records the size,",
         "so that KOLV_CvtArffToImage can rebuild an image from the set."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* inputs = nullptr;
    const char* output = nullptr;
    bool withClass = false;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "chi:o:B",
                     {{'c', &withClass}, {'i', &inputs}, {'o', &output}, {'B', &binary}}, Help());
    if (!inputs || !output) KOLV_ShowHelp(Help());
    std::vector<std::string> names;
    KOLV_Partition(inputs, names);
    // A list that names no image is a run with nothing to read, not a misuse
    // of the options: it fails quietly (see KOLV_RunImageToArff).
    return KOLV_RunImageToArff(names, output, withClass, binary);
}
