#include "KOLV_LocalSearch.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "KOLV_ProgramStart.h"

namespace {

// Start of each selection step's best: every fitness the objective can give
// beats it, so a step always chooses a bit, whatever the objective's scale.
constexpr float kNoFitness = -std::numeric_limits<float>::infinity();

void PrintWith(const char* prefix, const KOLV_Chromosome& c) {
    std::fputs(prefix, stdout);
    c.Print();
}

// The early end of a search whose budget is out of reach.
void WarnStalled(const KOLV_Evaluation& cache) {
    KOLV_FlushStandardOutput();
    std::fprintf(stderr, "Warning: No new string found; stopped after %d of %d evaluations\n",
                 cache.NumEvaluations(), cache.Budget());
}

void PrintStep(int features, const KOLV_Chromosome& c) {
    std::printf("Best Solution With %d Features: ", features);
    c.Print();
}

// Runs a search, turning a stop of the objective into status 1.
template <typename Search>
int Guarded(KOLV_OptParams* params, Search search) {
    try {
        search();
    } catch (const KOLV_ObjectiveStop&) {
        KOLV_FlushStandardOutput();
        return 1;
    }
    return KOLV_FinishObjective(params->mTally);
}

// One step of forward selection from string c; pairs too when `pairs`.
// Gives the number of bits cleared (1 or 2).
int ForwardStep(KOLV_Chromosome& c, bool pairs) {
    const int n = c.NumBits();
    float best = kNoFitness;
    int chosen = -1;
    int chosenPair = -1;
    for (int j = 0; j < n; ++j) {
        if (!c.GetBit(j)) continue;
        c.SetBit(j, 0);
        const float f = c.Evaluate();
        c.Print();
        c.SetBit(j, 1);
        if (f > best) {
            best = f;
            chosen = j;
        }
    }
    if (pairs) {
        for (int l = 0; l < n - 1; ++l) {
            if (!c.GetBit(l)) continue;
            for (int m = l + 1; m < n; ++m) {
                if (!c.GetBit(m)) continue;
                c.SetBit(l, 0);
                c.SetBit(m, 0);
                const float f = c.Evaluate();
                c.Print();
                c.SetBit(l, 1);
                c.SetBit(m, 1);
                if (f > best) {
                    best = f;
                    chosen = l;
                    chosenPair = m;
                }
            }
        }
    }
    int cleared = 0;
    if (chosen >= 0) {
        c.SetBit(chosen, 0);
        cleared = 1;
    }
    if (chosenPair >= 0) {
        c.SetBit(chosenPair, 0);
        cleared = 2;
    }
    c.SetFitness(best);
    return cleared;
}

int Forward(KOLV_OptParams* params, bool pairs) {
    return Guarded(params, [&] {
        const int n = params->mNumBits;
        KOLV_Chromosome c(params);
        for (int j = 0; j < n; ++j) c.SetBit(j, 1);
        for (int k = 1; k <= n; ++k) {
            // A winning pair moves the count on by one more, so the printed
            // number stays the count of zeros.
            if (ForwardStep(c, pairs) == 2) ++k;
            PrintStep(k, c);
        }
    });
}

// Whether annealing at temperature T can move from fitness e to a neighbour
// of fitness f in some round: a greater or equal fitness always moves, a
// lower one when the chance is a number (u can be 0, so even a chance of 0).
// A chance that is not a number now stays so at every later temperature: it
// comes from a loss that is not a number (NaN, inf / inf), which no
// temperature changes, from a NaN temperature, which stays NaN, or from an
// infinite loss over an infinite temperature, and an infinite temperature
// is only ever followed by itself or NaN (+inf is never below the final
// temperature; -inf is kept only when the final temperature is -inf, and
// -H -inf is followed by NaN).
bool CanAccept(float e, float f, float T) {
    return f > e || !std::isnan(KOLV_AnnealingProbability(e, f, T));
}

// Whether the annealer's string c, of fitness e, can never be left.  Against
// a NaN fitness nothing is greater, equal or given a chance.  Otherwise every
// neighbour must be evaluated already (one not yet evaluated could still
// answer e itself) and none of them acceptable.  c is given back unchanged.
bool CannotMove(const KOLV_Evaluation& cache, KOLV_Chromosome& c, float e, float T) {
    if (std::isnan(e)) return true;
    for (int i = 0; i < c.NumBits(); ++i) {
        c.SetBit(i, !c.GetBit(i));
        float f = 0.0f;
        const bool known = cache.Lookup(c, &f);
        c.SetBit(i, !c.GetBit(i));
        if (!known || CanAccept(e, f, T)) return false;
    }
    return true;
}

}  // namespace

float KOLV_AnnealingProbability(float e, float f, float T) {
    // Tested first: with e = f = +-inf the loss below would be NaN.
    if (f == e) return 1.0f;
    const float loss = e > 0.0f ? (e - f) / e : e - f;
    return std::exp(-loss / T);
}

int KOLV_SimulatedAnnealing(KOLV_OptParams* params, float high, float low,
                            long long stallRounds) {
    return Guarded(params, [&] {
        KOLV_Evaluation cache(params);
        KOLV_Chromosome c(params);
        cache.Evaluate(c);
        c.Print();
        float e = c.Fitness();
        // The cache has lowered the budget to the number of strings there are.
        const int rounds = params->mMaxEvaluations;
        float T = high;
        long long idle = 0;  // rounds since the last new distinct evaluation
        // Whether the string may have become one that can never be left
        // since the last look.  With a finite fitness and temperature only a
        // move or a neighbour that could never be accepted can make it so;
        // otherwise every round looks (most looks end at the first neighbour).
        bool look = true;
        while (cache.HasBudget()) {
            // Such a string would print rejections until the bound below.
            if ((look || !std::isfinite(e) || !std::isfinite(T)) && CannotMove(cache, c, e, T)) {
                WarnStalled(cache);
                break;
            }
            if (idle >= stallRounds) {
                WarnStalled(cache);
                break;
            }
            const int before = cache.NumEvaluations();
            c.SelectRandomBit();
            c.Mutate();
            const float f = cache.Evaluate(c);
            const float u = KOLV_OptUniform();
            if (f > e) {
                PrintWith("ACCEPT ", c);
                e = f;
                look = true;
            } else if (u <= KOLV_AnnealingProbability(e, f, T)) {
                PrintWith("accept ", c);
                e = f;
                look = true;
            } else {
                PrintWith("REJECT ", c);
                c.Mutate();
                look = !CanAccept(e, f, T);
            }
            T = T - (high - low) / static_cast<float>(rounds);
            if (T < low) T = low;
            idle = cache.NumEvaluations() > before ? 0 : idle + 1;
        }
    });
}

int KOLV_HillClimbing(KOLV_OptParams* params, long long stallRestarts) {
    return Guarded(params, [&] {
        const int n = params->mNumBits;
        KOLV_Evaluation cache(params);
        long long idle = 0;  // restarts since the last new distinct evaluation
        for (int restart = 1; cache.HasBudget(); ++restart) {
            if (idle >= stallRestarts) {
                WarnStalled(cache);
                break;
            }
            const int before = cache.NumEvaluations();
            std::printf("Generation: %d\n", restart);
            KOLV_Chromosome c(params);
            float best = cache.Evaluate(c);
            c.Print();
            for (int count = 0; count < n && cache.HasBudget(); ++count) {
                c.Mutate();
                const float f = cache.Evaluate(c);
                if (f > best) {
                    PrintWith("ACCEPT ", c);
                    best = f;
                    count = 0;  // the loop's step makes it 1: this flip counts
                } else {
                    PrintWith("REJECT ", c);
                    c.Mutate();
                }
                c.NextBit();
            }
            idle = cache.NumEvaluations() > before ? 0 : idle + 1;
        }
    });
}

int KOLV_ForwardSelection(KOLV_OptParams* params) { return Forward(params, false); }

int KOLV_PairedForwardSelection(KOLV_OptParams* params) { return Forward(params, true); }

int KOLV_BackwardElimination(KOLV_OptParams* params) {
    return Guarded(params, [&] {
        const int n = params->mNumBits;
        KOLV_Chromosome c(params);
        for (int j = 0; j < n; ++j) c.SetBit(j, 0);
        std::printf("Best Solution With %d Features: ", n);
        c.Evaluate();
        c.Print();
        for (int i = 0; i < n - 1; ++i) {
            float best = kNoFitness;
            int chosen = -1;
            for (int j = 0; j < n; ++j) {
                if (c.GetBit(j)) continue;
                c.SetBit(j, 1);
                const float f = c.Evaluate();
                c.Print();
                c.SetBit(j, 0);
                if (f > best) {
                    best = f;
                    chosen = j;
                }
            }
            if (chosen >= 0) c.SetBit(chosen, 1);
            c.SetFitness(best);
            PrintStep(n - i - 1, c);
        }
    });
}
