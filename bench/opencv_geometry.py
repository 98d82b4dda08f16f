#!/usr/bin/python3
"""Peer of bench_geometry on a 4096 x 4096 float32 image, one thread:
cv2.warpAffine (nearest) by 45 degrees into the turned corners' box,
cv2.resize with INTER_AREA by 0.5 and 2, cv2.connectedComponents
(4-connected) of a random 0/1 image.  Needs python3-opencv."""
import time

import cv2
import numpy as np

cv2.setNumThreads(1)
side = 4096
rng = np.random.default_rng(11)
image = rng.random((side, side), dtype=np.float32)
binary = (rng.random((side, side)) < 0.5).astype(np.uint8)


def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


m = cv2.getRotationMatrix2D((0, 0), 45, 1.0)
m[:, 2] += (0, side * 0.7071)
rotate = timed(lambda: cv2.warpAffine(image, m, (5792, 5792), flags=cv2.INTER_NEAREST))
half = timed(lambda: cv2.resize(image, (side // 2, side // 2), interpolation=cv2.INTER_AREA))
twice = timed(lambda: cv2.resize(image, (side * 2, side * 2), interpolation=cv2.INTER_AREA))
mark = timed(lambda: cv2.connectedComponents(binary, connectivity=4))
print(f"4096 x 4096: rotate 45 {rotate:.3f} s, resample 0.5 {half:.3f} s, "
      f"resample 2 {twice:.3f} s, mark regions of random 0/1 {mark:.3f} s")
