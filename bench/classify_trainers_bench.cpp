// Speed of the Gaussian Bayes trainer and the two min-max normaliser
// programs, reading included: each program runs as built on a generated ARFF
// file of 20 numeric features and 3 classes.
//
//   bench_classify_trainers [patterns] [arff path] [bin dir]
//     defaults: 1000000, none, <this>/../bin
//
// An ARFF file named on the command line is left in place for the peer
// script (classify_trainers_peer.py <arff path>), which times the same steps
// with numpy and scikit-learn.  The programs' outputs, and with no path the
// ARFF file too, are written in a directory of the bench's own (beside the
// ARFF file named, else in $TMPDIR or the system's temporary directory),
// removed at the end.  Each figure is the best of three runs.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

namespace {

constexpr int kFeatures = 20;
constexpr int kClasses = 3;

unsigned gState = 20261214u;
// A uniform value in [0, 1).
double Uniform() {
    gState = gState * 1103515245u + 12345u;
    return double((gState >> 8) & 0xFFFFFF) / double(1 << 24);
}

void Generate(const std::string& path, int count) {
    bench::Output file(path, "w");
    FILE* out = file.get();
    std::fprintf(out, "@relation bench\n\n");
    for (int j = 0; j < kFeatures; ++j) std::fprintf(out, "@attribute f%d real\n", j);
    std::fprintf(out, "@attribute class real\n\n@data\n");
    for (int i = 0; i < count; ++i) {
        const int cls = int(Uniform() * kClasses);
        // Correlated features: a shared term plus a class offset per feature.
        const double shared = Uniform();
        for (int j = 0; j < kFeatures; ++j) {
            const double v = shared + Uniform() + 0.5 * cls * ((j % 3) - 1);
            std::fprintf(out, " %.6f", v);
        }
        std::fprintf(out, " %d\n", cls);
    }
    file.Close();
}

double Time(const bench::Program& command) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        bench::RunOrFail(command);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "bench_classify_trainers [patterns] [arff path] [bin dir]";
    bench::AtMost(argc, argv, 3, usage);
    const int count = argc > 1 ? int(bench::Whole(argv[1], 1, INT_MAX, usage)) : 1000000;
    const auto [near, name] = bench::DirAndName(argc > 2 ? argv[2] : "");
    bench::WorkDir work("bench_classify_trainers", argc > 2 ? near.c_str() : nullptr);
    const std::string arff = argc > 2 ? work.Keep(name) : work.Path("classify_trainers_bench.arff");
    std::string bin;
    if (argc > 3) {
        bin = argv[3];
    } else {
        bin = argv[0];
        const size_t slash = bin.rfind('/');
        bin = (slash == std::string::npos ? std::string(".") : bin.substr(0, slash)) + "/../bin";
    }
    Generate(arff, count);
    const std::string model = work.Path("bench.bayes"), norm = work.Path("bench.norm"),
                      out = work.Path("bench.out");
    const double bayes =
        Time({{bin + "/KOLV_BayesClassifierTrain", "-i", arff, "-c", "class", "-b", model}});
    const double train =
        Time({{bin + "/KOLV_MinMaxNormalizerTrain", "-i", arff, "-c", "class", "-n", norm}});
    const double apply = Time(
        {{bin + "/KOLV_MinMaxNormalizerApply", "-i", arff, "-c", "class", "-n", norm, "-o", out}});
    std::printf("patterns %d, features %d, classes %d (%s)\n", count, kFeatures, kClasses,
                argc > 2 ? argv[2] : arff.c_str());
    std::printf("KOLV_BayesClassifierTrain   %.3f s\n", bayes);
    std::printf("KOLV_MinMaxNormalizerTrain  %.3f s\n", train);
    std::printf("KOLV_MinMaxNormalizerApply  %.3f s (text output)\n", apply);
    work.Done();
    return 0;
}
