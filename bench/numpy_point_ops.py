#!/usr/bin/python3
"""Times numpy (and OpenCV for the box mean) on the same work as
bench_point_ops, for comparison: a 4096 x 4096 float image of uniform values
in [0, 1) and a second one for the two-image operations.

Each figure is the best of three runs; numpy and OpenCV run on one thread.
The equaliser is a histogram, a cumulative sum and a level look-up; the
contrast window's cost is its sort; the local mean is cv2.blur's box filter.
Needs the Debian packages python3-numpy and python3-opencv.
Usage: numpy_point_ops.py [size]
"""
import sys
import time

import cv2
import numpy as np

n = int(sys.argv[1]) if len(sys.argv) > 1 else 4096
rng = np.random.default_rng(1)
image = rng.random((n, n), dtype=np.float32)
second = rng.random((n, n), dtype=np.float32)
cv2.setNumThreads(1)


def millis(run):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run()
        ms = (time.perf_counter() - start) * 1000.0
        best = ms if best is None else min(best, ms)
    return best


def report(name, run):
    print(f"{name:<22} {millis(run):10.1f} ms")


def equalize(v, bins=256):
    index = np.minimum((v * bins).astype(np.int32), bins - 1)
    counts = np.bincount(index.ravel(), minlength=bins)
    levels = np.cumsum(counts) * (bins - 1) // v.size
    return levels[index].astype(np.float32) / bins


def normalize(v):
    mean = v.mean(dtype=np.float64)
    sd = v.std(dtype=np.float64)
    return np.clip((v - np.float32(mean)) / np.float32(sd) * np.float32(0.2) + np.float32(0.5),
                   0, 1)


print(f"image {n} x {n} x 1 float (numpy {np.__version__}, OpenCV {cv2.__version__})")
report("make region", lambda: ((image >= 0.25) & (image <= 0.75)).astype(np.float32))
report("scale", lambda: image * np.float32(2.5))
report("inverse", lambda: image.max() - image + image.min())
report("add", lambda: image + second)
report("divide", lambda: np.where(second == 0, np.float32(1), image / second))
report("image diff", lambda: np.where(image - second > 0.1, np.float32(1),
                                      np.where(second - image > 0.1, np.float32(0),
                                               np.float32(0.5))))
report("quantize 8", lambda: np.minimum((np.clip(image, 0, 1) * 8).astype(np.int32), 7)
       .astype(np.float32) / np.float32(7))
edges = np.linspace(0, 1, 255, dtype=np.float32)
report("quantize table", lambda: (np.searchsorted(edges, image) + 1).astype(np.float32))
report("stats", lambda: (image.mean(dtype=np.float64), image.std(dtype=np.float64)))
report("normalize", lambda: normalize(image))
report("equalize 256", lambda: equalize(image))
report("compare", lambda: np.any(np.abs(image - image) >= 0.01))
report("window xfrm (np.sort)", lambda: np.sort(image, axis=None))
report("rel level (cv2.blur 10)", lambda: cv2.blur(image, (10, 10)))
