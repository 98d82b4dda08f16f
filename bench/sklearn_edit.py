#!/usr/bin/python3
"""Peer figure for the equal-count binning of bench_pattern_edit: the
compute alone, on the features it dumped as raw float rows.

    OMP_NUM_THREADS=1 /usr/bin/python3 bench/sklearn_edit.py DATA_DIR
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from sklearn.preprocessing import KBinsDiscretizer  # noqa: E402


def main():
    x = np.fromfile(os.path.join(sys.argv[1], "edit_1m.f32"), dtype=np.float32).reshape(-1, 10)
    t0 = time.perf_counter()
    KBinsDiscretizer(n_bins=10, encode="ordinal", strategy="quantile").fit_transform(x)
    print("KBinsDiscretizer quantile 10 bins, %d x 10: %.3f s" % (len(x), time.perf_counter() - t0))


if __name__ == "__main__":
    main()
