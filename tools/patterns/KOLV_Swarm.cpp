/*
 * Binary particle swarm search. Each particle holds a bit string, the best string it has had, and
 * one velocity and one fixed random threshold per bit. In each tick every particle first flies,
 * and then every particle is evaluated. A flight builds each velocity from inertia, the particle's
 * own best and the best other particle, and turns it into a bit through the logistic function.
 * KOLV_ParticleEvaluator runs the objective command once per distinct bit string and caches the
 * fitness; when a run leaves no response, it throws. KOLV_ParticleSwarm checks memory, builds the
 * swarm, prints statistics each tick and turns the objective tally into the exit status.
 */
#include "KOLV_Swarm.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include <unistd.h>

#include "KOLV_Pages.h"
#include "KOLV_ProgramStart.h"

namespace {

// 2^-31: a draw below 2^31 times this lies in [0, 1).
constexpr double kTwoToMinus31 = 4.656612873077392578125e-10;

// Each term of a new velocity is held to [-4, 4]; NaN passes unchanged.
float Clamp(float x) {
    if (x < -4.0f) return -4.0f;
    if (x > 4.0f) return 4.0f;
    return x;
}

// U1 and U2 of a flight: in [0, 2), computed in doubles.
float DrawPull() {
    return static_cast<float>(static_cast<double>(KOLV_OptRand()) * 2.0 * kTwoToMinus31);
}

// Writes the bits as '0' and '1', bit 0 first, then the fitness.
void PrintBits(FILE* file, const std::vector<unsigned char>& bits, int n, float fitness) {
    std::string text(static_cast<size_t>(n), '0');
    for (int i = 0; i < n; ++i)
        if (ExtractBit(bits, i)) text[static_cast<size_t>(i)] = '1';
    std::fwrite(text.data(), 1, text.size(), file);
    std::fprintf(file, "  fitness = %f\n", fitness);
}

}  // namespace

void KOLV_PSOParams::ComputeBytes() {
    // ceil(bits / 8): 13 bits give 1.625, so 2 bytes.
    mNumBytes = static_cast<int>(std::ceil(static_cast<float>(mNumBits) * 0.125f));
}

// Logistic 1 / (1 + e^-x): 0 maps to 0.5, and large positive values approach 1.
float sig(float x) { return static_cast<float>(1.0 / static_cast<double>(std::exp(-x) + 1.0f)); }

int ExtractBit(const std::vector<unsigned char>& bits, int i) {
    // Bit i lives in byte i / 8, most significant bit first: bit 10 is in byte 1, shifted down by
    // 7 - 2 = 5.
    return (bits[static_cast<size_t>(i >> 3)] >> (7 - (i & 7))) & 1;
}

void ModifyBit(std::vector<unsigned char>& bits, int i, int value) {
    // Same layout as ExtractBit: bit 10 gives the mask 0x80 >> 2 = 0x20 in byte 1.
    const unsigned char mask = static_cast<unsigned char>(0x80u >> (i & 7));
    unsigned char& byte = bits[static_cast<size_t>(i >> 3)];
    if (value)
        byte |= mask;
    else
        byte &= static_cast<unsigned char>(~mask);
}

// --- Particles -------------------------------------------------------------------

KOLV_Particle::KOLV_Particle(const KOLV_PSOParams* params)
    : mParams(params),
      mPosition(static_cast<size_t>(params->mNumBytes)),
      mBestPosition(static_cast<size_t>(params->mNumBytes), 0),
      mVelocities(static_cast<size_t>(params->mNumBits)),
      mThresholds(static_cast<size_t>(params->mNumBits)) {
    // Every byte is random, including any bits of the last byte past mNumBits.
    for (unsigned char& byte : mPosition) byte = static_cast<unsigned char>(KOLV_OptRand() & 0xFF);
    for (int i = 0; i < params->mNumBits; ++i) {
        // Velocities start in [0, 4) and thresholds in [0, 1). The thresholds are drawn only here,
        // so each bit keeps its own cut-off for the whole run.
        mVelocities[static_cast<size_t>(i)] =
            static_cast<float>(static_cast<double>(KOLV_OptRand()) * 4.0 * kTwoToMinus31);
        mThresholds[static_cast<size_t>(i)] =
            static_cast<float>(static_cast<double>(KOLV_OptRand()) * kTwoToMinus31);
    }
}

// The pointer is to the whole particle vector, so every other particle is a neighbour.
void KOLV_Particle::SetNeighbours(const std::vector<std::unique_ptr<KOLV_Particle>>* swarm) {
    mNeighbours = swarm;
}

const KOLV_Particle* KOLV_Particle::BestNeighbour() const {
    const KOLV_Particle* best = nullptr;
    // Starting from 0 means only a neighbour with a fitness above 0 can be chosen, and with none
    // the result is null. On a tie the earlier particle stays.
    float bestFitness = 0.0f;
    if (!mNeighbours) return best;
    for (const std::unique_ptr<KOLV_Particle>& other : *mNeighbours) {
        if (other.get() == this) continue;
        if (other->mFitness > bestFitness) {
            best = other.get();
            bestFitness = other->mFitness;
        }
    }
    return best;
}

void KOLV_Particle::Fly() {
    // A neighbour's fitness comes from its last evaluation, but its bits may already have changed
    // this tick if it flew earlier in the order.
    const KOLV_Particle* g = BestNeighbour();
    for (int i = 0; i < mParams->mNumBits; ++i) {
        const size_t k = static_cast<size_t>(i);
        const float current = static_cast<float>(Bit(i));
        const float a = Clamp(mParams->mInertia * mVelocities[k]);
        const float u1 = DrawPull();
        const float b = Clamp(u1 * mParams->mIndividualWeight *
                              (static_cast<float>(BestBit(i)) - current));
        // U2 is drawn also without a best neighbour, so the draws of a
        // flight do not depend on the neighbours' fitness.
        const float u2 = DrawPull();
        const float s = g ? Clamp(u2 * mParams->mSocialWeight *
                                  (static_cast<float>(g->Bit(i)) - current))
                          : 0.0f;
        // Each term lies in [-4, 4], so v lies in [-12, 12] unless it is NaN.
        const float v = (a + b) + s;
        mVelocities[k] = v;
        // Example: v = 0 gives sig 0.5, so the bit becomes 1 when its threshold is below 0.5.
        SetBit(i, sig(v) > mThresholds[k] ? 1 : 0);
    }
}

std::string KOLV_Particle::BitText() const {
    const int n = mParams->mNumBits;
    std::string text(static_cast<size_t>(n), '0');
    for (int i = 0; i < n; ++i)
        if (Bit(i)) text[static_cast<size_t>(i)] = '1';
    return text;
}

void KOLV_Particle::Print(FILE* file) const {
    PrintBits(file, mPosition, mParams->mNumBits, mFitness);
}

void KOLV_Particle::PrintBest(FILE* file) const {
    PrintBits(file, mBestPosition, mParams->mNumBits, mBestFitness);
}

void KOLV_Particle::Score(float fitness) {
    mFitness = fitness;
    // Only a strict gain moves the best position; an equal fitness keeps the older string.
    if (fitness > mBestFitness) {
        mBestFitness = fitness;
        mBestPosition = mPosition;
    }
}

// --- Evaluator -------------------------------------------------------------------

float KOLV_ParticleEvaluator::Evaluate(KOLV_Particle& p) {
    // The key has one character per bit up to mNumBits, so bits of the last byte past mNumBits
    // play no part in the cache.
    std::string bits = p.BitText();
    float fitness;
    auto found = mCache.find(bits);
    if (found != mCache.end()) {
        fitness = found->second;
    } else {
        // The command gets the bit string as its last argument, and its standard output goes to
        // the response file.
        const std::string line = mCommand + " " + bits + " > " + KOLV_ResponseFile;
        // The count is taken before the run so that a new run without a response shows up as a
        // change.
        const int missing = mTally.withoutResponse;
        // The whole line names the failed run in the runner's messages.
        fitness = KOLV_RunObjective(line, line, mTally);
        // Without an answer the swarm would fly on a made-up fitness.
        if (mTally.withoutResponse != missing) throw KOLV_ObjectiveStop("no response");
        ::unlink(KOLV_ResponseFile);
        // Only the fitness of a run that answered is cached; a repeated string then costs no run.
        mCache.emplace(std::move(bits), fitness);
    }
    p.Score(fitness);
    return fitness;
}

// --- Swarm -----------------------------------------------------------------------

KOLV_Swarm::KOLV_Swarm(const KOLV_PSOParams* params)
    : mParams(params), mEvaluator(new KOLV_ParticleEvaluator(params->mCommand)) {
    // rand() is seeded before any particle draws its bits.
    std::srand(params->mSeed);
    mParticles.reserve(static_cast<size_t>(params->mNumParticles));
    for (int i = 0; i < params->mNumParticles; ++i) {
        mParticles.emplace_back(new KOLV_Particle(params));
        // Each particle is scored as it is made, so its best fitness is set before its first
        // flight.
        mEvaluator->Evaluate(*mParticles.back());
    }
    // Neighbours are set only once every particle exists, when the vector has reached its final
    // size.
    for (std::unique_ptr<KOLV_Particle>& p : mParticles) p->SetNeighbours(&mParticles);
}

void KOLV_Swarm::Tick() {
    // Every particle flies before any is evaluated, so within a tick each flight sees the fitness
    // from the previous evaluation.
    for (std::unique_ptr<KOLV_Particle>& p : mParticles) p->Fly();
    for (std::unique_ptr<KOLV_Particle>& p : mParticles) mEvaluator->Evaluate(*p);
}

void KOLV_Swarm::Statistics() const {
    float sum = 0.0f;
    // best starts at the first particle and moves only to a strictly higher best fitness.
    const KOLV_Particle* best = mParticles.empty() ? nullptr : mParticles.front().get();
    for (const std::unique_ptr<KOLV_Particle>& p : mParticles) {
        p->Print();
        sum += p->Fitness();
        if (p->BestFitness() > best->BestFitness()) best = p.get();
    }
    std::printf("-------------------------\n");
    // The average is over the current fitness values, not the best ones.
    std::printf("Average Fitness: %f\n", sum / static_cast<float>(mParticles.size()));
    std::printf("Best fitness seen: %f \n", best ? best->BestFitness() : 0.0f);
    if (best) best->PrintBest();
    std::printf("\n");
}

void KOLV_Swarm::Print() const {
    for (const std::unique_ptr<KOLV_Particle>& p : mParticles) p->Print();
}

double KOLV_Swarm::TableBytes(const KOLV_PSOParams& params) {
    // Negative counts are taken as zero.
    const double n = params.mNumParticles > 0 ? params.mNumParticles : 0;
    const double bits = params.mNumBits > 0 ? params.mNumBits : 0;
    const double bytes = params.mNumBytes > 0 ? params.mNumBytes : 0;
    // Each particle: its pointer and record, its two bit vectors and its
    // velocities and thresholds on the heap, with the allocator's overhead.
    const double particle = sizeof(std::unique_ptr<KOLV_Particle>) + sizeof(KOLV_Particle) +
                            2.0 * (bytes + 32.0) + 2.0 * (4.0 * bits + 32.0);
    // The particle count times the bytes per particle, computed in doubles.
    return n * particle;
}

int KOLV_ParticleSwarm(const KOLV_PSOParams* params, int ticks) {
    // A swarm the machine cannot hold is refused before its first objective
    // run, not found out part way through making it.
    if (!KOLV_FitsInMemory(KOLV_Swarm::TableBytes(*params))) throw std::bad_alloc();
    KOLV_ObjectiveTally tally;
    try {
        KOLV_Swarm swarm(params);
        std::printf("\nInitial Population:\n");
        swarm.Statistics();
        // Ticks are counted from 1; the initial population is printed before them.
        for (int t = 1; t <= ticks; ++t) {
            std::printf("\nTick: %d\n", t);
            swarm.Tick();
            swarm.Statistics();
        }
        // The evaluator's size counts the distinct strings that were evaluated.
        std::printf("%d particles explored %d unique solutions over %d ticks\n",
                    params->mNumParticles, swarm.Evaluator().Size(), ticks);
        // The tally is copied out before the swarm is destroyed, because it decides the exit
        // status.
        tally = swarm.Evaluator().Tally();
    } catch (const KOLV_ObjectiveStop&) {
        KOLV_FlushStandardOutput();
        // Standard output is flushed before the run ends with status 1.
        return 1;
    }
    return KOLV_FinishObjective(tally);
}
