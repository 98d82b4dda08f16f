// KOLV_Arithmetic: adds, subtracts, multiplies or divides two images pixel
// by pixel.
#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

// Function-local static: the help is built on the first call, and every later call returns that
// same object by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Arithmetic",
        {},
        {{"-f <operation>", "add, sub, mult or div (first letter counts; default add)"},
         {"-h", "Print this message"},
         {"-i <file1> <file2>", "The two input image files"},
         {"-o <filename>", "Output image file"}},
        {"Combines the two images pixel by pixel: p + q, p - q, p * q or p / q,",
         "with p from the first image and q from the second; a division by 0",
         "gives 1, and any other operation letter an image of 0.  The images",
         "must be of the same size."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // Stays "a" unless -f supplies another string. Only its first character is used below, so
    // "add" and "a" pick the same operation.
    const char* operation = "a";
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "f:hi:o:", 'f', &operation);
    // If the parser leaves the pointer null, the letter becomes '\0' rather than reading through
    // null.
    const char letter = operation ? operation[0] : '\0';
    return KOLV_RunTwoImageJob(
        files.input, files.output,
        [letter](const KOLV_Image& first, const KOLV_Image& second, KOLV_Image& out) {
            // The letter is captured by value, so the operation is fixed before the job reads
            // either image.
            return KOLV_Arithmetic(first, second, letter, out);
        });
}
