// KOLV_VFDTTrain: grows a Hoeffding tree over a pattern set of nominal
// features, from scratch or from the tree file of an earlier run.
#include <cstdio>
#include <new>

#include <unistd.h>

#include "KOLV_ClassValues.h"
#include "KOLV_HTree.h"
#include "KOLV_Pages.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_VFDTTrain",
        {},
        {{"-c <className>", "Name of the class attribute"},
         {"-d <delta>", "Maximum tolerable split error"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input data set"},
         {"-o <filename>", "Name of the output decision tree"},
         {"-t <filename>", "Name of the input decision tree (if any)"}},
        {"Creates a decision tree for a data set whose attributes must all be",
         "discrete.  The program may be called several times, the output tree of",
         "one run seeding the next (-t), so that a stream of data is learned one",
         "chunk per run.  It uses the VFDT tree induction algorithm:",
         "  P. Domingos and G. Hulten, \"Mining High-Speed Data Streams\",",
         "  Proceedings of the Sixth ACM SIGKDD International Conference on",
         "  Knowledge Discovery and Data Mining, 2000, pp. 71-80."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    float delta = 0.01f;
    const char* input = nullptr;
    char* output = nullptr;  // the pattern set's header is appended to it
    const char* treeInput = nullptr;
    // -B is accepted and ignored: the tree file is always text.
    KOLV_ReadOptions(argc, argv, "c:d:hi:o:t:B",
                     {{'c', &className},
                      {'d', &delta},
                      {'i', &input},
                      {'o', &output},
                      {'t', &treeInput},
                      {'B', nullptr}},
                     Help());
    if (!input || !output) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    const int classes = KOLV_TrainingClasses(set, input);
    KOLV_HTree tree;
    // The tree's tables grow with the number of classes, which is the
    // largest valid class value plus one: a huge class value cannot be trained.
    // Tables beyond the machine's memory are refused before they are made
    // (the system would grant them and then kill the program).
    if (!treeInput && !KOLV_FitsInMemory(KOLV_HTree::LeafTableBytes(set))) {
        std::fprintf(stderr, "Error: Not enough memory for a tree of %d classes on %s\n",
                     classes, input);
        return 1;
    }
    try {
        if (treeInput) {
            if (!tree.ReadFile(treeInput)) return 1;
            if (!tree.CheckPatternSet(set, treeInput, input)) return 1;
        }
        tree.Train(set, delta);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Not enough memory for a tree of %d classes on %s\n",
                     classes, input);
        return 1;
    }
    if (!tree.WriteFile(output)) return 1;
    if (!set.AppendARFFHeaderInfo(output)) return 1;
    return 0;
}
