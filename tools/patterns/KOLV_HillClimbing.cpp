// KOLV_HillClimbing: searches bit strings for the highest fitness under the
// user's objective command with a restarting hill climber.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "KOLV_LocalSearch.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a static and shared by option parsing and the help exit.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_HillClimbing",
        {},
        {{"-e <evaluations>", "Budget of distinct evaluations (required)"},
         {"-h", "Print this message"},
         {"-n <bits>", "Bits per string (required)"},
         {"-o <command>", "Objective command (required)"},
         {"-s <seed>", "Seed of the random generator (default 0)"}},
        {"Searches bit strings of the given length with a hill climber that starts",
         "again from a random string whenever no single bit flip improves the",
         "fitness; the bits are tried in circular order.  The run ends when the",
         "budget of distinct evaluations is spent; keep it well below 2^bits, since",
         "the last strings take long to reach (with 16 bits or more, a fresh random",
         "string never has bit 15 set).  A run that finds no new string in 1000000",
         "restarts in a row stops early with a warning (status 0).",
         "The objective command is run through the shell once per distinct string,",
         "with the string ('1' and '0', bit 0 first) as its last argument; the first",
         "number it writes on its standard output is the string's fitness, larger",
         "being better.  The objective text cannot hold a word that starts with '-'",
         "and one of the option letters (e h n o s): put such a command in a",
         "script."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = nullptr;
    // Zero defaults make a missing -n or -e fail the check below, since both must be at least 1.
    int bits = 0;
    int evaluations = 0;
    // Seed 0 unless -s is given; it seeds std::rand, which KOLV_OptRand draws from while no other
    // source is set, so equal seeds repeat a run.
    int seed = 0;
    KOLV_ReadOptions(argc, argv, "e:hn:o:s:",
                     {{'e', &evaluations}, {'n', &bits}, {'o', &command}, {'s', &seed}},
                     Help());
    // An empty command string is refused as well as a missing one.
    if (!command || !*command || bits < 1 || evaluations < 1) KOLV_ShowHelp(Help());

    KOLV_OptParams params;
    params.mCommand = command;
    params.mNumBits = bits;
    params.mMaxEvaluations = evaluations;
    params.ComputeWords();
    // Refuses, before any run, a shell line too long to hold the command, a space, one character
    // per bit and the redirection to the response file.
    if (!KOLV_CheckObjectiveLine(params)) return 1;

    std::srand(static_cast<unsigned>(seed));
    try {
        // The search's status becomes the exit status: 0 after a normal end, 1 when the objective
        // could not be run or never left a response file.
        return KOLV_HillClimbing(&params);
    } catch (const std::bad_alloc&) {
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Not enough memory for a budget of %d strings of %d bits\n",
                     evaluations, bits);
        return 1;
    }
}
