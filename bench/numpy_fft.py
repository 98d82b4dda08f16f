#!/usr/bin/python3
"""Peer of bench_fft: numpy.fft.fft2 with norm="forward" (the same scaling)
on float32 images of the same sizes.  Needs python3-numpy."""
import time

import numpy as np

for side in (1024, 1000, 1021):
    x = np.random.default_rng(7).random((side, side), dtype=np.float32)
    start = time.perf_counter()
    np.fft.fft2(x, norm="forward")
    print(f"{side} x {side}: {time.perf_counter() - start:.3f} s")
