#!/usr/bin/env python3
"""Peer of outside_readers_bench: times pydicom and numpy on the files that
the benchmark left in its directory (the first argument).

bench.dcm: pydicom.dcmread(...).pixel_array, best of 20.
bench.gads: numpy.fromfile of the whole model file, the eleven parameters
sliced out (first line as the last row, v negated) and written with their
16-byte image header by tofile, best of 3.
Needs the Debian packages python3-pydicom and python3-numpy (run it with
Debian's /usr/bin/python3).
"""
import sys
import time

import numpy
import pydicom

PARAMETERS = [("ct", 2, 1), ("cl", 3, 1), ("cm", 4, 1), ("ch", 5, 1), ("sfcp", 6, 1),
              ("oflg", 7, 1), ("t", 9, 35), ("u", 44, 35), ("v", 79, 35), ("q", 114, 35),
              ("w", 149, 35)]


def best(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    return min(times)


def read_dicom(path):
    return pydicom.dcmread(path).pixel_array


def convert_model(path, base):
    data = numpy.fromfile(path, dtype=numpy.float32).reshape(361, 576, 289)
    for name, first, levels in PARAMETERS:
        # (line, column, level) -> (level, row, column), rows bottom up.
        image = numpy.ascontiguousarray(data[::-1, :, first:first + levels].transpose(2, 0, 1))
        if name == "v":
            image = -image
        with open(f"{base}_{name}.bin", "wb") as out:
            numpy.array([0xABCD, 576, 361, levels], dtype=numpy.int32).tofile(out)
            image.tofile(out)


def main():
    directory = sys.argv[1]
    dicom = f"{directory}/bench.dcm"
    model = f"{directory}/bench.gads"
    read_dicom(dicom)
    print(f"pydicom pixel_array 2048 x 2048:  {best(20, lambda: read_dicom(dicom)):8.1f} ms")
    print(f"numpy model (eleven files):       "
          f"{best(3, lambda: convert_model(model, f'{directory}/numpy')):8.1f} ms")


if __name__ == "__main__":
    main()
