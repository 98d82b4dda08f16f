// KOLV_SimulatedAnnealing: searches bit strings for the highest fitness under
// the user's objective command by simulated annealing.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "KOLV_LocalSearch.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// Built on the first call; every later call returns the same table.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_SimulatedAnnealing",
        {},
        {{"-e <evaluations>", "Budget of distinct evaluations (required)"},
         {"-h", "Print this message"},
         {"-H <temperature>", "Start temperature (default 1.0)"},
         {"-L <temperature>", "Final temperature (default 0.01)"},
         {"-n <bits>", "Bits per string (required)"},
         {"-o <command>", "Objective command (required)"},
         {"-s <seed>", "Seed of the random generator (default 0)"}},
        {"Searches bit strings of the given length by simulated annealing: from a",
         "random string, flips one random bit per round and keeps the change when the",
         "fitness grows, else with a chance that falls with the loss and with the",
         "temperature, which is lowered linearly from -H to -L over the budget.",
         "The run ends when the budget of distinct evaluations is spent; keep it well",
         "below 2^bits, since the last strings take long to reach.  A run that goes",
         "100000000 rounds in a row without a new string is stopped there with a",
         "warning (status 0), whether or not it would have ended later; so is a run",
         "whose string can never be left (a NaN fitness, or every neighbour already",
         "evaluated and none better, equal or given a chance).",
         "The objective command is run through the shell once per distinct string,",
         "with the string ('1' and '0', bit 0 first) as its last argument; the first",
         "number it writes on its standard output is the string's fitness, larger",
         "being better.  The objective text cannot hold a word that starts with '-'",
         "and one of the option letters (e h n o s H L): put such a command in a",
         "script."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = nullptr;
    // bits and evaluations have no default: left at zero, they fail the check below and the help
    // is shown.
    int bits = 0;
    int evaluations = 0;
    int seed = 0;
    float high = 1.0f;
    float low = 0.01f;
    // -H and -L are read as floats; options that are not given keep the defaults above.
    KOLV_ReadOptions(argc, argv, "e:hn:o:s:H:L:",
                     {{'e', &evaluations},
                      {'n', &bits},
                      {'o', &command},
                      {'s', &seed},
                      {'H', &high},
                      {'L', &low}},
                     Help());
    // An empty command counts as a missing one.
    if (!command || !*command || bits < 1 || evaluations < 1) KOLV_ShowHelp(Help());

    KOLV_OptParams params;
    params.mCommand = command;
    params.mNumBits = bits;
    params.mMaxEvaluations = evaluations;
    // ComputeWords works from mNumBits, so it must come after mNumBits is set.
    params.ComputeWords();
    // The objective line is checked before seeding and before the run, so a bad command ends with
    // status 1 before any evaluation.
    if (!KOLV_CheckObjectiveLine(params)) return 1;

    // rand() is seeded once here with the -s value (0 by default), just before the run.
    std::srand(static_cast<unsigned>(seed));
    try {
        // The run's result is the exit status.
        return KOLV_SimulatedAnnealing(&params, high, low);
    } catch (const std::bad_alloc&) {
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Not enough memory for a budget of %d strings of %d bits\n",
                     evaluations, bits);
        return 1;
    }
}
