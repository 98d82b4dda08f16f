// KOLV_DaoTropical: K-means clusters of the tropical ocean in model fields.
#include <string>
#include <vector>

#include "KOLV_Getopt.h"
#include "KOLV_PatternSet.h"
#include "KOLV_SameFile.h"
#include "KOLV_Tool.h"
#include "KOLV_TropicalClusters.h"

namespace {

// The help for this tool, built once in a function-local static and returned by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_DaoTropical",
        {},
        {{"-f <filename>", "Ocean flag image"},
         {"-h", "Print this message"},
         {"-i <names>", "Names of clustering parameters"},
         {"-k <count>", "Number of clusters (default 10)"},
         {"-o <filename>", "Output label image"},
         {"-C <filename>", "Cluster file (default clusters.txt)"}},
        {"Subsets the model data to the tropical oceans (pixels of rows 20..340",
         "whose ocean flag is 0) and clusters it with K-Means, one feature per",
         "parameter image (plane 10 when it has more than 10 planes, else plane",
         "0), normalised to zero mean and unit variance.  The label image is 0",
         "outside rows 20..340, 1 where the flag is above 0, 2 where it is",
         "below 0, and cluster + 2 for the ocean.  The cluster centres go to",
         "the cluster file as ARFF text in the input units, each with its",
         "number of members as its class.  A pattern goes to the nearest centre,",
         "the first of equals, centre 0 when no distance is finite.  K-Means",
         "stops after 10000 iterations at the latest."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // Called before the options are read or any image is loaded.
    KOLV_GrowHeapForGSFImages();
    const char* flag = nullptr;
    const char* parameters = nullptr;
    const char* output = nullptr;
    const char* clusterFile = "clusters.txt";
    int k = 10;
    KOLV_ReadOptions(argc, argv, "f:hi:k:o:C:",
                     {{'f', &flag}, {'i', &parameters}, {'k', &k}, {'o', &output},
                      {'C', &clusterFile}},
                     usage());
    if (!flag || !parameters || !output) KOLV_ShowHelp(usage());
    std::vector<std::string> names;
    // KOLV_Partition splits the -i string only to check that it names something. The original
    // string, not this list, is what KOLV_RunDaoTropical receives.
    KOLV_Partition(parameters, names);
    // An -i string that yields no names shows the help.
    if (names.empty()) KOLV_ShowHelp(usage());
    // k of 0 or below ends with status 1 before any file is compared or read.
    if (k < 1) {
        std::fprintf(stderr, "Error: Number of clusters must be at least 1.\n");
        return 1;
    }
    // The label image and the cluster file under one name (-C by default
    // clusters.txt) would leave only the cluster file behind a run that
    // reports success: such a run is refused before anything is written.
    if (!KOLV_CheckOutputsDiffer(stderr, {output, clusterFile})) return 1;
    // Reached only after both checks pass, and its result is the exit status.
    return KOLV_RunDaoTropical(flag, parameters, output, k, clusterFile);
}
