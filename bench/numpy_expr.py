#!/usr/bin/python3
"""Times the formulas of bench_gsf_expr with numpy on whole float32 arrays of
the same number of pixels, for comparison: numpy computes each operator over
the whole array at once, the feature language one pixel at a time.

Each figure is the best of three runs.  Needs the Debian package
python3-numpy.  Usage: numpy_expr.py [pixels, default 10000000]
"""
import sys
import time

import numpy as np

n = int(sys.argv[1]) if len(sys.argv) > 1 else 10000000
rng = np.random.default_rng(12345)
ch1, ch2, ch3, ch4, ch5 = (
    (1.0 + 300.0 * rng.random(n, dtype=np.float32)).astype(np.float32) for _ in range(5))
lat = (-90.0 + 180.0 * rng.random(n, dtype=np.float32)).astype(np.float32)
f32 = np.float32


def ndvi():
    return (ch2 - ch1) / (ch2 + ch1)


def condition():
    return (((ch2 - ch1) / (ch2 + ch1) > f32(0.3)) & (lat > f32(60)) &
            (ch5 < f32(250))).astype(np.float32)


def mixed():
    return (np.sqrt(np.power(ch1, f32(2)) + np.power(ch2, f32(2))) +
            ch3 / (ch4 + f32(1)) * f32(0.5) - ch5 / f32(100) + lat * f32(0.01))


def best_ns_per_pixel(run):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run()
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best * 1e9 / n


print("%-12s %10s" % ("formula", "ns/pixel"))
for name, run in (("ndvi", ndvi), ("condition", condition), ("mixed", mixed)):
    print("%-12s %10.2f" % (name, best_ns_per_pixel(run)))
