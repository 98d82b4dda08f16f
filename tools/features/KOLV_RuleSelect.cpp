// KOLV_RuleSelect: joins the evaluated rule-set files of the texture classes
// into a rule matrix, selects the rules that separate the classes and writes
// the rule-matrix file.
#include <string>
#include <vector>

#include "KOLV_Getopt.h"
#include "KOLV_RulePrograms.h"
#include "KOLV_Tool.h"

namespace {

// Built once, on the first call, as a function-local static; the same object is handed to
// KOLV_ReadOptions and to the missing-option check below.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_RuleSelect",
        {},
        {{"-c", "Do not use confidence (minimum confidence -1.0 instead of 0.5)"},
         {"-h", "Print this message"},
         {"-i <filenames>", "One evaluated rule-set file per class, in class order"},
         {"-o <filename>", "Output rule-matrix file"},
         {"-s <method>", "Selection method 1 to 4 (default 3)"}},
        {"Methods: 1 the best 3 rules of every ordered class pair; 2 the rule with",
         "the largest smallest difference of every class; 3 a greedy cover of the",
         "class pairs with a threshold falling from 8; 4 greedy passes on the worst",
         "and the mean pair separation.  The minimum support is 0.05.  In the",
         "output, a standard deviation the selection did not use is written as",
         "100.00000."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    bool noConfidence = false;
    const char* input = nullptr;
    const char* output = nullptr;
    int method = 3;
    // In "chi:o:s:", only -i, -o and -s take a value; -c is a flag that sets noConfidence.
    KOLV_ReadOptions(argc, argv, "chi:o:s:",
                     {{'c', &noConfidence}, {'i', &input}, {'o', &output}, {'s', &method}},
                     Help());
    if (!input || !output) KOLV_ShowHelp(Help());
    std::vector<std::string> paths;
    // The position of each path in the list is the class number its rules get.
    KOLV_Partition(input, paths);
    // -c lowers the floor to -1.0, so no rule can fall below it on confidence.
    const float minConfidence = noConfidence ? -1.0f : 0.5f;
    // The method is passed on unchecked: KOLV_RuleSelect reports any value outside 1 to 4 and
    // returns false, which gives status 1. Support 0.05, marking on and 3 rules per pair are
    // fixed.
    return KOLV_RuleSelect(paths, output, method, 0.05f, minConfidence, true, 3) ? 0 : 1;
}
