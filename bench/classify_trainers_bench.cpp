// Speed of the Gaussian Bayes trainer and the two min-max normaliser
// programs, reading included: each program runs as built on a generated ARFF
// file of 20 numeric features and 3 classes.
//
//   bench_classify_trainers [patterns] [arff path] [bin dir]
//     defaults: 1000000, /tmp/classify_trainers_bench.arff, <this>/../bin
//
// The ARFF file is left in place for the peer script
// (classify_trainers_peer.py <arff path>), which times the same steps with
// numpy and scikit-learn.  Each figure is the best of three runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFeatures = 20;
constexpr int kClasses = 3;

unsigned gState = 20261214u;
// A uniform value in [0, 1).
double Uniform() {
    gState = gState * 1103515245u + 12345u;
    return double((gState >> 8) & 0xFFFFFF) / double(1 << 24);
}

bool Generate(const std::string& path, int count) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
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
    return std::fclose(out) == 0;
}

double Time(const std::string& command) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            return -1;
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const std::string arff = argc > 2 ? argv[2] : "/tmp/classify_trainers_bench.arff";
    std::string bin;
    if (argc > 3) {
        bin = argv[3];
    } else {
        bin = argv[0];
        const size_t slash = bin.rfind('/');
        bin = (slash == std::string::npos ? std::string(".") : bin.substr(0, slash)) + "/../bin";
    }
    if (count < 1 || !Generate(arff, count)) {
        std::fprintf(stderr, "cannot write %s\n", arff.c_str());
        return 1;
    }
    const std::string model = arff + ".bayes", norm = arff + ".norm", out = arff + ".out";
    const double bayes = Time(bin + "/KOLV_BayesClassifierTrain -i " + arff + " -c class -b " +
                              model + " > /dev/null");
    const double train = Time(bin + "/KOLV_MinMaxNormalizerTrain -i " + arff + " -c class -n " +
                              norm + " > /dev/null");
    const double apply = Time(bin + "/KOLV_MinMaxNormalizerApply -i " + arff + " -c class -n " +
                              norm + " -o " + out + " > /dev/null");
    std::remove(model.c_str());
    std::remove(norm.c_str());
    std::remove(out.c_str());
    std::printf("patterns %d, features %d, classes %d (%s)\n", count, kFeatures, kClasses,
                arff.c_str());
    std::printf("KOLV_BayesClassifierTrain   %.3f s\n", bayes);
    std::printf("KOLV_MinMaxNormalizerTrain  %.3f s\n", train);
    std::printf("KOLV_MinMaxNormalizerApply  %.3f s (text output)\n", apply);
    return bayes < 0 || train < 0 || apply < 0 ? 1 : 0;
}
