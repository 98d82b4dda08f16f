// KOLV_CvtOrangeToArff: the integer labels written by the Orange package
// into the class of a pattern set.
#include "KOLV_Convert.h"
#include "KOLV_Tool.h"

namespace {

// Returns the help text, a function-local static built once, rather than printing it, so main can
// pass it on.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_CvtOrangeToArff",
        {},
        {{"-c <class>", "Class attribute name (none for no class)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input pattern set"},
         {"-l <filename>", "Orange label file, one integer label per pattern"},
         {"-o <filename>", "Output pattern set"},
         {"-B", "Write a binary pattern file instead of ARFF text"}},
        {"Stores the labels of the label file, in pattern order, as the class",
         "values of the pattern set.  A label that cannot be read is replaced",
         "by the one before; when the labels run out, the last one is used for",
         "the remaining patterns.  Both are reported on the standard error."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // Option reading and the run are both left to KOLV_RunLabelsProgram. It gets the raw
    // arguments, the help text and false, so the help's list (-c, -i, -l, -o, -B) is the only
    // place the options appear here.
    return KOLV_RunLabelsProgram(argc, argv, usage(), false);
}
