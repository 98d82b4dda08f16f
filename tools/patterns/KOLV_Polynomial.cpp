// KOLV_Polynomial: a sample pattern set of points in a rectangle, labelled
// by their side of the line y = x.
#include <cstdio>
#include <cstdlib>

#include "KOLV_PatternSet.h"
#include "KOLV_SampleData.h"
#include "KOLV_Tool.h"

namespace {

// Built on the first call and returned by reference, so every call shares one help table.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_Polynomial",
        {},
        {{"-h", "Print this message"},
         {"-o <filename>", "Name of the output pattern set"},
         {"-p <patterns>", "Number of patterns, not negative (default 1000)"},
         {"-s <seed>", "Seed of the random numbers (default 1)"},
         {"-x <min> <max>", "Range of the first feature (default 0 10)"},
         {"-y <min> <max>", "Range of the second feature (default 0 10)"},
         {"-B", "Write the output as a binary pattern file"}},
        {"Draws points uniformly in the rectangle given by -x and -y and gives",
         "class 1 to those above the line y = x, class 0 to the others."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* xRange = nullptr;
    const char* yRange = nullptr;
    int patterns = 1000;
    int seed = 1;
    bool binary = false;
    // Options not given on the command line leave the defaults above in place; -B only sets the
    // flag.
    KOLV_ReadOptions(argc, argv, "hm:n:o:p:s:x:y:B",
                     {{'o', &output},
                      {'p', &patterns},
                      {'s', &seed},
                      {'x', &xRange},
                      {'y', &yRange},
                      {'B', &binary}},
                     Help());
    // Without an output name there is nothing to write, so the help is shown.
    if (!output) KOLV_ShowHelp(Help());
    if (patterns < 0) {
        std::fprintf(stderr, "Error: Number of patterns must not be negative\n");
        return 1;
    }
    // The defaults give the square [0, 10] x [0, 10]; -x and -y each replace one pair, parsed as
    // two doubles.
    double xlo = 0.0, xhi = 10.0, ylo = 0.0, yhi = 10.0;
    if (xRange) KOLV_StringToTwoDoubles(xRange, &xlo, &xhi);
    if (yRange) KOLV_StringToTwoDoubles(yRange, &ylo, &yhi);

    // rand() is seeded just before the set is drawn, and every coordinate comes from rand(), so
    // the same seed gives the same patterns.
    std::srand(unsigned(seed));
    KOLV_PatternSet set = KOLV_Polynomial(patterns, xlo, xhi, ylo, yhi);
    // A failed write gives exit status 1.
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}
