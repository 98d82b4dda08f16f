// KOLV_ParticleSwarm: searches bit strings for the highest fitness under the
// user's objective command with a binary particle swarm.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "KOLV_ProgramStart.h"
#include "KOLV_Swarm.h"
#include "KOLV_Tool.h"

namespace {

// Built once on first call and shared by the option reader and by the refusal below, so both print
// the same text.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_ParticleSwarm",
        {},
        {{"-h", "Print this message"},
         {"-i <weight>", "Weight of the pull toward the particle's own best (default 2.0)"},
         {"-m <particles>", "Number of particles (default 100)"},
         {"-n <bits>", "Bits per particle (required)"},
         {"-o <command>", "Objective command (required)"},
         {"-r <seed>", "Seed of the random generator (default 61373)"},
         {"-s <weight>", "Weight of the pull toward the best neighbour (default 2.0)"},
         {"-t <ticks>", "Number of ticks (required)"},
         {"-w <weight>", "Weight of the previous velocity (default 1.0)"}},
        {"Searches bit strings of the given length with a binary particle swarm: each",
         "tick, every particle's velocities are pulled toward its own best position",
         "and toward the position of its best neighbour, and each bit is set where",
         "the logistic function of its velocity exceeds the bit's fixed threshold.",
         "The objective command is run through the shell once per distinct string,",
         "with the string ('1' and '0', bit 0 first) as its last argument; the first",
         "number it writes on its standard output is the string's fitness, larger",
         "being better.  A run that leaves no response file ends the program.  The",
         "objective text cannot hold a word that starts with '-' and one of the",
         "option letters (h i m n o r s t w): put such a command in a script."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = nullptr;
    int bits = 0;
    int ticks = 0;
    int particles = 100;
    int seed = 61373;
    float individual = 2.0f;
    float social = 2.0f;
    float inertia = 1.0f;
    // Letters followed by ':' take a value stored through the paired pointer; 'h' takes none. An
    // option not given leaves its default above.
    KOLV_ReadOptions(argc, argv, "w:i:s:t:hn:m:o:r:",
                     {{'w', &inertia},
                      {'i', &individual},
                      {'s', &social},
                      {'t', &ticks},
                      {'n', &bits},
                      {'m', &particles},
                      {'o', &command},
                      {'r', &seed}},
                     Help());
    // A negative tick count runs no tick; only 0 is refused.
    if (!command || !*command || bits < 1 || ticks == 0 || particles < 1) KOLV_ShowHelp(Help());

    KOLV_PSOParams params;
    params.mCommand = command;
    params.mNumBits = bits;
    params.mNumParticles = particles;
    // A negative seed wraps modulo 2^32: -1 becomes 4294967295.
    params.mSeed = static_cast<unsigned>(seed);
    params.mIndividualWeight = individual;
    params.mSocialWeight = social;
    params.mInertia = inertia;
    params.ComputeBytes();
    // Only the command and bit count are copied into an optimiser parameter record, so the shared
    // line-length check can refuse an over-long command before any particle is made; the check has
    // printed its error when it returns false.
    KOLV_OptParams line;
    line.mCommand = params.mCommand;
    line.mNumBits = bits;
    if (!KOLV_CheckObjectiveLine(line)) return 1;

    try {
        // The swarm's result is the program's exit status. Only std::bad_alloc is caught here: a
        // KOLV_ObjectiveStop or any other exception leaves main uncaught.
        return KOLV_ParticleSwarm(&params, ticks);
    } catch (const std::bad_alloc&) {
        // Standard output is flushed first so the error line comes after everything printed so far
        // rather than overtaking buffered output.
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Not enough memory for a swarm of %d particles of %d bits\n",
                     particles, bits);
        return 1;
    }
}
