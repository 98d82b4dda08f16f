#!/usr/bin/python3
"""Reads the feature file that bench_gsf_feature leaves behind with
numpy.fromfile and a big-endian structured dtype, converted to native order,
for comparison with the library's sample-by-sample reader.  The header size is
taken from the file size and the record count, as the benchmark writes it.

The figure is the best of three runs.  Needs the Debian package
python3-numpy.  Usage: numpy_feature.py <directory>/bench_feature.gsff, the
directory given to bench_gsf_feature.
"""
import os
import sys
import time

import numpy as np

path = sys.argv[1]
samples, features = 1000000, 10
record = np.dtype([("class", ">i4"), ("elementary", ">i4"), ("lat", ">f4"), ("lon", ">f4"),
                   ("sz", ">f4"), ("vz", ">f4"), ("az", ">f4"), ("box", ">i4"),
                   ("priority", ">i4"), ("julian", ">f4"), ("year", ">f4"),
                   ("features", ">f4", (features,))])
start = os.path.getsize(path) - samples * record.itemsize
best = None
for _ in range(3):
    t0 = time.perf_counter()
    data = np.fromfile(path, dtype=record, offset=start)
    native = data.astype(record.newbyteorder("="))
    checksum = float(native["features"][:, -1].astype(np.float64).sum() +
                     native["lat"].astype(np.float64).sum())
    t = time.perf_counter() - t0
    best = t if best is None else min(best, t)
mb = samples * record.itemsize / 1e6
print("numpy read %.3f s  %.0f MB/s  (checksum %.6g)" % (best, mb / best, checksum))
