// Hoeffding tree speed: trains on a generated stream of nominal patterns and
// labels it, reporting patterns per second for each.
//
//   bench_vfdt [patterns] [delta]      (defaults 1000000 and 1e-7)
//
// The stream has 20 nominal attributes of 2 to 5 categories; the class (3
// classes) is a rule on four of them, with 10% of the labels drawn at random.
// Split messages are discarded; figures go to the standard output.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KOLV_HTree.h"
#include "KOLV_PatternSet.h"
#include "bench_support.h"

namespace {

constexpr int kFeatures = 20;

unsigned gState = 20240611u;
int Draw(int n) {
    gState = gState * 1103515245u + 12345u;
    return int((gState >> 8) % unsigned(n));
}

KOLV_PatternSet MakeStream(int count) {
    KOLV_PatternSet set(kFeatures, count);
    for (int j = 0; j < kFeatures; ++j) set.mAttributes[j]->Discretize(2 + j % 4);
    set.mAttributes[kFeatures]->Discretize(3);
    for (int i = 0; i < count; ++i) {
        float* row = set.mPatterns[i].get();
        int v[kFeatures];
        for (int j = 0; j < kFeatures; ++j) row[j] = float(v[j] = Draw(2 + j % 4));
        int cls = v[3] == 0 ? 0 : (v[6] >= 2 ? 1 : (v[1] == v[8] % 3 ? 2 : 0));
        if (Draw(10) == 0) cls = Draw(3);
        row[kFeatures] = float(cls);
    }
    return set;
}

struct TreeSize {
    int nodes = 0;
    int leaves = 0;
    int depth = 0;
};

void Measure(const KOLV_HTree& node, int depth, TreeSize& size) {
    ++size.nodes;
    if (depth > size.depth) size.depth = depth;
    if (node.IsLeaf()) ++size.leaves;
    for (const auto& child : node.mChildren) Measure(*child, depth + 1, size);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "bench_vfdt [patterns] [delta]";
    bench::AtMost(argc, argv, 2, usage);
    const int count = argc > 1 ? int(bench::Whole(argv[1], 1, INT_MAX, usage)) : 1000000;
    const float delta = argc > 2 ? float(bench::Between(argv[2], 0.0, 1.0, usage)) : 1e-7f;

    KOLV_PatternSet set = MakeStream(count);
    std::vector<int> truth(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) truth[size_t(i)] = set.GetClass(i);

    // Keep the split messages out of the figures.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);

    KOLV_HTree tree;
    auto start = std::chrono::steady_clock::now();
    tree.Train(set, delta);
    std::fflush(stdout);
    double trainSeconds = Seconds(start);

    if (saved >= 0) dup2(saved, STDOUT_FILENO);
    if (devnull >= 0) close(devnull);
    if (saved >= 0) close(saved);

    start = std::chrono::steady_clock::now();
    tree.Classify(set);
    double applySeconds = Seconds(start);

    int correct = 0;
    for (int i = 0; i < count; ++i) correct += set.GetClass(i) == truth[size_t(i)];
    TreeSize size;
    Measure(tree, 0, size);

    std::printf("patterns %d, features %d, delta %g\n", count, kFeatures, double(delta));
    std::printf("tree: %d nodes, %d leaves, depth %d; training-set accuracy %.4f\n", size.nodes,
                size.leaves, size.depth, double(correct) / count);
    std::printf("train: %.3f s, %.0f patterns/s\n", trainSeconds, count / trainSeconds);
    std::printf("apply: %.3f s, %.0f patterns/s\n", applySeconds, count / applySeconds);
    return 0;
}
