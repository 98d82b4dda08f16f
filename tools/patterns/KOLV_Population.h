// The steady-state genetic algorithm: a population kept sorted by fitness,
// rank-based roulette selection, and replacement of the worst member by each
// new child.
#ifndef KOLV_POPULATION_H
#define KOLV_POPULATION_H

#include <vector>

#include "KOLV_Optimizer.h"

class KOLV_Population {
public:
    // Builds the cache (its draws come first), then member i and offspring
    // slot i as random strings for i = 0 .. N-1, evaluating and printing each
    // member as it is made; then sorts and weighs the members.
    explicit KOLV_Population(KOLV_OptParams* params);

    // Sums the fitness, sorts members first .. N-1 into the sorted prefix and
    // recomputes the selection weights.
    void Evaluate(int first);
    void BinaryInsertionSort(int first);
    int BinarySearch(int lo, int hi, float fitness) const;

    // Weights of the selection methods: 1 the fitness itself, 2 and 3 the
    // rank counted down from N.
    void EvaluateFitnessIsEvaluation();
    void EvaluateLinearNormalization();
    void EvaluateWindowing();

    // One roulette draw: the first member whose running weight exceeds it.
    int SelectParent() const;
    // Breeds one child into offspring slot `slot`, or copies the best member
    // there once the budget is spent.
    void Mate(int slot);

    // One generation by mReproductionMethod.  False when the steady state
    // without duplicates met its attempt limit: the run is over.
    bool Reproduce();
    void ReproduceGenerational();
    void ReproduceGenerationalWithElitism();
    void ReproduceSteadyState();
    bool ReproduceSteadyStateWithoutDuplicates();

    // "Average Fitness: %f" and the five best members (those there are).
    void Statistics() const;
    void Print() const;

    int Size() const { return static_cast<int>(mMembers.size()); }
    KOLV_Chromosome& Member(int i) { return mMembers[static_cast<size_t>(i)]; }
    const KOLV_Chromosome& Member(int i) const { return mMembers[static_cast<size_t>(i)]; }
    KOLV_Chromosome& Offspring(int i) { return mOffspring[static_cast<size_t>(i)]; }
    const KOLV_Evaluation& Cache() const { return mEvaluation; }
    float Weight(int i) const { return mWeights[static_cast<size_t>(i)]; }
    float CumulativeWeight(int i) const { return mCumulativeWeights[static_cast<size_t>(i)]; }
    float TotalWeight() const { return mTotalWeight; }
    float TotalFitness() const { return mTotalFitness; }

    // Attempts at a new child after which the run gives up.
    static constexpr int kMaxAttempts = 1000;

    // Bytes that the members, the offspring slots and the weights of a
    // population of these parameters take, counted in doubles so that no
    // size can wrap.
    static double TableBytes(const KOLV_OptParams& params);

private:
    void Weigh();

    KOLV_OptParams* mParams;
    KOLV_Evaluation mEvaluation;
    std::vector<KOLV_Chromosome> mMembers;
    std::vector<KOLV_Chromosome> mOffspring;
    std::vector<float> mCumulativeWeights;
    std::vector<float> mWeights;
    float mTotalWeight = 0.0f;
    float mTotalFitness = 0.0f;
};

// Runs the genetic algorithm for `generations` generations (the first
// population counting as generation 1) and prints the statistics of each.
// Gives the program's exit status: 0, also after the attempt limit, which is
// the normal end once the budget is spent; 1 when the objective could not be
// run or no run of it left a response file.  Throws std::bad_alloc before
// anything is drawn, printed or made when the population cannot be held in
// physical memory.
int KOLV_GeneticAlgorithm(KOLV_OptParams* params, int generations);

#endif
