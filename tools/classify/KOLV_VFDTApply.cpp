// KOLV_VFDTApply: labels a pattern set with a tree written by KOLV_VFDTTrain.
#include <cstring>

#include "KOLV_Getopt.h"
#include "KOLV_HTree.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

[[noreturn]] void usage() {
    static const KOLV_HelpText help = {
        "KOLV_VFDTApply",
        {},
        {{"-c <className>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input data set"},
         {"-o <filename>", "Name of the output data set"},
         {"-t <filename>", "Name of the input decision tree"},
         {"-B", "Write output in binary"}},
        {"Reads a decision tree made by KOLV_VFDTTrain and classifies a set of",
         "patterns whose attributes must all be discrete.  The tree was grown",
         "with the VFDT tree induction algorithm:",
         "  P. Domingos and G. Hulten, \"Mining High-Speed Data Streams\",",
         "  Proceedings of the Sixth ACM SIGKDD International Conference on",
         "  Knowledge Discovery and Data Mining, 2000, pp. 71-80."},
    };
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    char* input = nullptr;
    char* output = nullptr;
    char* treeInput = nullptr;
    bool binary = false;
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "c:hi:o:t:B", &value)) > 1) {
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
            case 't':
                treeInput = value;
                break;
            case 'B':
                binary = true;
                break;
            default:
                usage();
        }
    }
    if (!input || !output || !treeInput) usage();

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, treeInput)) return 1;
    // A set without a class attribute gets one to hold the labels (also a
    // binary set whose class name matched no attribute).
    if (std::strcmp(className, "none") == 0 || set.mClassId < 0) set.AddClassAttribute();
    KOLV_HTree tree;
    if (!tree.ReadFile(treeInput)) return 1;
    tree.Classify(set);
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}
