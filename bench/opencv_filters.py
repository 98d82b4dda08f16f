#!/usr/bin/python3
"""Times OpenCV's filters on the same scene as bench_image_filters, for
comparison: a 4096 x 4096 float image of uniform values in [0, 1) (and its
byte-level copy for the median sizes OpenCV supports only on bytes).

OpenCV runs on one thread, as bench_image_filters does, and each figure is
the best of three runs.  Needs the Debian package python3-opencv.
Usage: opencv_filters.py [size]
"""
import sys
import time

import cv2
import numpy as np

n = int(sys.argv[1]) if len(sys.argv) > 1 else 4096
rng = np.random.default_rng(1)
image = rng.random((n, n), dtype=np.float32)
levels = (image * 256).astype(np.uint8)


def millis(run):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run()
        ms = (time.perf_counter() - start) * 1000.0
        best = ms if best is None else min(best, ms)
    return best


cv2.setNumThreads(1)

print(f"image {n} x {n} x 1 float (OpenCV {cv2.__version__})")
for w in (3, 5, 9):
    if w <= 5:  # OpenCV takes float images only up to 5
        print(f"median {w}x{w} float   {millis(lambda: cv2.medianBlur(image, w)):10.1f} ms")
    print(f"median {w}x{w} levels  {millis(lambda: cv2.medianBlur(levels, w)):10.1f} ms")
for w in (3, 9):
    kernel = np.ones((w, w), np.uint8)
    print(f"erode {w}x{w}          {millis(lambda: cv2.erode(image, kernel)):10.1f} ms")
    print(f"dilate {w}x{w}         {millis(lambda: cv2.dilate(image, kernel)):10.1f} ms")
for w in (3, 9):
    kernel = np.full((w, w), 1.0 / (w * w), np.float32)
    print(f"spatial {w}x{w}        {millis(lambda: cv2.filter2D(image, -1, kernel)):10.1f} ms")
