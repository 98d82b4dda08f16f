// KOLV_CompareImage: compares two images within a margin; the outcome is the
// exit status.
#include <cstdio>

#include "KOLV_Image.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_CompareImage",
        {},
        {{"-h", "Print this message"},
         {"-m <margin>", "Smallest difference that counts (default 0.01)"},
         {"-o <filename>", "First image file"},
         {"-t <filename>", "Second image file"}},
        {"Compares two images pixel by pixel, plane by plane and row by row, and",
         "reports the first pixel whose values differ by the margin or more",
         "(pixels that are not numbers never differ).",
         "Exit status:",
         "  0  files are identical",
         "  1  first file does not exist or cannot be opened",
         "  2  other file does not exist or cannot be opened",
         "  3  files differ",
         "  4  invalid command line: this help text has been printed"},
    };
    return help;
}

// Kept apart from 1, 2 and 3, which report an unreadable file or a difference.
const int kUsageStatus = 4;

}  // namespace

int main(int argc, char** argv) {
    const char* first = nullptr;
    const char* second = nullptr;
    // Used when -m is absent. Pixel pairs differing by this much or more count as different.
    float margin = 0.01f;
    bool help = false;
    KOLV_ReadOptions(argc, argv, "hm:o:t:",
                     {{'h', &help}, {'m', &margin}, {'o', &first}, {'t', &second}}, usage());
    // Either -h or a missing file name ends through the help text with status kUsageStatus.
    if (help || !first || !second) KOLV_ShowHelp(usage(), kUsageStatus);
    KOLV_Image a;
    // The first file is checked before the second is opened. So when both are missing, the status
    // is 1, not 2.
    if (!a.ReadBinFile(first)) {
        // Failures to open go to standard output, not standard error.
        std::printf("Could not open file %s for read\n", first);
        return 1;
    }
    KOLV_Image b;
    if (!b.ReadBinFile(second)) {
        std::printf("Could not open file %s for read\n", second);
        return 2;
    }
    // The comparison's result is returned unchanged as the exit status.
    return KOLV_CompareImages(a, b, margin);
}
