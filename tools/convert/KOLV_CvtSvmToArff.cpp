// KOLV_CvtSvmToArff: the labels written by a support-vector-machine package
// into the class of a pattern set.
#include "KOLV_Convert.h"
#include "KOLV_Getopt.h"
#include "KOLV_Tool.h"

namespace {

// Unlike the other tools' Help, this prints the text itself and is [[noreturn]], ending in
// KOLV_ShowHelp, so no path that calls it reaches the run below.
[[noreturn]] void usage() {
    static const KOLV_HelpText help = {
        "KOLV_CvtSvmToArff",
        {},
        {{"-c <class>", "Class attribute name (none for no class)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input pattern set"},
         {"-l <filename>", "SVM label file, one label per pattern"},
         {"-o <filename>", "Output pattern set"},
         {"-B", "Write a binary pattern file instead of ARFF text"},
         {"-L", "Read real-valued labels: at least 0 is class 1, else 0"}},
        {"Stores the labels of the label file, in pattern order, as the class",
         "values of the pattern set.  A label that cannot be read is replaced",
         "by the one before; when the labels run out, the last one is used for",
         "the remaining patterns.  Both are reported on the standard error."},
    };
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = nullptr;
    const char* input = nullptr;
    const char* labels = nullptr;
    const char* output = nullptr;
    bool binary = false;
    bool real = false;
    char* value = nullptr;
    int letter;
    // Options are read by hand rather than through KOLV_ReadOptions. The loop runs while
    // KOLV_Getopt gives a result above 1, and value holds the argument of each letter that has a
    // colon.
    while ((letter = KOLV_Getopt(argc, argv, "c:hi:l:o:BL", &value)) > 1) {
        switch (letter) {
            case 'c':
                className = value;
                break;
            case 'i':
                input = value;
                break;
            case 'l':
                labels = value;
                break;
            case 'o':
                output = value;
                break;
            case 'B':
                binary = true;
                break;
            case 'L':
                real = true;
                break;
            // -h has no case of its own, so it lands here along with any unknown letter and prints
            // the help.
            default:
                usage();
        }
    }
    // -c is required like the others, so a set without a class still has to pass a name.
    if (!className || !input || !labels || !output) usage();
    // -L reads labels as real values by their sign; per the help, 0.5 or 0 becomes class 1 and
    // -0.3 becomes class 0. Without -L the labels are read as integers.
    return KOLV_RunLabelsToArff(className, input, labels, output, binary,
                                real ? KOLV_LabelKind::Sign : KOLV_LabelKind::Integer);
}
