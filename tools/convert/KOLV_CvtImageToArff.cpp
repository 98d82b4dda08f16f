// KOLV_CvtImageToArff: aligned images to a pattern set of one pattern per pixel.
#include <string>
#include <vector>

#include "KOLV_Convert.h"
#include "KOLV_Getopt.h"
#include "KOLV_Tool.h"

namespace {

[[noreturn]] void usage() {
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
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    const char* inputs = nullptr;
    const char* output = nullptr;
    bool withClass = false;
    bool binary = false;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "chi:o:B", &value)) > 1) {
        switch (letter) {
            case 'c':
                withClass = true;
                break;
            case 'i':
                inputs = value;
                break;
            case 'o':
                output = value;
                break;
            case 'B':
                binary = true;
                break;
            default:
                usage();
        }
    }
    if (!inputs || !output) usage();
    std::vector<std::string> names;
    KOLV_Partition(inputs, names);
    if (names.empty()) usage();
    return KOLV_RunImageToArff(names, output, withClass, binary);
}
