// Times the back-propagation network (10,000 generated patterns, 50
// features, 5 classes, 20 epochs: seconds per epoch) and the multiple-
// prototype classifier's assignment step (100,000 patterns, 10 features, 20
// prototypes).  Peer: bench/classify_networks_peer.py (scikit-learn, one
// thread).  Goal: within 2x of each.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "KOLV_MpmdClassifier.h"
#include "KOLV_Network.h"
#include "KOLV_PatternSet.h"
#include "bench_support.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Patterns around one centre per class, the same on every run.
KOLV_PatternSet Generated(int patterns, int features, int classes) {
    KOLV_PatternSet set(features, patterns);
    unsigned state = 1;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return float((state >> 8) & 0xffff) / 65536.0f;
    };
    for (int i = 0; i < patterns; ++i) {
        const int c = i % classes;
        for (int k = 0; k < features; ++k)
            set.mPatterns[size_t(i)][size_t(k)] = float((c * 7 + k) % 5) * 0.2f + next() - 0.5f;
        set.mPatterns[size_t(i)][size_t(features)] = float(c);
    }
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 0, "bench_classify_networks");
    const KOLV_PatternSet train = Generated(10000, 50, 5);
    const int sizes[3] = {50, 100, 5};
    KOLV_Network network(2, sizes);
    auto start = std::chrono::steady_clock::now();
    network.Train(train, 20, 0.5f);
    const double epoch = Seconds(start) / 20;

    const KOLV_PatternSet points = Generated(100000, 10, 20);
    KOLV_MpmdClassifier mpmd;
    std::fflush(stdout);
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    // 20 classes and a budget of 20: one prototype per class and a single
    // assignment pass, which is what training then costs.
    start = std::chrono::steady_clock::now();
    mpmd.Train(points, 20);
    const double assignment = Seconds(start);
    std::fprintf(stderr, "BPNN 10000 x 50 features, 5 classes: %.4f s per epoch\n", epoch);
    std::fprintf(stderr, "MPMD assignment of 100000 x 10 features to 20 prototypes: %.4f s\n",
                 assignment);
    return 0;
}
