// KOLV_CompareBinary: compares two files byte for byte, ignoring the header
// bytes of HDF4 files; the outcome is the exit status.
#include "KOLV_FileCompare.h"
#include "KOLV_Tool.h"

namespace {

// As in the other tools, the help text is a static built on first call, and the one object goes to
// both KOLV_ReadOptions and KOLV_ShowHelp.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CompareBinary",
        {},
        {{"-h", "Print this message"},
         {"-o <filename>", "Name of the first file"},
         {"-t <filename>", "Name of the second file"}},
        {"Compares two files byte for byte.  When both begin with the HDF4",
         "signature, their first 295 bytes (the header) are not compared.",
         "Exit status:",
         "  0  files identical",
         "  1  first file cannot be examined, opened or read",
         "  2  second file cannot be examined, opened or read",
         "  3  sizes differ",
         "  4  bytes differ",
         "  5  invalid command line: this help text has been printed"},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* first = nullptr;
    const char* second = nullptr;
    bool help = false;
    KOLV_ReadOptions(argc, argv, "ho:t:", {{'h', &help}, {'o', &first}, {'t', &second}}, Help());
    // Without both -o and -t, or with -h, the help text is shown with status 5
    // (KOLV_CompareUsage).
    if (help || !first || !second) KOLV_ShowHelp(Help(), KOLV_CompareUsage);
    // Returns 0 to 4 unchanged. When two files of equal size both begin with the HDF4 signature,
    // they are compared from byte 295 on.
    return KOLV_CompareBinary(first, second);
}
