#!/usr/bin/python3
"""Peer figures for bench_clustering, one thread, on the data it dumped.

    OMP_NUM_THREADS=1 /usr/bin/python3 bench/sklearn_clustering.py DATA_DIR

Single link with scipy's linkage and fastcluster's linkage_vector, DBSCAN
with scikit-learn's kd-tree, and cmp on the two 1 GB files.  min_samples
counts the point itself, minPts does not: min_samples = minPts + 1.  Both
count neighbours at distance epsilon.
"""
import math
import os
import subprocess
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import fastcluster  # noqa: E402
from scipy.cluster.hierarchy import linkage  # noqa: E402
from sklearn.cluster import DBSCAN  # noqa: E402


def load(path, d):
    return np.fromfile(path, dtype=np.float32).reshape(-1, d).astype(np.float64)


def timed(label, f):
    t0 = time.perf_counter()
    f()
    print("%s: %.3f s" % (label, time.perf_counter() - t0))


def main():
    data = sys.argv[1]
    for n in (5000, 20000):
        x = load(os.path.join(data, "single_%d.f32" % n), 8)
        timed("scipy linkage single n=%d" % n,
              lambda: linkage(x, method="single", metric="euclidean"))
        timed("fastcluster linkage_vector single n=%d" % n,
              lambda: fastcluster.linkage_vector(x, method="single"))
    x = load(os.path.join(data, "dbscan_100000.f32"), 2)
    eps = math.sqrt(20.0 / (math.pi * len(x)))
    timed("sklearn DBSCAN n=%d eps=%.6f min_samples=5" % (len(x), eps),
          lambda: DBSCAN(eps=eps, min_samples=5, algorithm="kd_tree", n_jobs=1).fit(x))
    a = os.path.join(data, "cmp_a.bin")
    b = os.path.join(data, "cmp_b.bin")
    if os.path.exists(a) and os.path.exists(b):
        timed("cmp 1 GB identical", lambda: subprocess.run(["cmp", a, b], check=True))


if __name__ == "__main__":
    main()
