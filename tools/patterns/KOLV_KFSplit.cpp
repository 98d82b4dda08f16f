// KOLV_KFSplit: stratified split of a pattern set into k fold files for
// cross-validation.
#include "KOLV_PatternEdit.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a static and shared by option parsing and the help exit.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_KFSplit",
        {},
        {{"-c <class>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern set"},
         {"-k <folds>", "Number of folds, at least 1 (default 1)"},
         {"-o <template>", "Template of the fold file names"},
         {"-B", "Write the folds as binary pattern files"}},
        {"Splits a pattern set into k folds of about equal size in which every",
         "class keeps its share.  The patterns of each class are shuffled (the",
         "same way on every run) and dealt out in blocks; what remains goes to",
         "the first folds.  Fold i is written to <template>_<i>.arff, i counted",
         "from 0 and padded with zeros to the digits of k (also with -B); the",
         "template may be of any length.",
         "Every class from 0 to the largest class value needs at least k",
         "patterns; negative class values are refused."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // No default: the split works class by class, so the class attribute must be named.
    const char* className = nullptr;
    const char* input = nullptr;
    const char* templ = nullptr;
    // One fold by default; the count goes to KOLV_KFSplit unchecked, and the help text asks for at
    // least k patterns in every class.
    int folds = 1;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "k:c:hi:o:B",
                     {{'k', &folds}, {'c', &className}, {'i', &input}, {'o', &templ}, {'B', &binary}},
                     Help());
    if (!className || !input || !templ) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    // A file that cannot be read ends the run with status 1 before any fold is made.
    if (!set.ReadFile(input, className, nullptr)) return 1;
    // Status 0 only when KOLV_KFSplit reports success; the input name is handed to it along with
    // the set.
    return KOLV_KFSplit(set, folds, templ, binary, input) ? 0 : 1;
}
