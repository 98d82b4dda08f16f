#!/usr/bin/env python3
"""scikit-learn's SVC fitting a retraining set of bench_svm.

bench_svm <dir> retrain leaves <dir>/retrain_<n>.f32: n rows of raw 32-bit
floats, the features and then the label (+1 or -1).  This script fits
SVC(kernel="rbf", C=C, gamma=1/(2 sigma^2), tol=0.001) on them, with a kernel
cache of 256 MB (the memory of the toolkit's kept kernel matrix), and prints
the seconds of the fit and the number of support vectors on one line.

Usage: sklearn_peer.py <file.f32> <features> <C> <sigma>
"""
import sys
import time

import numpy as np
from sklearn.svm import SVC


def main():
    path, features, c, sigma = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    rows = np.fromfile(path, dtype=np.float32).reshape(-1, features + 1)
    x = rows[:, :features].astype(np.float64)
    y = rows[:, features]
    svc = SVC(kernel="rbf", C=c, gamma=1.0 / (2.0 * sigma * sigma), tol=0.001, cache_size=256)
    start = time.perf_counter()
    svc.fit(x, y)
    seconds = time.perf_counter() - start
    print("%.6f %d" % (seconds, len(svc.support_)))


if __name__ == "__main__":
    main()
