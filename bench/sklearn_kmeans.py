#!/usr/bin/python3
"""Peer figure for bench_dao_tropical, one thread, on the array it dumped.

    build-rel/bench/bench_dao_tropical /tmp/tropical.bin > /dev/null
    OMP_NUM_THREADS=1 /usr/bin/python3 bench/sklearn_kmeans.py /tmp/tropical.bin

Lloyd's K-means of scikit-learn on the same normalised float32 patterns, from
the same start patterns, for the same number of iterations (tol=0 so that it
does not stop earlier on its own).  Prints the milliseconds per iteration,
best of five runs.
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from sklearn.cluster import KMeans  # noqa: E402


def main():
    raw = np.fromfile(sys.argv[1], dtype=np.int32, count=4)
    n_patterns, n_features, k, iterations = (int(v) for v in raw)
    floats = np.fromfile(sys.argv[1], dtype=np.float32, offset=16)
    x = floats[: n_patterns * n_features].reshape(n_patterns, n_features)
    starts = floats[n_patterns * n_features:].reshape(k, n_features)
    best = None
    for _ in range(5):
        km = KMeans(n_clusters=k, init=starts, n_init=1, algorithm="lloyd", tol=0,
                    max_iter=iterations)
        t0 = time.perf_counter()
        km.fit(x)
        ms = (time.perf_counter() - t0) * 1000.0
        best = ms if best is None else min(best, ms)
    print("scikit-learn lloyd: patterns %d, features %d, k %d: %d iterations (ran %d), "
          "%.1f ms, %.3f ms per iteration"
          % (n_patterns, n_features, k, iterations, km.n_iter_, best, best / iterations))


if __name__ == "__main__":
    main()
