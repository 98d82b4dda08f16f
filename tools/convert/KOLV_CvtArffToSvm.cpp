// KOLV_CvtArffToSvm: a pattern set to the sparse text file of
// support-vector-machine packages.
#include "KOLV_Convert.h"
#include "KOLV_Getopt.h"
#include "KOLV_Tool.h"

namespace {

[[noreturn]] void usage() {
    static const KOLV_HelpText help = {
        "KOLV_CvtArffToSvm",
        {},
        {{"-c <class>", "Class attribute name (none for no class)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input pattern set"},
         {"-o <filename>", "Output SVM text file"},
         {"-L", "Write the label 0 as -1"}},
        {"Writes one line per pattern: the class value as an integer, then",
         "<index>:<value> for every feature, numbered from 1.  A set read",
         "without a class attribute gets the label 0 (-1 with -L) throughout."},
    };
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = nullptr;
    const char* input = nullptr;
    const char* output = nullptr;
    bool minusOne = false;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "c:hi:o:L", &value)) > 1) {
        switch (letter) {
            case 'c':
                className = value;
                break;
            case 'i':
                input = value;
                break;
            case 'o':
                output = value;
                break;
            case 'L':
                minusOne = true;
                break;
            default:
                usage();
        }
    }
    if (!className || !input || !output) usage();
    return KOLV_RunArffToSvm(className, input, output, minusOne);
}
