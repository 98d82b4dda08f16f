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
// loss: expf(-(e - f) / T).  An equal fitness (equal infinities too) gives 1.
float KOLV_AnnealingProbability(float e, float f, float T);

// Annealing and climbing end when the budget is spent, but the budget may be
// out of reach: a cold annealer on a sharp peak whose neighbours are all
// cached, or a climber whose restarts never set bit 15 and whose climbs never
// reach the other strings.  Each search therefore stops, with
//   "Warning: No new string found; stopped after %d of %d evaluations"
// on stderr and status 0, after this many consecutive annealing rounds or
// climber restarts that brought no new distinct evaluation.
//
// Annealing: no bound tells a stalled run from a slow one.  Measured to the
// end (onemax and a random-valued objective, 4 to 7 bits and some of 8,
// budgets of a quarter, half, three quarters and all of 2^bits, seeds 0 to
// 7, default temperatures), 117 of 295 runs ended with no gap above 100 million rounds:
// the longest after 256 million rounds (6 bits, -e 32, -s 3), the largest gap
// 97.9 million (8 bits, -e 128, -s 3).  The others had a gap beyond it; of
// 23 of the 6-bit ones followed to gaps of a billion rounds, one ended after
// 648 million rounds (-e 16, -s 5, random values), all but 32 of them one gap,
// and others went on after gaps of 156, 178 and 642 million; with onemax,
// -e 32, -s 10 ends after 191 million rounds (a gap of 164 million).  Such
// runs print gigabytes, so a run that goes 100 million rounds without a new
// string is stopped there, whether or not it would end later.  A stalled run
// prints about 1.8 million rounds a second to a file, so the bound stops it
// within about a minute.
constexpr long long KOLV_AnnealingStallRounds = 100000000LL;
// Climbing: runs that end (13 to 15 bits with the budget 2^bits, and 4 to
// 12 bits with budgets from a quarter of 2^bits up) were measured with gaps
// of up to 42,447 restarts (15 bits, -e 32768, -s 2).  A stalled restart of
// 16 bits prints 18 lines, so a million restarts take some 10 to 20 seconds.
constexpr long long KOLV_ClimbingStallRestarts = 1000000LL;

// Random single-bit moves from a random string, cooled linearly from `high`
// to `low` over the budget of distinct evaluations.  Stops early after
// `stallRounds` rounds without a new distinct evaluation, and as soon as the
// current string can never be left: its fitness is NaN, or every neighbour
// is evaluated and none is greater, equal or given a chance that is a number
// (a current +inf among finite neighbours, for one).
int KOLV_SimulatedAnnealing(KOLV_OptParams* params, float high, float low,
                            long long stallRounds = KOLV_AnnealingStallRounds);

// Restarts from random strings, each climb trying the bits in circular order
// and keeping a flip only for a strictly greater fitness.  Stops early after
// `stallRestarts` restarts without a new distinct evaluation.
int KOLV_HillClimbing(KOLV_OptParams* params,
                      long long stallRestarts = KOLV_ClimbingStallRestarts);

// From all ones, clears per step the bit whose clearing scores highest.
int KOLV_ForwardSelection(KOLV_OptParams* params);

// As forward selection, also trying every pair of bits per step; a winning
// pair clears two bits in one step.
int KOLV_PairedForwardSelection(KOLV_OptParams* params);

// From all zeros, sets per step the bit whose setting scores highest, until
// one feature is left.
int KOLV_BackwardElimination(KOLV_OptParams* params);

#endif
