#!/usr/bin/python3
"""Peer of bench_classify_networks: scikit-learn on one thread (Debian
python3-sklearn) on data of the same shapes.  An MLP of one hidden layer
(100 tanh units), full-batch SGD at rate 0.5 without momentum or
regularisation, 20 epochs (seconds per epoch); and the nearest of 20
prototypes for 100,000 float32 patterns of 10 features."""
import os
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from sklearn.metrics import pairwise_distances_argmin  # noqa: E402
from sklearn.neural_network import MLPClassifier  # noqa: E402


def generated(patterns, features, classes):
    rng = np.random.default_rng(1)
    c = np.arange(patterns) % classes
    k = np.arange(features)
    x = ((c[:, None] * 7 + k[None, :]) % 5) * 0.2 + rng.random((patterns, features)) - 0.5
    return x.astype(np.float32), c


x, y = generated(10000, 50, 5)
mlp = MLPClassifier(hidden_layer_sizes=(100,), activation='tanh', solver='sgd',
                    batch_size=10000, learning_rate_init=0.5, momentum=0, alpha=0,
                    max_iter=20, shuffle=False, tol=0, n_iter_no_change=10**9)
start = time.perf_counter()
import warnings  # noqa: E402
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    mlp.fit(x, y)
print(f"MLP 10000 x 50 features, 5 classes: {(time.perf_counter() - start) / 20:.4f} s per epoch")

points, _ = generated(100000, 10, 20)
prototypes = points[:20].copy()
start = time.perf_counter()
pairwise_distances_argmin(points, prototypes)
print(f"nearest of 20 prototypes for 100000 x 10: {time.perf_counter() - start:.4f} s")
