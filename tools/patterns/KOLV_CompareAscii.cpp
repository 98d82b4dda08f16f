// KOLV_CompareAscii: compares two text files, numbers by value; the outcome
// is the exit status.
#include "KOLV_FileCompare.h"
#include "KOLV_Tool.h"

namespace {

// Built once on first call as a function-local static and returned by reference, so the call in
// KOLV_ReadOptions and the one in KOLV_ShowHelp get the same object.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CompareAscii",
        {},
        {{"-h", "Print this message"},
         {"-m <tolerance>", "Largest difference of equal numbers (default 0.01)"},
         {"-o <filename>", "Name of the first file"},
         {"-t <filename>", "Name of the second file"}},
        {"Compares two text files character by character; numbers are compared",
         "by value and match when they differ by no more than the tolerance.",
         "An 'e' or 'E' starts an exponent only after a digit of the number's",
         "mantissa and before a digit (a sign may stand between); otherwise it",
         "is compared as a character.  Comparing stops when either file ends.",
         "Exit status:",
         "  0  no difference found before either file ended",
         "  1  first file cannot be examined, opened or read",
         "  2  second file cannot be examined, opened or read",
         "  3  characters differ",
         "  4  numbers differ by more than the tolerance",
         "  5  invalid command line: this help text has been printed"},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* first = nullptr;
    const char* second = nullptr;
    const char* toleranceText = nullptr;
    bool help = false;
    KOLV_ReadOptions(argc, argv, "hm:o:t:",
                     {{'h', &help}, {'m', &toleranceText}, {'o', &first}, {'t', &second}},
                     Help());
    // A missing file name, or -h, shows the help text with KOLV_CompareUsage, the status 5 that
    // the help lists for an invalid command line.
    if (help || !first || !second) KOLV_ShowHelp(Help(), KOLV_CompareUsage);
    // The tolerance stays text until -m is known to be given. Without -m it is 0.01, so 1.005
    // against 1.0 (difference 0.005) still matches, while 1.02 against 1.0 does not.
    double limit = toleranceText ? KOLV_StringToDouble(toleranceText) : 0.01;
    // The comparison's status (0 to 4) becomes the exit status unchanged.
    return KOLV_CompareAscii(first, second, limit);
}
