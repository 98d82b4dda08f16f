#!/usr/bin/python3
"""Peer of bench_regions: the same images (raw float32 files it leaves in
the directory it is given) through OpenCV and scikit-image on one thread.

Outlines: cv2.connectedComponents(mask, connectivity=8) and
cv2.findContours(mask, RETR_CCOMP, CHAIN_APPROX_SIMPLE); hulls:
cv2.convexHull per component; moments: skimage.measure.moments_central of
every region's crop, order 3.  Needs python3-opencv and python3-skimage.
Run bench_regions <directory> first.

Usage: opencv_regions.py <directory>
"""
import sys
import time

import cv2
import numpy as np
from skimage.measure import moments_central

cv2.setNumThreads(1)


def load(name, shape):
    return np.fromfile(f"{sys.argv[1]}/kolv_regions_{name}.f32", dtype=np.float32).reshape(shape)


def outlines(image):
    mask = ((image >= 0.0) & (image <= 0.1)).astype(np.uint8)
    start = time.perf_counter()
    cv2.connectedComponents(mask, connectivity=8)
    cv2.findContours(mask, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_SIMPLE)
    return time.perf_counter() - start, mask


def hulls(mask):
    start = time.perf_counter()
    count, labels = cv2.connectedComponents(mask, connectivity=8)
    for box in cv2.connectedComponentsWithStats(mask, connectivity=8)[2][1:]:
        x, y, w, h = box[:4]
        ys, xs = np.nonzero(labels[y:y + h, x:x + w])
        cv2.convexHull(np.stack([xs + x, ys + y], axis=1).astype(np.int32))
    return time.perf_counter() - start


def moments(labels, values):
    start = time.perf_counter()
    for k in range(1000):
        bx, by, bz = (k % 10) * 25, ((k // 10) % 10) * 25, (k // 100) * 10
        crop = values[bz:bz + 9, by:by + 24, bx:bx + 24].astype(np.float64)
        crop = crop * (labels[bz:bz + 9, by:by + 24, bx:bx + 24] == k)
        moments_central(crop, center=(4, 11, 11), order=3)
    return time.perf_counter() - start


discs = load("discs", (4096, 4096))
t, mask = outlines(discs)
print(f"4096 x 4096, 10000 discs and rings: contours {t:.3f} s, hulls {hulls(mask):.3f} s")
t, _ = outlines(load("rings", (2048, 2048)))
print(f"2048 x 2048 concentric rings: contours {t:.3f} s")
labels = load("labels", (100, 256, 256))
values = (np.arange(labels.size, dtype=np.uint64) * 2654435761 % 1000).astype(np.float32) / 1000
print(f"moments of 1000 regions, order 3: {moments(labels, values.reshape(labels.shape)):.3f} s")
