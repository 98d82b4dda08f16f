// KOLV_Inverse: turns the value range of an image upside down.
#include <cstdio>

#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

// A function-local static, built on first call, so the returned reference stays valid for every
// later use.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Inverse",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Sets each pixel to max - v + min, with min and max the smallest and",
         "largest values of the image; pixels that are not numbers stay so.",
         "An image without numbers is written unchanged and ends with status 1."},
    };
    return help;
}

}  // namespace

// Parses -i and -o, maps the image with KOLV_Inverse and writes the output even when it holds no
// numbers, in which case the status is 1.
int main(int argc, char** argv) { return KOLV_RunNumbersProgram(argc, argv, usage(), KOLV_Inverse); }
