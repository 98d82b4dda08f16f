// A binary particle swarm over bit strings: every particle holds a bit
// position, a real velocity per bit and a fixed random threshold per bit.
// A flight pulls each velocity toward the particle's own best position and
// toward the current position of its best neighbour, and sets each bit by
// comparing the logistic function of the velocity with the bit's threshold.
//
// Fitness comes from the user's objective command as for the other
// optimisers, through an evaluator of the swarm's own: a cache keyed by the
// bit text without a budget, the response file removed after each reading,
// and a run that ends when the objective leaves no response file.
#ifndef KOLV_SWARM_H
#define KOLV_SWARM_H

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KOLV_Optimizer.h"

struct KOLV_PSOParams {
    std::string mCommand;              // objective command (-o)
    int mNumBits = 0;                  // bits per particle (-n)
    int mNumParticles = 100;           // (-m)
    int mNumBytes = 0;                 // bytes of a bit vector
    unsigned int mSeed = 61373;        // seed of srand (-r)
    float mIndividualWeight = 2.0f;    // pull toward the own best (-i)
    float mSocialWeight = 2.0f;        // pull toward the best neighbour (-s)
    float mInertia = 1.0f;             // weight of the previous velocity (-w)

    // Sets mNumBytes from mNumBits: ceil(bits / 8), computed in floats.
    void ComputeBytes();
};

// The logistic function 1 / (expf(-x) + 1), divided in doubles.
float sig(float x);

// A bit vector of KOLV_PSOParams::mNumBytes bytes: bit i is the bit
// 128 >> (i % 8) of byte i / 8.
int ExtractBit(const std::vector<unsigned char>& bits, int i);
void ModifyBit(std::vector<unsigned char>& bits, int i, int value);

class KOLV_Particle {
public:
    // A random particle: mNumBytes draws for the position bytes (low 8 bits
    // of each), then per bit a velocity in [0, 4) and a threshold in [0, 1).
    explicit KOLV_Particle(const KOLV_PSOParams* params);

    // The others of the swarm, in creation order; this particle among them
    // is skipped.
    void SetNeighbours(const std::vector<std::unique_ptr<KOLV_Particle>>* swarm);

    // One flight: new velocities and bits, from the positions the neighbours
    // hold now and the fitness of their last evaluation.
    void Fly();

    // The best neighbour: the first with the greatest fitness above 0, or
    // none.
    const KOLV_Particle* BestNeighbour() const;

    // The position (best position) as '1' and '0', then "  fitness = %f\n".
    void Print() const { Print(stdout); }
    void Print(FILE* file) const;
    void PrintBest() const { PrintBest(stdout); }
    void PrintBest(FILE* file) const;

    // The position as '1' and '0', bit 0 first.
    std::string BitText() const;

    // Takes the fitness of the current position; a strictly greater one
    // than the best so far makes the position the best.
    void Score(float fitness);

    int Bit(int i) const { return ExtractBit(mPosition, i); }
    void SetBit(int i, int value) { ModifyBit(mPosition, i, value); }
    int BestBit(int i) const { return ExtractBit(mBestPosition, i); }
    float Fitness() const { return mFitness; }
    float BestFitness() const { return mBestFitness; }
    float Velocity(int i) const { return mVelocities[static_cast<size_t>(i)]; }
    void SetVelocity(int i, float v) { mVelocities[static_cast<size_t>(i)] = v; }
    float Threshold(int i) const { return mThresholds[static_cast<size_t>(i)]; }
    void SetThreshold(int i, float t) { mThresholds[static_cast<size_t>(i)] = t; }
    const std::vector<unsigned char>& Position() const { return mPosition; }

private:
    const KOLV_PSOParams* mParams;
    std::vector<unsigned char> mPosition;
    float mFitness = 0.0f;
    std::vector<unsigned char> mBestPosition;
    float mBestFitness = 0.0f;
    std::vector<float> mVelocities;
    std::vector<float> mThresholds;
    // Every particle of the swarm; the neighbours are all but this one.  The
    // list is shared rather than copied per particle, which would cost the
    // square of the swarm's size in memory.
    const std::vector<std::unique_ptr<KOLV_Particle>>* mNeighbours = nullptr;
};

class KOLV_ParticleEvaluator {
public:
    explicit KOLV_ParticleEvaluator(const std::string& command) : mCommand(command) {}

    // The fitness of p's position, from the cache or a new objective run,
    // given to p (Score).  Throws KOLV_ObjectiveStop after the message when
    // the objective cannot be run or leaves no response file.
    float Evaluate(KOLV_Particle& p);

    // Distinct strings evaluated.
    int Size() const { return static_cast<int>(mCache.size()); }
    const KOLV_ObjectiveTally& Tally() const { return mTally; }

private:
    std::string mCommand;
    std::unordered_map<std::string, float> mCache;
    KOLV_ObjectiveTally mTally;
};

class KOLV_Swarm {
public:
    // Seeds the generator with mSeed, then makes, evaluates and keeps the
    // particles one by one, then makes every particle a neighbour of all
    // the others.
    explicit KOLV_Swarm(const KOLV_PSOParams* params);

    // Every particle flies, in creation order; then every particle is
    // evaluated, in creation order.
    void Tick();

    // Each particle with its fitness, then the average fitness, the best
    // fitness seen and the position that reached it.
    void Statistics() const;
    void Print() const;

    // Bytes that the particles of a swarm of these parameters take, counted
    // in doubles so that no size can wrap.
    static double TableBytes(const KOLV_PSOParams& params);

    int Size() const { return static_cast<int>(mParticles.size()); }
    KOLV_Particle& Particle(int i) { return *mParticles[static_cast<size_t>(i)]; }
    const KOLV_ParticleEvaluator& Evaluator() const { return *mEvaluator; }

private:
    const KOLV_PSOParams* mParams;
    std::vector<std::unique_ptr<KOLV_Particle>> mParticles;
    std::unique_ptr<KOLV_ParticleEvaluator> mEvaluator;
};

// The run: the first swarm and its statistics, `ticks` ticks each followed
// by the statistics, and the count of distinct strings explored.  Gives the
// program's exit status: 0, or 1 when the objective failed and the run
// stopped.  Throws std::bad_alloc before anything is drawn, run or printed
// when the swarm cannot be held in physical memory.
int KOLV_ParticleSwarm(const KOLV_PSOParams* params, int ticks);

#endif
