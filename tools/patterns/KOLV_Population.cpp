/*
 * Runs a genetic algorithm over strings evaluated through KOLV_Evaluation. The members are kept
 * sorted best first, and selection weights and their running sums are recomputed after each
 * change, so parents can be drawn by roulette over those sums. Reproduce picks one of four
 * schemes. The generational ones breed every slot, or all but the two best, into the offspring
 * vector and swap it in. The steady-state ones breed into the last offspring slot and overwrite
 * the worst member. The offspring vector also serves as scratch space for the insertion sort, so
 * its contents do not last between calls.
 */
#include "KOLV_Population.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "KOLV_Pages.h"
#include "KOLV_ProgramStart.h"

KOLV_Population::KOLV_Population(KOLV_OptParams* params)
    : mParams(params), mEvaluation(params) {
    // A negative population size counts as zero, which gives an empty population.
    const int n = params->mPopulationSize > 0 ? params->mPopulationSize : 0;
    mMembers.reserve(static_cast<size_t>(n));
    mOffspring.reserve(static_cast<size_t>(n));
    // Weights start at zero, and a selection method outside 1 to 3 never sets them, so with such a
    // method they stay zero.
    mWeights.assign(static_cast<size_t>(n), 0.0f);
    mCumulativeWeights.assign(static_cast<size_t>(n), 0.0f);
    // The order of the draws is part of the run: member i, then offspring
    // slot i, then member i's evaluation.
    for (int i = 0; i < n; ++i) {
        mMembers.emplace_back(params);
        mOffspring.emplace_back(params);
        mEvaluation.Evaluate(mMembers.back());
        mMembers.back().Print();
    }
    // Evaluate(0) sorts every member from index 1 on and computes the first weights.
    Evaluate(0);
}

void KOLV_Population::Evaluate(int first) {
    // The total is summed again from scratch on each call, so it stays right after a swap or a
    // replacement.
    mTotalFitness = 0.0f;
    for (const KOLV_Chromosome& member : mMembers) mTotalFitness += member.Fitness();
    // Sorting comes before weighing because the rank weights of methods 2 and 3 take member 0 to
    // be the best.
    BinaryInsertionSort(first);
    Weigh();
}

void KOLV_Population::Weigh() {
    switch (mParams->mSelectionMethod) {
        case 1:
            EvaluateFitnessIsEvaluation();
            break;
        case 2:
            EvaluateLinearNormalization();
            break;
        case 3:
            EvaluateWindowing();
            break;
        default:
            break;
    }
    float sum = 0.0f;
    for (size_t i = 0; i < mWeights.size(); ++i) {
        // Running sum: the weights 4, 3, 2, 1 give the cumulative weights 4, 7, 9, 10 and a total
        // weight of 10.
        sum = i == 0 ? mWeights[0] : sum + mWeights[i];
        mCumulativeWeights[i] = sum;
    }
    mTotalWeight = mCumulativeWeights.empty() ? 0.0f : mCumulativeWeights.back();
}

void KOLV_Population::EvaluateFitnessIsEvaluation() {
    for (size_t i = 0; i < mWeights.size(); ++i) mWeights[i] = mMembers[i].Fitness();
}

void KOLV_Population::EvaluateLinearNormalization() {
    // Rank weights: 4 members get 4, 3, 2, 1, best first, whatever their fitness values.
    float weight = static_cast<float>(Size());
    for (float& w : mWeights) {
        w = weight;
        weight -= 1.0f;
    }
}

// Gives the same weights as linear normalization.
void KOLV_Population::EvaluateWindowing() { EvaluateLinearNormalization(); }

// Members are in descending fitness order. A larger fitness moves hi toward the front and a
// smaller one moves lo toward the back. An exact match returns its index at once.
int KOLV_Population::BinarySearch(int lo, int hi, float fitness) const {
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const float f = Member(mid).Fitness();
        if (fitness == f) return mid;
        if (fitness < f)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // If the member at lo is better than the new value, the new value goes just after it.
    return Member(lo).Fitness() > fitness ? lo + 1 : lo;
}

void KOLV_Population::BinaryInsertionSort(int first) {
    const int n = Size();
    // Members before `first` are taken as already sorted; member 0 alone is always sorted, hence
    // the start at 1 or later.
    for (int i = std::max(first, 1); i < n; ++i) {
        // r is the place of member i among members 0 to i-1; when it is already in place, nothing
        // moves.
        const int r = BinarySearch(0, i - 1, Member(i).Fitness());
        if (r == i) continue;
        // Offspring slot i holds the member while the others move down.
        Offspring(i).Copy(Member(i));
        // Copying from the back shifts members r to i-1 down by one without overwriting a member
        // not yet moved.
        for (int j = i - 1; j >= r; --j) Member(j + 1).Copy(Member(j));
        Member(r).Copy(Offspring(i));
    }
}

int KOLV_Population::SelectParent() const {
    // For a draw below 2^31, the draw times 2^-31 times the total weight gives t in [0, total
    // weight). With cumulative weights 4, 7, 9, 10, a t of 6.5 picks member 1. The last member is
    // the fallback when no running weight exceeds t, as when all weights are zero.
    const float t = (static_cast<float>(KOLV_OptRand()) * mTotalWeight) * 4.656612873077392578125e-10f;
    const int n = Size();
    for (int i = 0; i < n; ++i)
        if (mCumulativeWeights[static_cast<size_t>(i)] > t) return i;
    return n - 1;
}

void KOLV_Population::Mate(int slot) {
    KOLV_Chromosome& child = Offspring(slot);
    // Once the evaluation budget is spent, no more strings are bred and the child becomes a copy
    // of the best member.
    if (!mEvaluation.HasBudget()) {
        child.Copy(Member(0));
        return;
    }
    // The two draws are independent, so both parents can be the same member.
    const int first = SelectParent();
    const int second = SelectParent();
    child.Mate(Member(first), Member(second));
    mEvaluation.Evaluate(child);
    child.Print();
}

bool KOLV_Population::Reproduce() {
    switch (mParams->mReproductionMethod) {
        case 1:
            ReproduceGenerational();
            return true;
        case 2:
            ReproduceGenerationalWithElitism();
            return true;
        case 3:
            ReproduceSteadyState();
            return true;
        case 4:
            // Only this scheme can fail; every other case, including an unknown method number,
            // reports success.
            return ReproduceSteadyStateWithoutDuplicates();
        default:
            return true;
    }
}

void KOLV_Population::ReproduceGenerational() {
    for (int i = 0; i < Size(); ++i) Mate(i);
    // After the swap the children are the members and the old members sit in the offspring slots
    // as scratch; all members are sorted again from 0.
    std::swap(mMembers, mOffspring);
    Evaluate(0);
}

void KOLV_Population::ReproduceGenerationalWithElitism() {
    const int n = Size();
    for (int i = 2; i < n; ++i) Mate(i);
    // The two best members go on unchanged: the slots that are not bred take
    // copies of them (left as they were, they would bring back scratch copies
    // or never-evaluated random strings as members).
    for (int i = 0; i < std::min(2, n); ++i) Offspring(i).Copy(Member(i));
    std::swap(mMembers, mOffspring);
    Evaluate(0);
}

void KOLV_Population::ReproduceSteadyState() {
    const int n = Size();
    for (int k = 0; k < n; ++k) {
        // Each of the n rounds breeds one child, overwrites the worst member (index n-1 in
        // descending order) and puts it back in place by sorting from n-1 only.
        Mate(n - 1);
        Member(n - 1).Copy(Offspring(n - 1));
        Evaluate(n - 1);
    }
}

bool KOLV_Population::ReproduceSteadyStateWithoutDuplicates() {
    const int n = Size();
    for (int k = 0; k < n; ++k) {
        int attempts = 0;
        for (;;) {
            Mate(n - 1);
            ++attempts;
            // The limit is checked after the mating, so the thousandth attempt ends the run even
            // when its child would have been new.
            if (attempts >= kMaxAttempts) {
                KOLV_FlushStandardOutput();
                std::fprintf(stderr, "More than 1000 attempts\n");
                return false;
            }
            const KOLV_Chromosome& child = Offspring(n - 1);
            bool duplicate = false;
            // A child identical to any current member, including the worst member it would
            // replace, is bred again.
            for (const KOLV_Chromosome& member : mMembers)
                if (child.Identical(member)) {
                    duplicate = true;
                    break;
                }
            if (!duplicate) break;
        }
        // The child replaces the worst member whatever its fitness.
        Member(n - 1).Copy(Offspring(n - 1));
        Evaluate(n - 1);
    }
    return true;
}

void KOLV_Population::Statistics() const {
    // The average uses the total fitness kept by the last Evaluate.
    std::printf("Average Fitness: %f\n", mTotalFitness / static_cast<float>(Size()));
    for (int i = 0; i < std::min(5, Size()); ++i) Member(i).Print();
}

void KOLV_Population::Print() const {
    for (const KOLV_Chromosome& member : mMembers) member.Print();
}

double KOLV_Population::TableBytes(const KOLV_OptParams& params) {
    const double n = params.mPopulationSize > 0 ? params.mPopulationSize : 0;
    // Each string: its record and its words on the heap, with the
    // allocator's overhead.
    const double string = double(sizeof(KOLV_Chromosome)) + 2.0 * params.mNumWords + 32.0;
    // Per member: two strings (member and offspring slot) and two floats (weight and running
    // weight).
    return n * (2.0 * string + 2.0 * sizeof(float));
}

int KOLV_GeneticAlgorithm(KOLV_OptParams* params, int generations) {
    // A population the machine cannot hold is refused before the cache's
    // draws and before the first member is printed, not found out part way.
    if (!KOLV_FitsInMemory(KOLV_Population::TableBytes(*params))) throw std::bad_alloc();
    try {
        KOLV_Population population(params);
        // Generation 1 is the initial population, so generations - 1 reproductions run, each after
        // the statistics of the population it starts from.
        for (int g = 1; g < generations; ++g) {
            std::printf("\nGeneration: %d\n", g);
            population.Statistics();
            std::printf("\n");
            // When the attempt limit ends the run, the objective tally decides the status, as it
            // does at a normal end.
            if (!population.Reproduce()) return KOLV_FinishObjective(params->mTally);
        }
        // With fewer than 2 generations only the initial population is shown, labelled generation
        // 1.
        std::printf("\nGeneration: %d\n", generations >= 2 ? generations : 1);
        population.Statistics();
    } catch (const KOLV_ObjectiveStop&) {
        // A stop raised while running the objective ends the run with status 1.
        return 1;
    }
    KOLV_FlushStandardOutput();
    return KOLV_FinishObjective(params->mTally);
}
