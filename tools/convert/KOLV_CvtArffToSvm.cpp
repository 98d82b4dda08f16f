// KOLV_CvtArffToSvm: a pattern set to the sparse text file of
// support-vector-machine packages.
#include "KOLV_Convert.h"
#include "KOLV_Tool.h"

namespace {

// A function-local static, built on the first call and reused, so the reference handed to
// KOLV_ReadOptions and KOLV_ShowHelp stays valid for the whole run.
const KOLV_HelpText& Help() {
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
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = nullptr;
    const char* input = nullptr;
    const char* output = nullptr;
    bool minusOne = false;
    // A letter followed by a colon takes a value, which is stored through its const char pointer;
    // -L takes none and only sets minusOne.
    KOLV_ReadOptions(argc, argv, "c:hi:o:L",
                     {{'c', &className}, {'i', &input}, {'o', &output}, {'L', &minusOne}}, Help());
    // -c is as required as -i and -o, so a set without a class must still pass -c, with none as
    // its value.
    if (!className || !input || !output) KOLV_ShowHelp(Help());
    return KOLV_RunArffToSvm(className, input, output, minusOne);
}
