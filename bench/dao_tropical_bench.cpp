// Times the K-means of the tropical clustering on a whole global grid: 720 x 361
// cells, rows 20..340 all ocean (231,120 patterns), 6 parameters, k = 10.
// Prints the milliseconds per iteration on stderr (the clustering's own
// progress goes to stdout, which is best sent to /dev/null).
//
//   bench_dao_tropical [array.bin]
//
// With a file name, the normalised patterns, the start patterns and the
// iteration count are written there for bench/sklearn_kmeans.py: int32 N, n,
// k, iterations, then N x n floats, then k x n floats.  The file is opened
// before the work (a path that cannot be written is refused at once) and
// removed when the run fails; nothing else is written.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "KOLV_PatternSet.h"
#include "KOLV_TropicalClusters.h"
#include "bench_support.h"

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_dao_tropical [file for the peer]");
    std::unique_ptr<bench::Output> peer;
    if (argc > 1) {
        peer.reset(new bench::Output(argv[1]));
        bench::Made(argv[1]);
    }
    const int W = 720, H = 361, n = 6, k = 10;
    const int N = W * (340 - 20 + 1);
    KOLV_PatternSet patterns(n, N);
    // Smooth fields with a little deterministic noise, so that the clusters
    // take a realistic number of iterations to settle.
    uint32_t state = 12345u;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24) - 0.5f;
    };
    int i = 0;
    for (int y = 20; y <= 340; ++y) {
        for (int x = 0; x < W; ++x, ++i) {
            const float lat = float(y - H / 2) / 180.0f, lon = float(x) / float(W) * 6.283185f;
            float* row = patterns.mPatterns[i].get();
            row[0] = 1000.0f + 15.0f * std::cos(lon * 2.0f) * lat + noise();
            row[1] = 300.0f - 30.0f * lat * lat + 2.0f * noise();
            row[2] = 10.0f * std::sin(lon + lat * 3.0f) + noise();
            row[3] = 5.0f * std::cos(lon * 3.0f) + 0.5f * noise();
            row[4] = 0.8f * lat + 0.1f * noise();
            row[5] = 50.0f * std::sin(lon * 0.5f) * std::cos(lat) + 5.0f * noise();
            row[n] = 2.0f;
        }
    }
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    KOLV_Normalizer normalizer;
    normalizer.Train(patterns);
    normalizer.Normalize(patterns);

    std::vector<float> array(size_t(N) * n), starts(size_t(k) * n);
    for (int p = 0; p < N; ++p)
        for (int j = 0; j < n; ++j) array[size_t(p) * n + j] = patterns.mPatterns[p][j];
    for (int c = 0; c < k; ++c)
        for (int j = 0; j < n; ++j) starts[size_t(c) * n + j] = array[size_t(c) * (N / k) * n + j];

    KOLV_PatternSet centres(n, k);
    const auto t0 = std::chrono::steady_clock::now();
    const int iterations = KOLV_KMeans(patterns, centres);
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    std::fprintf(stderr, "patterns %d, features %d, k %d: %d iterations, %.1f ms, %.3f ms per iteration\n",
                 N, n, k, iterations, ms, ms / iterations);

    if (peer) {
        const int32_t head[4] = {N, n, k, iterations};
        peer->Put(head, sizeof head);
        peer->Put(array.data(), 4 * array.size());
        peer->Put(starts.data(), 4 * starts.size());
        peer->Close();
        bench::Done();
    }
    return 0;
}
