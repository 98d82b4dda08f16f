// Clustering and comparison speed on generated data; run by hand from a
// Release build.  Peer figures: bench/sklearn_clustering.py on the same data
// (left there as raw float files and the two compared files when a
// directory is given).
//
//   bench_clustering [data-dir]
//
// Single link n = 5,000 and 20,000 with 8 features (time, peak memory);
// DBSCAN on 100,000 2-D points with epsilon for about 20 neighbours and
// minPts 4; maximin on 200,000 x 8 with about 100 centres, incremental
// against full reassignment; with a directory, KOLV_CompareBinary on two
// identical 1 GB files.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "KOLV_Clustering.h"
#include "KOLV_FileCompare.h"
#include "KOLV_PatternSet.h"
#include "bench_support.h"

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long PeakRssMb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

KOLV_PatternSet Uniform(int n, int d, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    KOLV_PatternSet set(d, n);
    for (int i = 0; i < n; ++i)
        for (int f = 0; f < d; ++f) set.mPatterns[i][f] = u(rng);
    return set;
}

// Raw float32 rows for the Python peer, when a directory is given.
void Dump(bench::WorkDir& work, const std::string& name, const KOLV_PatternSet& set) {
    if (!work.Keeps()) return;
    bench::Output out(work.Keep(name));
    for (int i = 0; i < set.NumPatterns(); ++i)
        out.Put(set.mPatterns[i].get(), sizeof(float) * size_t(set.mPatternSize));
    out.Close();
}

// Silences the clustering functions' lines while timing.
struct QuietStdout {
    int saved;
    QuietStdout() {
        std::fflush(stdout);
        saved = dup(1);
        FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_clustering [directory]");
    bench::WorkDir work("bench_clustering", argc > 1 ? argv[1] : nullptr);

    for (int n : {5000, 20000}) {
        KOLV_PatternSet set = Uniform(n, 8, 1);
        Dump(work, "single_" + std::to_string(n) + ".f32", set);
        double t0 = Now();
        KOLV_HierarchicalCluster(set, 10, nullptr);
        double t1 = Now();
        std::fprintf(stderr, "single link n=%d d=8 k=10: %.3f s, peak RSS %ld MB\n", n, t1 - t0,
                     PeakRssMb());
    }

    {
        const int n = 100000;
        KOLV_PatternSet set = Uniform(n, 2, 2);
        Dump(work, "dbscan_100000.f32", set);
        // n * pi * eps^2 = 20 neighbours in the unit square.
        float eps = float(std::sqrt(20.0 / (3.14159265358979 * n)));
        int clusters;
        double t0 = Now();
        {
            QuietStdout quiet;
            clusters = KOLV_DBSCAN(set, 4, eps);
        }
        double t1 = Now();
        std::fprintf(stderr, "DBSCAN n=%d eps=%.6f minPts=4: %.3f s, %d clusters\n", n, eps, t1 - t0,
                     clusters);
    }

    {
        const int n = 200000;
        KOLV_PatternSet set = Uniform(n, 8, 3);
        KOLV_PatternSet copy = set;
        const float t = 0.63f;  // about 100 centres on this data
        KOLV_PatternSet centres(set, 1);
        double t0 = Now();
        {
            QuietStdout quiet;
            KOLV_Maximin(set, centres, t);
        }
        double t1 = Now();
        std::fprintf(stderr, "maximin n=%d d=8 t=%.2f: %.3f s, %d centres (incremental)\n", n, t,
                     t1 - t0, centres.NumPatterns());
        // The same run with a full reassignment per centre.
        KOLV_PatternSet full(copy, 1);
        for (int f = 0; f < 8; ++f) full.mPatterns[0][f] = copy.mPatterns[0][f];
        double t2 = Now();
        float sum = 0.0f;
        for (int k = 1;; ++k) {
            float maxDist = 0.0f;
            int farthest = AssignPatternsToClusters(copy, full, maxDist);
            sum += maxDist;
            if (!(maxDist > (sum / float(k)) * t)) break;
            full.mPatterns.emplace_back(new float[full.mDataSize]());
            for (int f = 0; f < 8; ++f) full.mPatterns[k][f] = copy.mPatterns[farthest][f];
        }
        double t3 = Now();
        std::fprintf(stderr, "maximin full reassignment: %.3f s, %d centres\n", t3 - t2,
                     full.NumPatterns());
    }

    if (work.Keeps()) {
        std::string a = work.Keep("cmp_a.bin"), b = work.Keep("cmp_b.bin");
        std::vector<char> block(1 << 20);
        std::mt19937 rng(4);
        for (char& c : block) c = char(rng());
        bench::Output fa(a), fb(b);
        for (int m = 0; m < 1024; ++m) {
            block[m] = char(m);
            fa.Put(block.data(), block.size());
            fb.Put(block.data(), block.size());
        }
        fa.Close();
        fb.Close();
        double t0 = Now();
        int status = KOLV_CompareBinary(a.c_str(), b.c_str());
        double t1 = Now();
        std::fprintf(stderr, "CompareBinary 1 GB identical: %.3f s, status %d\n", t1 - t0, status);
        if (status != KOLV_CompareSame)
            bench::Fail("KOLV_CompareBinary found %s and %s not the same (status %d)", a.c_str(),
                        b.c_str(), status);
    }
    work.Done();
    return 0;
}
