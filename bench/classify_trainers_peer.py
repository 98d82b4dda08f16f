#!/usr/bin/python3
"""Times the steps of KOLV_BayesClassifierTrain, KOLV_MinMaxNormalizerTrain
and KOLV_MinMaxNormalizerApply with numpy and scikit-learn, for comparison
with bench_classify_trainers, on the ARFF file that benchmark leaves behind.

Each step includes its load (numpy.loadtxt), as the programs include their
reading: the Gaussian fit (per class numpy.cov with bias=True, then
numpy.linalg.det and inv), MinMaxScaler.fit, and MinMaxScaler.fit plus
transform with the result written as text.  Each figure is the best of
three runs.  Needs the Debian packages python3-numpy and python3-sklearn.
Usage: classify_trainers_peer.py <arff path given to bench_classify_trainers>
"""
import sys
import time

import numpy as np
from sklearn.preprocessing import MinMaxScaler

path = sys.argv[1]

with open(path) as f:
    header = 0
    for line in f:
        header += 1
        if line.strip().lower() == "@data":
            break


def load():
    data = np.loadtxt(path, skiprows=header, dtype=np.float32)
    return data[:, :-1], data[:, -1].astype(int)


def gaussian():
    x, y = load()
    for c in range(y.max() + 1):
        cov = np.cov(x[y == c], rowvar=False, bias=True)
        np.linalg.det(cov)
        np.linalg.inv(cov)


def minmax_train():
    x, _ = load()
    MinMaxScaler().fit(x)


def minmax_apply():
    x, y = load()
    scaled = MinMaxScaler().fit(x).transform(x)
    np.savetxt(path + ".peer", np.column_stack([scaled, y]), fmt="%10f")


def best(step):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
    return min(times)


print("peer on %s" % path)
print("gaussian fit (load, cov, det, inv)  %.3f s" % best(gaussian))
print("MinMaxScaler fit (load)             %.3f s" % best(minmax_train))
print("MinMaxScaler transform (load, save) %.3f s" % best(minmax_apply))
