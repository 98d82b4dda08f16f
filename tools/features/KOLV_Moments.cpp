// KOLV_Moments: central and normalised central moments of every region of a
// label image, as an ARFF pattern set.
#include <cstdio>
#include <cstring>
#include <new>

#include "KOLV_Image.h"
#include "KOLV_RegionMoments.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Moments",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Value image, or none to weight every voxel by 1"},
         {"-l <filename>", "Label image"},
         {"-o <filename>", "Output ARFF file"},
         {"-x <orders>", "Number of moment orders in x (default 0)"},
         {"-y <orders>", "Number of moment orders in y (default 0)"},
         {"-z <orders>", "Number of moment orders in z (default 0)"}},
        {"A region is a 6-connected set of voxels whose labels lie within 0.001 of",
         "the label of its first voxel (z outer, then y, then x); voxels with a",
         "negative label start no region.  One pattern per region: its number,",
         "its voxel count, the central moments and the normalised central",
         "moments of orders 0 .. x-1, 0 .. y-1, 0 .. z-1 (x fastest).  The",
         "centroid is always taken from the region's own first-order sums.  The",
         "value image must have the label image's size.  An output that cannot",
         "be written ends the program with status 1."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* labelsPath = nullptr;
    const char* output = nullptr;
    KOLV_Point orders(0, 0, 0);
    // getopt-style option string: a letter followed by a colon takes a value, which is stored in
    // the variable bound to it.
    KOLV_ReadOptions(argc, argv, "hi:l:o:x:y:z:",
                     {{'i', &input},
                      {'l', &labelsPath},
                      {'o', &output},
                      {'x', &orders.mX},
                      {'y', &orders.mY},
                      {'z', &orders.mZ}},
                     usage());
    // All three paths are required; if any is missing, the help text is shown.
    if (!input || !labelsPath || !output) KOLV_ShowHelp(usage());

    KOLV_Image labels;
    // The label image is read first because the "none" case builds the value image from it.
    if (!labels.ReadBinFile(labelsPath)) return 1;
    KOLV_Image values;
    if (std::strcmp(input, "none") == 0) {
        // With "none", the values take the labels' image by assignment and then every voxel is set
        // to 1, so the sizes match and each voxel weighs the same.
        values = labels;
        values.SetPixels(1.0f);
    } else if (!values.ReadBinFile(input)) {
        return 1;
    }
    try {
        // A false result, such as an output that cannot be written, gives status 1.
        return KOLV_Moments(values, labels, orders, output) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Not enough memory for the regions of %s\n", labelsPath);
        return 1;
    }
}
