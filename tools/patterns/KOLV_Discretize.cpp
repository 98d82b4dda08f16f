// KOLV_Discretize: every numeric feature of a pattern set into bins.
#include "KOLV_PatternEdit.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_Discretize",
        {},
        {{"-c <class>", "Name of the class attribute (default none)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern set"},
         {"-l <levels>", "Number of levels of equal-count binning (default 5)"},
         {"-o <filename>", "Name of the output pattern set"},
         {"-s <width>", "Bin width of fixed-width binning (used when above 0)"},
         {"-B", "Write the output as a binary pattern file"}},
        {"Turns every numeric feature into a nominal one of bin numbers and",
         "prints each feature's bin counts; a numeric class becomes nominal.",
         "Equal-count binning: bins bounded by the sorted values at every",
         "(n / levels)-th place, values above the last bound in the last bin;",
         "levels must lie between 1 and the number of patterns.  Fixed-width",
         "binning: bins of the given width from the smallest value truncated",
         "to an integer, at most 16777216 per feature, on a set of at least",
         "one pattern.  A value that is not a number sorts after every",
         "number; its fixed-width bin is 0.  A feature without any number is",
         "left as it is."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    const char* input = nullptr;
    const char* output = nullptr;
    int levels = 5;
    float width = 0.0f;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "c:hi:l:o:s:B",
                     {{'c', &className},
                      {'i', &input},
                      {'l', &levels},
                      {'o', &output},
                      {'s', &width},
                      {'B', &binary}},
                     Help());
    // Input and output names are required. The class name stays "none" unless -c is given.
    if (!input || !output) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    // A read failure exits with 1 before any feature is binned.
    if (!set.ReadFile(input, className, nullptr)) return 1;
    // Only a width above 0 picks fixed-width binning, so the default 0 and any negative width fall
    // back to equal-count binning with levels bins. For example, 100 patterns and 5 levels give
    // bounds at every 20th sorted value, while width 0.5 over values from 3.7 starts the bins at
    // 3.
    bool done = width > 0.0f ? KOLV_DiscretizeEqualSize(set, width) : KOLV_Discretize(set, levels);
    // When the chosen binning reports failure, no output file is written and the exit status is 1.
    if (!done) return 1;
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}
