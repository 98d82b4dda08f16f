// KOLV_Maximin: maximin clustering of a pattern set; writes the labelled set
// and the set of cluster centres.
#include <cstdio>

#include "KOLV_Clustering.h"
#include "KOLV_PatternSet.h"
#include "KOLV_SameFile.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a static and shared by option parsing and the help exit.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_Maximin",
        {},
        {{"-c <class>", "Name of the class attribute (default none)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern set"},
         {"-o <filename>", "Name of the output pattern set"},
         {"-t <threshold>", "Threshold that ends the adding of centres, not negative (default 0.5)"},
         {"-C <filename>", "Name of the cluster centre file (always ARFF text)"},
         {"-B", "Write the output as a binary pattern file"}},
        {"Maximin clustering: the first pattern is the first centre; the pattern",
         "farthest from its nearest centre becomes a new centre while its",
         "squared distance exceeds the threshold times the mean of these",
         "largest distances so far.  Each pattern's class value becomes the",
         "number of its nearest centre; each centre's class value is its",
         "member count.  A set without a class attribute gets one."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    const char* input = nullptr;
    const char* output = nullptr;
    const char* centreFile = nullptr;
    // 0.5 unless -t is given; a new centre's squared distance must exceed the threshold times the
    // mean of the largest distances so far, so a higher value adds fewer centres.
    float threshold = 0.5f;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "c:hi:o:t:BC:",
                     {{'c', &className},
                      {'i', &input},
                      {'o', &output},
                      {'t', &threshold},
                      {'B', &binary},
                      {'C', &centreFile}},
                     Help());
    // All three files are required; only the class name has a default.
    if (!input || !output || !centreFile) KOLV_ShowHelp(Help());
    // The set would overwrite the centres written before it in one file.
    if (!KOLV_CheckOutputsDiffer(stderr, {output, centreFile})) return 1;
    // A negative threshold would add centres without end once every pattern
    // coincides with one.
    if (threshold < 0.0f) {
        std::fprintf(stderr, "Error: Threshold must not be negative\n");
        return 1;
    }

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    // Comes before centres is built from set and before clustering, which writes each pattern's
    // nearest centre number into its class value.
    KOLV_ClusterClassAttribute(set, className);
    KOLV_PatternSet centres(set, 1);
    // Labels every pattern in set and fills centres, whose class values become their member
    // counts.
    KOLV_Maximin(set, centres, threshold);
    // Centres are written first and always as text, whatever -B says; if this write fails, the
    // output set is not written.
    if (!centres.WriteFile(centreFile, false)) return 1;
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}
