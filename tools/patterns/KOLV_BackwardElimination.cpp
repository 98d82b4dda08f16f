// KOLV_BackwardElimination: greedy feature elimination under the user's
// objective command, leaving out one more feature per step.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "KOLV_LocalSearch.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a function-local static and returned by reference, so the option reader and the
// help display share one text.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_BackwardElimination",
        {},
        {{"-h", "Print this message"},
         {"-n <bits>", "Number of features, bits per string (required)"},
         {"-o <command>", "Objective command (required)"}},
        {"Eliminates features greedily: a '1' marks a feature left out.  From all",
         "zeros, each step sets the bit whose setting gives the highest fitness and",
         "prints the best string with its number of features, down to one feature.",
         "The objective command is run through the shell once per candidate,",
         "with the string ('1' and '0', bit 0 first) as its last argument; the first",
         "number it writes on its standard output is the string's fitness, larger",
         "being better.  The objective text cannot hold a word that starts with '-'",
         "and one of the option letters (h n o): put such a command in a",
         "script."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = nullptr;
    int bits = 0;
    // Only -n and -o are bound to variables. -h is in the option string without one.
    KOLV_ReadOptions(argc, argv, "hn:o:", {{'n', &bits}, {'o', &command}}, Help());
    // A missing or empty objective command, or fewer than one bit, shows the help text.
    if (!command || !*command || bits < 1) KOLV_ShowHelp(Help());

    KOLV_OptParams params;
    params.mCommand = command;
    params.mNumBits = bits;
    // Runs only after both mCommand and mNumBits have been set.
    params.ComputeWords();
    // The objective line is checked before any search starts. A failed check ends the program with
    // status 1.
    if (!KOLV_CheckObjectiveLine(params)) return 1;

    // No seed: the string's random start is overwritten at once.
    return KOLV_BackwardElimination(&params);
}
