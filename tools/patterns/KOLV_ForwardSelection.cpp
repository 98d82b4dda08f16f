// KOLV_ForwardSelection: greedy feature selection under the user's objective
// command, clearing one bit (or, with -p, one or two bits) per step.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "KOLV_LocalSearch.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_ForwardSelection",
        {},
        {{"-h", "Print this message"},
         {"-n <bits>", "Number of features, bits per string (required)"},
         {"-o <command>", "Objective command (required)"},
         {"-p", "Also try pairs of features in each step"}},
        {"Selects features greedily: a '1' marks a feature left out.  From all",
         "ones, each step clears the bit whose clearing gives the highest fitness",
         "and prints the best string with its number of features.",
         "The objective command is run through the shell once per candidate,",
         "with the string ('1' and '0', bit 0 first) as its last argument; the first",
         "number it writes on its standard output is the string's fitness, larger",
         "being better.  The objective text cannot hold a word that starts with '-'",
         "and one of the option letters (h n o p): put such a command in a",
         "script."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = nullptr;
    int bits = 0;
    // -p makes each step also try clearing two bits at once. Example with -n 4: the start "1111"
    // holds no features, since a '1' marks a feature left out, and a step that clears bit 1 gives
    // "1011", one feature.
    bool pairs = false;
    KOLV_ReadOptions(argc, argv, "hn:o:p", {{'n', &bits}, {'o', &command}, {'p', &pairs}},
                     Help());
    // The objective command must be given and non-empty, and at least one bit is needed; otherwise
    // the help text is shown.
    if (!command || !*command || bits < 1) KOLV_ShowHelp(Help());

    // The parameters carry only the command and the bit count. The selection function's result
    // becomes the exit status.
    KOLV_OptParams params;
    params.mCommand = command;
    params.mNumBits = bits;
    params.ComputeWords();
    // A rejected objective line ends the run with status 1 before any candidate string is
    // evaluated.
    if (!KOLV_CheckObjectiveLine(params)) return 1;

    // No seed: the string's random start is overwritten at once.
    return pairs ? KOLV_PairedForwardSelection(&params) : KOLV_ForwardSelection(&params);
}
