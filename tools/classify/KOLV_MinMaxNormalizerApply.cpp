// KOLV_MinMaxNormalizerApply: rescales the features of a pattern set with a
// file of KOLV_MinMaxNormalizerTrain, or maps rescaled values back.
#include <cstdio>

#include "KOLV_MinMaxNormalizer.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

// The help text is built once, on the first call, and shared by the option reader and the
// missing-argument check.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_MinMaxNormalizerApply",
        {},
        {{"-c <class>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-n <filename>", "Name of the normalizer file"},
         {"-o <filename>", "Name of the output pattern file"},
         {"-r", "Reverse the normalization"},
         {"-B", "Write pattern set in binary form"}},
        {"Reads a minimum and maximum per feature from a file made by",
         "KOLV_MinMaxNormalizerTrain and normalises a set of pattern vectors with",
         "them (vectors from the same or a similar population as the training",
         "set)."},
    };
    return help;
}

}  // namespace

// Reads the pattern set, with the normalizer file also given as its header source. It then reads
// the normalizer, checks that both have the same feature count, rescales forward or backward and
// writes the result. Each failed step returns 1.
int main(int argc, char** argv) {
    const char* className = "none";
    const char* input = nullptr;
    char* normalizerPath = nullptr;  // also the header source of a GSF image
    const char* output = nullptr;
    bool reverse = false;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "c:hi:n:o:rB",
                     {{'c', &className},
                      {'i', &input},
                      {'n', &normalizerPath},
                      {'o', &output},
                      {'r', &reverse},
                      {'B', &binary}},
                     Help());
    // The input, normalizer and output paths are all required; when one is missing the help is
    // shown.
    if (!input || !normalizerPath || !output) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, normalizerPath)) return 1;
    KOLV_MinMaxNormalizer normalizer;
    if (!normalizer.ReadFile(normalizerPath)) return 1;
    // Normalize and Reverse index mMin and mMax by feature up to the normalizer's count, so a set
    // with a different count is refused before anything is mapped.
    if (set.mPatternSize != normalizer.mNumFeatures) {
        std::fprintf(stderr, "Error: Pattern set %s has %d features, normalizer file %s has %d\n",
                     input, set.mPatternSize, normalizerPath, normalizer.mNumFeatures);
        return 1;
    }
    if (reverse) {
        normalizer.Reverse(set);
    } else {
        normalizer.Normalize(set);
    }
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}
