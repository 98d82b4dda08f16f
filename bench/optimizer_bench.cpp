// Speed of the optimisers' own work: lookups in a large evaluation cache, and
// a whole genetic-algorithm run against the same number of plain shell calls
// of its objective, whose difference is the program's own share.
//
//   bench_optimizer [lookups]
// Run it from a Release build; it works in a temporary directory.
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
#include "KOLV_Population.h"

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

void GeneticRun() {
    KOLV_OptParams params;
    params.mCommand = KOLV_ONEMAX;
    params.mNumBits = 1000;
    params.mPopulationSize = 100;
    params.mMaxEvaluations = 2000;
    params.ComputeWords();
    std::srand(0);

    // The run's own output goes nowhere; the objective's to response.txt.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto start = std::chrono::steady_clock::now();
    const double cpuBefore = OwnCpu();
    const int status = KOLV_GeneticAlgorithm(&params, 1000000);
    const double cpu = OwnCpu() - cpuBefore;
    const double run = Seconds(start);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);

    const int runs = params.mTally.runs;
    KOLV_OptParams plainParams = params;
    KOLV_Chromosome c(&plainParams);
    std::vector<std::string> lines;
    for (int i = 0; i < runs; ++i) {
        c.SetBit(i % 1000, !c.GetBit(i % 1000));
        lines.push_back(c.CommandLine());
    }
    start = std::chrono::steady_clock::now();
    const double plainCpuBefore = OwnCpu();
    for (const std::string& line : lines)
        if (std::system(line.c_str()) != 0) std::fprintf(stderr, "objective failed\n");
    const double plainCpu = OwnCpu() - plainCpuBefore;
    const double plain = Seconds(start);

    std::printf("genetic algorithm: n = 1000, N = 100, budget 2000: %d objective runs in %.3f s "
                "(status %d)\n", runs, run, status);
    std::printf("plain system() calls of the objective: %d in %.3f s\n", runs, plain);
    std::printf("wall-clock difference: %.3f s (%.2f %% of the run)\n", run - plain,
                100.0 * (run - plain) / run);
    std::printf("own CPU time: %.3f s in the run, %.3f s in the plain calls (forking);"
                " own share beyond the calls: %.2f %% of the run (goal below 5 %%)\n",
                cpu, plainCpu, 100.0 * (cpu - plainCpu) / run);
}

}  // namespace

int main(int argc, char** argv) {
    const long lookups = argc > 1 ? std::atol(argv[1]) : 1000000;
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    char pattern[] = "/tmp/optimizer_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::current_path(pattern);
    CacheLookups(lookups);
    GeneticRun();
    fs::current_path(previous);
    fs::remove_all(pattern);
    return 0;
}
