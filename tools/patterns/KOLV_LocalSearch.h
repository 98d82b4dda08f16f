// Searches that change one or two bits at a time under the user's objective
// command: simulated annealing and a restarting hill climber, which evaluate
// through the cache with its budget, and greedy forward selection and
// backward elimination, which run the objective for every candidate anew.
//
// In the selection searches a '1' marks a feature left out, so the number of
// features of a string is its count of zeros.
//
// Each search gives the program's exit status: 0 after a normal end, 1 when
// the objective could not be run or no run of it left a response file.
#ifndef KOLV_LOCALSEARCH_H
#define KOLV_LOCALSEARCH_H

#include "KOLV_Optimizer.h"

// Probability that annealing at temperature T moves from current fitness e
// to a candidate of fitness f (not greater than e): expf(-((e - f) / e) / T)
// for e > 0; for e <= 0, where the relative loss means nothing, the absolute
// loss: expf(-(e - f) / T).  An equal fitness gives 1 either way.
float KOLV_AnnealingProbability(float e, float f, float T);

// Random single-bit moves from a random string, cooled linearly from `high`
// to `low` over the budget of distinct evaluations.
int KOLV_SimulatedAnnealing(KOLV_OptParams* params, float high, float low);

// Restarts from random strings, each climb trying the bits in circular order
// and keeping a flip only for a strictly greater fitness.
int KOLV_HillClimbing(KOLV_OptParams* params);

// From all ones, clears per step the bit whose clearing scores highest.
int KOLV_ForwardSelection(KOLV_OptParams* params);

// As forward selection, also trying every pair of bits per step; a winning
// pair clears two bits in one step.
int KOLV_PairedForwardSelection(KOLV_OptParams* params);

// From all zeros, sets per step the bit whose setting scores highest, until
// one feature is left.
int KOLV_BackwardElimination(KOLV_OptParams* params);

#endif
