#!/usr/bin/python3
"""Peer of the particle swarm in bench_optimizer: pyswarms' BinaryPSO with 100
particles of 64 bits for 50 iterations, every particle's string run through
the shell with the same compiled objective.

    /usr/bin/python3 bench/pyswarms_peer.py <build>/bench/onemax

Needs the Debian package python3-pyswarms.  Works in a temporary directory.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from pyswarms.discrete import BinaryPSO

PARTICLES = 100
BITS = 64
ITERATIONS = 50


def main():
    objective = os.path.abspath(sys.argv[1])
    runs = [0]

    def fitness(bits):
        runs[0] += 1
        text = "".join("1" if b else "0" for b in bits)
        subprocess.run(objective + " " + text + " > response.txt", shell=True, check=True)
        with open("response.txt") as response:
            return float(response.read().split()[0])

    def cost(swarm):
        # pyswarms minimises.
        return np.array([-fitness(bits) for bits in swarm])

    previous = os.getcwd()
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        np.random.seed(0)
        optimizer = BinaryPSO(n_particles=PARTICLES, dimensions=BITS,
                              options={'c1': 2, 'c2': 2, 'w': 1, 'k': 99, 'p': 2})
        start = time.perf_counter()
        best, _ = optimizer.optimize(cost, iters=ITERATIONS, verbose=False)
        elapsed = time.perf_counter() - start
        os.chdir(previous)
    print("pyswarms BinaryPSO: %d particles, n = %d, %d iterations: %d objective runs in %.3f s"
          " (%.3f ms per run), best %.0f" % (PARTICLES, BITS, ITERATIONS, runs[0], elapsed,
                                            elapsed / runs[0] * 1000, -best))


if __name__ == "__main__":
    main()
