#!/usr/bin/python3
"""Peer of bench_optimizer: DEAP's eaSimple on bit strings of 1000 bits with
the same objective run through the shell, for the same number of objective
evaluations (2000 by default).

    /usr/bin/python3 bench/deap_ga.py <build>/bench/onemax [evaluations]

Needs the Debian package python3-deap.  Works in a temporary directory.
"""
import os
import random
import subprocess
import sys
import tempfile
import time

from deap import algorithms, base, creator, tools

BITS = 1000
POPULATION = 100


def main():
    objective = os.path.abspath(sys.argv[1])
    budget = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    runs = [0]

    def evaluate(individual):
        runs[0] += 1
        bits = "".join("1" if b else "0" for b in individual)
        subprocess.run(objective + " " + bits + " > response.txt", shell=True, check=True)
        with open("response.txt") as response:
            return (float(response.read().split()[0]),)

    creator.create("FitnessMax", base.Fitness, weights=(1.0,))
    creator.create("Individual", list, fitness=creator.FitnessMax)
    toolbox = base.Toolbox()
    toolbox.register("bit", random.randint, 0, 1)
    toolbox.register("individual", tools.initRepeat, creator.Individual, toolbox.bit, BITS)
    toolbox.register("population", tools.initRepeat, list, toolbox.individual)
    toolbox.register("evaluate", evaluate)
    toolbox.register("mate", tools.cxOnePoint)
    toolbox.register("mutate", tools.mutFlipBit, indpb=0.05)
    toolbox.register("select", tools.selTournament, tournsize=3)

    random.seed(0)
    previous = os.getcwd()
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        start = time.perf_counter()
        population = toolbox.population(n=POPULATION)
        # One generation at a time, until the evaluations reach the budget.
        while runs[0] < budget:
            population, _ = algorithms.eaSimple(population, toolbox, cxpb=0.75, mutpb=0.25,
                                                ngen=1, verbose=False)
        elapsed = time.perf_counter() - start
        os.chdir(previous)
    best = max(ind.fitness.values[0] for ind in population)
    print("DEAP eaSimple: n = %d, N = %d: %d objective runs in %.3f s (%.3f s per 2000), best %.0f"
          % (BITS, POPULATION, runs[0], elapsed, elapsed / runs[0] * 2000, best))


if __name__ == "__main__":
    main()
