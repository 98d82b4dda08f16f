// KOLV_MinMaxNormalizerTrain: learns each feature's minimum and maximum from
// a pattern set and writes them to a normalizer file.
#include "KOLV_MinMaxNormalizer.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_MinMaxNormalizerTrain",
        {},
        {{"-c <class>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-n <filename>", "Name of the normalizer file"}},
        {"Computes the minimum and maximum of each feature of a pattern set and",
         "writes them to a file, which KOLV_MinMaxNormalizerApply reads later to",
         "adjust the ranges of the features."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    const char* input = nullptr;
    char* output = nullptr;  // the pattern set's header is appended to it
    KOLV_ReadOptions(argc, argv, "c:hi:n:", {{'c', &className}, {'i', &input}, {'n', &output}},
                     Help());
    if (!input || !output) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    KOLV_MinMaxNormalizer normalizer;
    // A set without patterns still gets its file (ranges of 0), but the run
    // did not learn anything.
    const bool trained = normalizer.Train(set);
    if (!normalizer.WriteFile(output)) return 1;
    if (!set.AppendARFFHeaderInfo(output)) return 1;
    return trained ? 0 : 1;
}
