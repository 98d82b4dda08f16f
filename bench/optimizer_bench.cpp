// Speed of the optimisers' own work: lookups in a large evaluation cache, and
// whole runs of the genetic algorithm, annealing, the hill climber and the
// particle swarm, each against the same number of plain shell calls of its
// objective, whose difference is the program's own share.
//
//   bench_optimizer [lookups] [local budget] [swarm ticks]
// (defaults 1000000, 20000 and 50; smaller sizes for a busy machine)
// Run it from a Release build; it works in a directory of its own in $TMPDIR
// (or the system's temporary directory), removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "KOLV_Optimizer.h"
#include "KOLV_LocalSearch.h"
#include "KOLV_Population.h"
#include "KOLV_Swarm.h"
#include "bench_support.h"

#ifndef KOLV_ONEMAX
#define KOLV_ONEMAX "./onemax"
#endif

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// User and system CPU seconds of this process (not of its children): on a
// busy machine the wall-clock difference of two runs is mostly noise, while
// the program's own CPU time is its share whatever the load.
double OwnCpu() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void CacheLookups(long lookups) {
    KOLV_OptParams params;
    params.mNumBits = 1000;
    params.mMaxEvaluations = 100000;
    params.ComputeWords();
    auto start = std::chrono::steady_clock::now();
    KOLV_Evaluation cache(&params);
    std::vector<KOLV_Chromosome> strings;
    strings.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        strings.emplace_back(&params);
        strings.back().SetFitness(static_cast<float>(i));
        cache.Remember(strings.back());
    }
    const double fill = Seconds(start);
    start = std::chrono::steady_clock::now();
    double sum = 0;
    for (long k = 0; k < lookups; ++k) {
        KOLV_Chromosome& c = strings[static_cast<size_t>(k * 7919 % 100000)];
        sum += cache.Evaluate(c);
    }
    const double look = Seconds(start);
    std::printf("cache: %d strings of 1000 bits built in %.3f s (with the budget's draws)\n",
                cache.NumEvaluations(), fill);
    std::printf("cache: %ld lookups in %.3f s, %.0f ns each (checksum %.0f)\n", lookups, look,
                look / static_cast<double>(lookups) * 1e9, sum);
}

// Runs f with the standard output sent nowhere (the objective's goes to
// response.txt); gives its wall-clock and own CPU seconds.
template <typename F>
void Silently(F f, double* wall, double* cpu) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto start = std::chrono::steady_clock::now();
    const double cpuBefore = OwnCpu();
    f();
    *cpu = OwnCpu() - cpuBefore;
    *wall = Seconds(start);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

// The same number of plain shell calls of the objective on strings of `bits`
// bits, against a run's own time: the difference is the optimiser's share.
void Compare(const char* what, int runs, int bits, double run, double cpu, int status) {
    KOLV_OptParams params;
    params.mCommand = KOLV_ONEMAX;
    params.mNumBits = bits;
    params.ComputeWords();
    KOLV_Chromosome c(&params);
    std::vector<std::string> lines;
    for (int i = 0; i < runs; ++i) {
        c.SetBit(i % bits, !c.GetBit(i % bits));
        lines.push_back(c.CommandLine());
    }
    auto start = std::chrono::steady_clock::now();
    const double plainCpuBefore = OwnCpu();
    for (const std::string& line : lines) {
        const int result = std::system(line.c_str());
        if (result == -1) bench::Fail("cannot run %s: %s", line.c_str(), std::strerror(errno));
        if (result != 0) bench::Fail("%s", bench::Ended(line, result).c_str());
    }
    const double plainCpu = OwnCpu() - plainCpuBefore;
    const double plain = Seconds(start);

    std::printf("%s: %d objective runs in %.3f s (status %d)\n", what, runs, run, status);
    std::printf("  plain system() calls of the objective: %d in %.3f s\n", runs, plain);
    std::printf("  wall-clock difference: %.3f s (%.2f %% of the run)\n", run - plain,
                100.0 * (run - plain) / run);
    std::printf("  own CPU time: %.3f s in the run, %.3f s in the plain calls (forking);"
                " own share beyond the calls: %.2f %% of the run (goal below 5 %%)\n",
                cpu, plainCpu, 100.0 * (cpu - plainCpu) / run);
    if (status != 0) bench::Fail("the %s run ended with status %d", what, status);
}

void GeneticRun() {
    KOLV_OptParams params;
    params.mCommand = KOLV_ONEMAX;
    params.mNumBits = 1000;
    params.mPopulationSize = 100;
    params.mMaxEvaluations = 2000;
    params.ComputeWords();
    std::srand(0);
    double run = 0, cpu = 0;
    int status = 0;
    Silently([&] { status = KOLV_GeneticAlgorithm(&params, 1000000); }, &run, &cpu);
    Compare("genetic algorithm: n = 1000, N = 100, budget 2000", params.mTally.runs, 1000, run,
            cpu, status);
}

// Annealing and the climber revisit strings all the time: the cache's
// lookups are most of their own work.
void LocalRuns(int budget) {
    for (int which = 0; which < 2; ++which) {
        KOLV_OptParams params;
        params.mCommand = KOLV_ONEMAX;
        params.mNumBits = 24;
        params.mMaxEvaluations = budget;
        params.ComputeWords();
        std::srand(0);
        double run = 0, cpu = 0;
        int status = 0;
        Silently(
            [&] {
                status = which == 0 ? KOLV_SimulatedAnnealing(&params, 1.0f, 0.01f)
                                    : KOLV_HillClimbing(&params);
            },
            &run, &cpu);
        std::printf("%s: n = 24, budget %d\n",
                    which == 0 ? "simulated annealing" : "hill climbing", budget);
        Compare(which == 0 ? "simulated annealing" : "hill climbing", params.mTally.runs, 24, run,
                cpu, status);
    }
}

void SwarmRun(int ticks) {
    KOLV_PSOParams params;
    params.mCommand = KOLV_ONEMAX;
    params.mNumBits = 64;
    params.mNumParticles = 100;
    params.ComputeBytes();
    double run = 0, cpu = 0;
    int runs = 0, explored = 0;
    Silently(
        [&] {
            KOLV_Swarm swarm(&params);
            swarm.Statistics();
            for (int t = 1; t <= ticks; ++t) {
                swarm.Tick();
                swarm.Statistics();
            }
            runs = swarm.Evaluator().Tally().runs;
            explored = swarm.Evaluator().Size();
        },
        &run, &cpu);
    std::printf("particle swarm: 100 particles, n = 64, %d ticks: %d distinct strings of %d"
                " evaluations\n", ticks, explored, 100 * (ticks + 1));
    Compare("particle swarm", runs, 64, run, cpu, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "bench_optimizer [lookups] [local budget] [swarm ticks]";
    bench::AtMost(argc, argv, 3, usage);
    const long lookups = argc > 1 ? bench::Whole(argv[1], 1, 1000000000000L, usage) : 1000000;
    const int budget = argc > 2 ? int(bench::Whole(argv[2], 1, 1 << 24, usage)) : 20000;
    const int ticks = argc > 3 ? int(bench::Whole(argv[3], 1, 1000000, usage)) : 50;
    bench::WorkDir work("bench_optimizer", nullptr);
    bench::InDirectory in(work.Dir());  // the objective leaves its response file there
    CacheLookups(lookups);
    LocalRuns(budget);
    SwarmRun(ticks);
    GeneticRun();
    return 0;
}
