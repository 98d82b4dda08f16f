// KOLV_DBSCAN: density-based clustering of a pattern set.
#include "KOLV_Clustering.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_DBSCAN",
        {},
        {{"-c <class>", "Name of the class attribute (default none)"},
         {"-e <epsilon>", "Largest distance between neighbours (default 1.0)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern set"},
         {"-m <minPts>", "Smallest neighbour count of a core pattern (default 3)"},
         {"-o <filename>", "Name of the output pattern set"},
         {"-B", "Write the output as a binary pattern file"}},
        {"DBSCAN clustering: patterns within epsilon of each other (Euclidean",
         "distance over the features) are neighbours, a pattern with at least",
         "minPts neighbours is a core pattern, and a cluster is everything",
         "density-reachable from a core pattern.  Each pattern's class value",
         "becomes its cluster number; outliers share the number that follows",
         "the last cluster.  A set without a class attribute gets one."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = "none";
    const char* input = nullptr;
    const char* output = nullptr;
    float epsilon = 1.0f;
    int minPts = 3;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "c:e:hi:m:o:B",
                     {{'c', &className},
                      {'e', &epsilon},
                      {'i', &input},
                      {'m', &minPts},
                      {'o', &output},
                      {'B', &binary}},
                     Help());
    // Only the two file names are required. Epsilon and minPts keep 1.0 and 3 when not given.
    if (!input || !output) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    // A read failure exits with 1 before anything is clustered or written.
    if (!set.ReadFile(input, className, nullptr)) return 1;
    // KOLV_DBSCAN writes cluster numbers into the class column, so the set needs one first. With
    // the default "none" a new numeric "class" attribute is added; otherwise the named class
    // attribute is made numeric.
    KOLV_ClusterClassAttribute(set, className);
    // The returned cluster count is unused here; the call itself prints each cluster's size. With
    // minPts 3 and epsilon 1.0, a pattern with three neighbours within 1.0 is a core pattern.
    // Clusters are numbered from 0, and outliers take the cluster count as their value, for
    // example 2 when clusters 0 and 1 exist.
    KOLV_DBSCAN(set, minPts, epsilon);
    set.DiscretizeClass();
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}
