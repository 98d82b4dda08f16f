// What the bit-string optimisers share: the run's parameter record, the bit
// string with its reproduction operators, the objective runner and the
// evaluation cache that enforces the budget of distinct evaluations.
//
// The objective is the user's own command, run through the shell once per
// distinct string with the string as its last argument; the first number it
// writes on its standard output ("response.txt") is the fitness, larger being
// better.
#ifndef KOLV_OPTIMIZER_H
#define KOLV_OPTIMIZER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// --- Random draws -----------------------------------------------------------------

// Every draw of the optimisers goes through KOLV_OptRand, which calls rand()
// unless a test has put a scripted source in its place.
int KOLV_OptRand();

// Replaces the source of KOLV_OptRand; an empty function restores rand().
void KOLV_SetOptRandSource(std::function<int()> source);

// u = rand() x 2^-31 in 32-bit floats: in [0, 1], 1 only when the draw rounds
// up to 2^31.
float KOLV_OptUniform();

// --- Objective runs ---------------------------------------------------------------

// What the runs of one program have met, for the summary at its end.
struct KOLV_ObjectiveTally {
    int runs = 0;               // objective commands started
    int withoutResponse = 0;    // runs after which no response file could be opened
    int nonZeroStatus = 0;      // runs that ended with a status other than 0
};

// Thrown when the run must stop: the objective cannot be run, was interrupted,
// or the response file cannot be cleared.  The message has been printed.
class KOLV_ObjectiveStop : public std::runtime_error {
public:
    explicit KOLV_ObjectiveStop(const std::string& what) : std::runtime_error(what) {}
};

// Name of the file the objective's standard output is redirected to, in the
// working directory.
extern const char* const KOLV_ResponseFile;

// Longest command line the shell accepts as one argument, in bytes without
// the terminating NUL.
constexpr long long KOLV_MaxObjectiveLine = 128 * 1024;

// --- Parameters --------------------------------------------------------------------

struct KOLV_OptParams {
    std::string mCommand;           // objective command (-o)
    float mOnePointProb = 0.75f;    // share of one-point crossover in Mate
    float mUniformProb = 0.0f;      // share of uniform crossover in Mate
    float mBitMutationProb = 0.25f; // share of bit mutation in Mate
    float mCrossoverRate = 1.0f;    // chance that a crossover really mixes the parents
    float mMutationRate = 0.05f;    // per-bit rate of bit mutation (-b)
    int mNumBits = 0;               // bits per string (-n)
    int mPopulationSize = 100;      // (-p)
    int mSelectionMethod = 2;
    int mReproductionMethod = 4;
    int mNumWords = 0;              // 16-bit words per string: mNumBits / 16 + 1
    int mMaxEvaluations = 10000;    // budget of distinct evaluations (-e)

    KOLV_ObjectiveTally mTally;     // what the objective runs of this run met

    // Sets mNumWords from mNumBits.
    void ComputeWords() { mNumWords = mNumBits / 16 + 1; }
};

// Bytes of the command line that one evaluation runs (without NUL).
long long KOLV_ObjectiveLineLength(const KOLV_OptParams& params);

// Refuses a command line the shell could not take: prints
// "Error: Objective command line of %d bytes is too long for the shell" and
// returns false.
bool KOLV_CheckObjectiveLine(const KOLV_OptParams& params);

// Runs one full command line ("<command> <bits> > response.txt") through the
// shell in the working directory and gives the first number of the response
// file (0 when it holds none).  The previous response file is removed first,
// so a failed run can never hand on the last string's fitness.  A missing
// response file prints "Error: Could not execute command: <command>" and
// gives 0; a command the shell cannot start or find, or one ended by SIGINT
// or SIGQUIT, throws KOLV_ObjectiveStop; any other non-zero status is counted
// and warned about once per tally.
float KOLV_RunObjective(const std::string& line, const std::string& command,
                        KOLV_ObjectiveTally& tally);

// The end of a run: prints the summary warnings of the tally and gives the
// program's exit status (1 only when runs were made and none of them left a
// response file, else 0).
int KOLV_FinishObjective(const KOLV_ObjectiveTally& tally);

// --- Bit strings -------------------------------------------------------------------

// A string of mNumBits bits in 16-bit words; bit i is the bit 0x8000 >> (i % 16)
// of word i / 16.  Bits past mNumBits in the last word are never read,
// compared or copied.
class KOLV_Chromosome {
public:
    // A random string: one draw per word, the word being the low 16 bits of
    // 2 x rand(), so the last bit of every word starts at 0.
    explicit KOLV_Chromosome(KOLV_OptParams* params);
    // An exact copy, made without draws.
    KOLV_Chromosome(const KOLV_Chromosome& other) = default;
    KOLV_Chromosome(KOLV_Chromosome&&) = default;
    KOLV_Chromosome& operator=(const KOLV_Chromosome&) = default;
    KOLV_Chromosome& operator=(KOLV_Chromosome&&) = default;

    int GetBit(int i) const { return (mBits[i >> 4] >> (15 - (i & 15))) & 1; }
    void SetBit(int i, int value) {
        const std::uint16_t mask = static_cast<std::uint16_t>(0x8000u >> (i & 15));
        if (value)
            mBits[i >> 4] |= mask;
        else
            mBits[i >> 4] &= static_cast<std::uint16_t>(~mask);
    }
    void NextBit();
    void SelectRandomBit();
    void Mutate() { SetBit(mCurrentBit, !GetBit(mCurrentBit)); }

    // The bits as '1' and '0', bit 0 first.
    std::string BitText() const;
    // The bits, then "  fitness = %f\n".
    void Print() const { Print(stdout); }
    void Print(FILE* file) const;

    // The command line of this string: command, blank, bits, redirection.
    std::string CommandLine() const;
    // Runs the objective on this string; the fitness is also kept here.
    float Evaluate();

    bool Identical(const KOLV_Chromosome& other) const;
    // Copies the other string's bits and fitness (not its current bit).
    void Copy(const KOLV_Chromosome& other);
    // A hash of the first mNumBits bits.
    std::uint64_t Hash() const;

    void OnePointCrossover(const KOLV_Chromosome& p1, const KOLV_Chromosome& p2);
    void UniformCrossover(const KOLV_Chromosome& p1, const KOLV_Chromosome& p2);
    void BitMutation(const KOLV_Chromosome& p);
    void Mate(const KOLV_Chromosome& p1, const KOLV_Chromosome& p2);

    float Fitness() const { return mFitness; }
    void SetFitness(float fitness) { mFitness = fitness; }
    int CurrentBit() const { return mCurrentBit; }
    int NumBits() const { return mParams->mNumBits; }
    const std::vector<std::uint16_t>& Words() const { return mBits; }

private:
    // Mask of the bits of word `w` that belong to the string.
    std::uint16_t WordMask(int w) const;

    KOLV_OptParams* mParams;
    std::vector<std::uint16_t> mBits;
    float mFitness = 0.0f;
    int mCurrentBit = 0;
};

// --- Evaluation cache ---------------------------------------------------------------

// Remembers every string evaluated and enforces the budget of distinct
// evaluations, min(mMaxEvaluations, 2^mNumBits).  Construction makes the
// budget x words draws of one random string per unit of the budget, as the
// random sequence of a run expects; the strings themselves are never read
// before they are overwritten, so only filled slots are kept.
class KOLV_Evaluation {
public:
    explicit KOLV_Evaluation(KOLV_OptParams* params);

    // The cached fitness of c, or a new objective run while budget remains,
    // or 0 (c keeps its fitness) once the budget is spent.
    float Evaluate(KOLV_Chromosome& c);

    // Records c with its present fitness as an evaluated string, without
    // running the objective (for tests and measurements).  False when c is
    // cached already or the budget is spent.
    bool Remember(const KOLV_Chromosome& c);

    // Whether c has been evaluated, with its fitness in `fitness` when it
    // has; runs nothing and spends no budget.
    bool Lookup(const KOLV_Chromosome& c, float* fitness) const;

    int NumEvaluations() const { return static_cast<int>(mChromosomes.size()); }
    int Budget() const { return mBudget; }
    bool HasBudget() const { return NumEvaluations() < mBudget; }
    const KOLV_Chromosome& Slot(int i) const { return *mChromosomes[i]; }

private:
    // The filled slot holding c's bits, or -1.
    int Find(const KOLV_Chromosome& c, std::uint64_t hash) const;
    // Fills the next slot with a copy of c.
    KOLV_Chromosome& Insert(const KOLV_Chromosome& c, std::uint64_t hash);

    KOLV_OptParams* mParams;
    std::vector<std::unique_ptr<KOLV_Chromosome>> mChromosomes;
    std::unordered_multimap<std::uint64_t, int> mIndex;
    int mBudget = 0;
};

#endif
