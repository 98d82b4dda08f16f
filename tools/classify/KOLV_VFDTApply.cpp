// KOLV_VFDTApply: labels a pattern set with a tree written by KOLV_VFDTTrain.
#include <cstring>

#include "KOLV_HTree.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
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
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    const char* input = nullptr;
    const char* output = nullptr;
    char* treeInput = nullptr;  // also where the set's header is read from
    bool binary = false;
    KOLV_ReadOptions(
        argc, argv, "c:hi:o:t:B",
        {{'c', &className}, {'i', &input}, {'o', &output}, {'t', &treeInput}, {'B', &binary}},
        Help());
    if (!input || !output || !treeInput) KOLV_ShowHelp(Help());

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
