// KOLV_HierarchicalCluster: single-link clustering of a pattern set into a
// requested number of clusters, with an optional merge tree file.

#include <cstdio>

#include "KOLV_Clustering.h"
#include "KOLV_PatternSet.h"
#include "KOLV_SameFile.h"
#include "KOLV_Tool.h"

namespace {

// Built once, on the first call, and the same object is given back each time; main passes it both
// to option parsing and to KOLV_ShowHelp.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_HierarchicalCluster",
        {},
        {{"-c <class>", "Name of the class attribute (default none)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern set"},
         {"-o <filename>", "Name of the output pattern set"},
         {"-k <clusters>", "Number of clusters, 1 to the number of patterns (default 2)"},
         {"-t <filename>", "Write the merge tree to this file"},
         {"-B", "Write the output as a binary pattern file"},
         {"-C", "Show class values instead of pattern indices in the merge tree"}},
        {"Single-link agglomerative clustering: the two nearest clusters merge",
         "until k clusters remain.  Each pattern's class value becomes its",
         "cluster number, clusters numbered in the order of their lowest",
         "pattern.  Distances are Euclidean over the features; pairs at equal",
         "distance merge in the order of their pattern indices (lower index",
         "first, then the higher), and a distance that is not a number ranks",
         "after every number.  A set without a class attribute gets one.",
         "Each line of the merge tree file shows the two clusters that merge",
         "and their distance."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    const char* input = nullptr;
    const char* output = nullptr;
    const char* treeFile = nullptr;
    // Not checked here: a count outside 1 to the number of patterns comes back from
    // KOLV_HierarchicalCluster as BadClusterCount.
    int clusters = 2;
    bool binary = false;
    bool showClass = false;
    KOLV_ReadOptions(argc, argv, "c:hi:k:o:t:BC",
                     {{'c', &className},
                      {'i', &input},
                      {'k', &clusters},
                      {'o', &output},
                      {'t', &treeFile},
                      {'B', &binary},
                      {'C', &showClass}},
                     Help());
    // The input and output files are required; the tree file is optional and stays null without
    // -t.
    if (!input || !output) KOLV_ShowHelp(Help());
    // The merge tree and the set in one file would each overwrite the other.
    if (!KOLV_CheckOutputsDiffer(stderr, {output, treeFile})) return 1;

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    // Runs before the SetClass loop, which needs a class attribute to write into; the help text
    // promises one for a set that lacks it.
    KOLV_ClusterClassAttribute(set, className);
    if (!showClass) {
        // The merge tree then names patterns by index.
        for (int i = 0; i < set.NumPatterns(); ++i) set.SetClass(i, i);
    }
    // Merges until `clusters` remain, writes the merge tree when treeFile is set, and leaves each
    // pattern's cluster number in its class value.
    KOLV_ClusterResult result = KOLV_HierarchicalCluster(set, clusters, treeFile);
    // A bad count ends the run before any output file is written.
    if (result == KOLV_ClusterResult::BadClusterCount) return 1;
    set.DiscretizeClass();
    if (!set.WriteFile(output, binary)) return 1;
    // The set is written for any other result too, but only Done gives status 0.
    return result == KOLV_ClusterResult::Done ? 0 : 1;
}
