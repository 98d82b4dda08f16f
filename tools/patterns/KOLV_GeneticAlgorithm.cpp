// KOLV_GeneticAlgorithm: searches bit strings for the highest fitness under
// the user's objective command with a steady-state genetic algorithm.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "KOLV_Population.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_GeneticAlgorithm",
        {},
        {{"-b <rate>", "Per-bit mutation rate (default 0.05)"},
         {"-e <evaluations>", "Budget of distinct evaluations (default 10000)"},
         {"-g <generations>", "Number of generations (required)"},
         {"-h", "Print this message"},
         {"-n <bits>", "Bits per string (required)"},
         {"-o <command>", "Objective command (required)"},
         {"-p <size>", "Population size (default 100)"},
         {"-s <seed>", "Seed of the random generator (default 0)"}},
        {"Searches bit strings of the given length for the highest fitness with a",
         "steady-state genetic algorithm: a population sorted by fitness, rank-based",
         "roulette selection, one-point crossover or bit mutation, and replacement",
         "of the worst member by each new child not already in the population.",
         "The objective command is run through the shell once per distinct string,",
         "with the string ('1' and '0', bit 0 first) as its last argument; the first",
         "number it writes on its standard output is the string's fitness, larger",
         "being better.  The objective text cannot hold a word that starts with '-'",
         "and one of the option letters (b e g h n o p s): put such a command in a",
         "script."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults follow the help: population 100, a budget of 10000 distinct evaluations, per-bit
    // rate 0.05 and seed 0. Bits, generations and the command have no usable default.
    const char* command = nullptr;
    int bits = 0;
    int generations = 0;
    int population = 100;
    int evaluations = 10000;
    float mutationRate = 0.05f;
    int seed = 0;
    KOLV_ReadOptions(argc, argv, "b:e:g:hn:o:p:s:",
                     {{'b', &mutationRate},
                      {'e', &evaluations},
                      {'g', &generations},
                      {'n', &bits},
                      {'o', &command},
                      {'p', &population},
                      {'s', &seed}},
                     Help());
    // Rejected here are a missing or empty command, fewer than one bit, zero generations, a
    // population below one and a negative budget. The mutation rate is taken as given.
    if (!command || !*command || bits < 1 || generations == 0 || population < 1 ||
        evaluations < 0)
        KOLV_ShowHelp(Help());

    KOLV_OptParams params;
    params.mCommand = command;
    params.mNumBits = bits;
    params.mPopulationSize = population;
    params.mMaxEvaluations = evaluations;
    params.mMutationRate = mutationRate;
    params.ComputeWords();
    // A rejected objective line ends with status 1 before the generator is seeded or any string is
    // evaluated.
    if (!KOLV_CheckObjectiveLine(params)) return 1;

    // Seeding std::rand after the checks and just before the search means a run with the same seed
    // repeats the draws it takes from std::rand.
    std::srand(static_cast<unsigned>(seed));
    // The search result is the exit status. An allocation failure inside the search becomes exit
    // status 1 with a message naming the sizes; for example, -p 100 -n 8 gives "population of 100
    // strings of 8 bits".
    try {
        return KOLV_GeneticAlgorithm(&params, generations);
    } catch (const std::bad_alloc&) {
        // Standard output is flushed before the stderr message, so whatever the run already
        // printed stays ahead of the error.
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Not enough memory for a population of %d strings of %d bits\n",
                     population, bits);
        return 1;
    }
}
