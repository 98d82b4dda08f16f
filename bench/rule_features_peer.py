#!/usr/bin/python3
"""Peer of bench_rule_features: the same image and rule-matrix file (left by
the bench in the directory it is given) through numpy and OpenCV on one
thread.

For each rule, the antecedent and rule match maps over every position a
tile covers are made by numpy slicing of a mirror-padded image (the
project's mirror: reflection without repeating the first pixel, repeating
the last), then summed over the tiles with cv2.boxFilter(normalize=False);
support = R / (t t), confidence = R / A where R > 0.  Needs python3-numpy
and python3-opencv.  Run bench_rule_features <directory> first.

Usage: rule_features_peer.py <directory>
"""
import os
import re
import sys
import time

import cv2
import numpy as np

cv2.setNumThreads(1)

TILE = 11
IMAGE = os.path.join(sys.argv[1], "kolv_rule_features_image.bin")
MATRIX = os.path.join(sys.argv[1], "kolv_rule_features_matrix.txt")


def load_image():
    raw = np.fromfile(IMAGE, dtype=np.int32, count=4)
    w, h = int(raw[1]), int(raw[2])
    data = np.fromfile(IMAGE, dtype=np.float32, offset=16, count=w * h)
    return data.reshape(h, w).astype(np.int32)


def load_rules():
    rules = []
    for line in open(MATRIX):
        if not line.startswith("*"):
            continue
        left, right = line[1:].split(":")
        right = right.split(".")[0]
        item = re.compile(r"\[(-?\d+) (-?\d+) (-?\d+)\]")
        rules.append(([tuple(map(int, m)) for m in item.findall(left)],
                      [tuple(map(int, m)) for m in item.findall(right)]))
    return rules


def mirror_index(n, lo, hi):
    """Indices of positions lo .. hi on an axis of n pixels."""
    p = np.arange(lo, hi + 1)
    p = np.abs(p)
    period = 2 * n - 1
    p = p % period
    return np.where(p < n, p, period - p)


def main():
    image = load_image()
    rules = load_rules()
    h, w = image.shape
    half = TILE // 2
    reach = half + max(max(abs(dx), abs(dy)) for l, r in rules for dx, dy, _ in l + r)
    start = time.perf_counter()
    padded = image[np.ix_(mirror_index(h, -reach, h - 1 + reach),
                          mirror_index(w, -reach, w - 1 + reach))]
    features = []
    for left, right in rules:
        def matches(items):
            m = np.ones((h + 2 * half, w + 2 * half), dtype=bool)
            for dx, dy, v in items:
                y0, x0 = reach - half + dy, reach - half + dx
                m &= padded[y0:y0 + h + 2 * half, x0:x0 + w + 2 * half] == v
            return m
        a = matches(left)
        r = a & matches(right)
        sa = cv2.boxFilter(a.astype(np.float32), -1, (TILE, TILE), normalize=False,
                           borderType=cv2.BORDER_CONSTANT)[half:half + h, half:half + w]
        sr = cv2.boxFilter(r.astype(np.float32), -1, (TILE, TILE), normalize=False,
                           borderType=cv2.BORDER_CONSTANT)[half:half + h, half:half + w]
        support = np.where(sr > 0, sr / np.float32(TILE * TILE), 0).astype(np.float32)
        with np.errstate(divide="ignore", invalid="ignore"):
            confidence = np.where(sr > 0, sr / sa, 0).astype(np.float32)
        features += [support, confidence]
    elapsed = time.perf_counter() - start
    print(f"numpy + cv2.boxFilter, {len(rules)} rules, tile {TILE}: {elapsed:8.3f} s "
          f"(checksum {float(features[0].sum() + features[1].sum()):.3f})")


if __name__ == "__main__":
    main()
