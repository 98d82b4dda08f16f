/*
 * Supplies what the searches share: random draws, shell runs of the objective, packed bit strings
 * and a cache of their fitness. Draws come from a replaceable source or std::rand, and
 * KOLV_OptUniform scales them to floats. A KOLV_Chromosome keeps its bits in 16-bit words and
 * builds a shell line whose output goes to response.txt; KOLV_RunObjective runs it, reads the
 * first number as the fitness and updates a tally that KOLV_FinishObjective turns into warnings
 * and a status. KOLV_Evaluation stores each distinct string once, indexed by hash, and runs the
 * objective only for new strings while its budget lasts.
 */
#include "KOLV_Optimizer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "KOLV_ProgramStart.h"

// --- Random draws -----------------------------------------------------------------

namespace {

std::function<int()>& RandSource() {
    static std::function<int()> source;
    return source;
}

}  // namespace

int KOLV_OptRand() {
    std::function<int()>& source = RandSource();
    return source ? source() : std::rand();
}

void KOLV_SetOptRandSource(std::function<int()> source) { RandSource() = std::move(source); }

// Multiplies by 2^-31, so draws up to 2^31 - 1 land in [0, 1]; the float of 2^31 - 1 rounds up to
// 2^31, so the top draw gives exactly 1.0.
float KOLV_OptUniform() {
    return static_cast<float>(KOLV_OptRand()) * 4.656612873077392578125e-10f;  // 2^-31
}

// --- Objective runs ---------------------------------------------------------------

const char* const KOLV_ResponseFile = "response.txt";

namespace {

const char kRedirection[] = " > response.txt";

// A status the run cannot go on after: the shell could not be started, could
// not find or run the command, or the command was interrupted (Ctrl-C or
// Ctrl-\ reach the objective, not this program, while the shell runs).  A
// shell reports a child ended by signal n as exit status 128 + n.
bool StopsTheRun(int code) {
    // Example: an objective killed by Ctrl-C (SIGINT, 2) reports 130 and stops the run; status 1,
    // or any code not listed, only warns.
    return code == -1 || code == 126 || code == 127 || code == 128 + SIGINT ||
           code == 128 + SIGQUIT;
}

}  // namespace

// Counts what CommandLine builds: command, one space, one character per bit (none for a negative
// count) and the 15-character redirection; command "./f" with 8 bits gives 3 + 1 + 8 + 15 = 27.
long long KOLV_ObjectiveLineLength(const KOLV_OptParams& params) {
    return static_cast<long long>(params.mCommand.size()) + 1 +
           static_cast<long long>(params.mNumBits > 0 ? params.mNumBits : 0) +
           static_cast<long long>(sizeof kRedirection - 1);
}

bool KOLV_CheckObjectiveLine(const KOLV_OptParams& params) {
    const long long length = KOLV_ObjectiveLineLength(params);
    if (length <= KOLV_MaxObjectiveLine) return true;
    std::fprintf(stderr, "Error: Objective command line of %d bytes is too long for the shell\n",
                 static_cast<int>(std::min<long long>(length, INT_MAX)));
    return false;
}

float KOLV_RunObjective(const std::string& line, const std::string& command,
                        KOLV_ObjectiveTally& tally) {
    // A redirection the shell cannot make leaves the old file in place; it
    // must not pass for this string's answer.
    if (::unlink(KOLV_ResponseFile) != 0 && errno != ENOENT) {
        // errno is saved because fprintf may change it.
        const int error = errno;
        std::fprintf(stderr, "Error: Could not remove %s: %s\n", KOLV_ResponseFile,
                     std::strerror(error));
        throw KOLV_ObjectiveStop("response file");
    }
    // Flushed so that everything printed so far comes out before anything the shell or the
    // objective writes.
    KOLV_FlushStandardOutput();
    std::fflush(stderr);
    ++tally.runs;
    const int status = std::system(line.c_str());
    int code;
    // Decoded as a shell would report it: the exit status, or 128 plus the signal for a command
    // ended by a signal; a failed system call or any other status becomes -1.
    if (status == -1)
        code = -1;
    else if (WIFEXITED(status))
        code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        code = 128 + WTERMSIG(status);
    else
        code = -1;
    if (StopsTheRun(code)) {
        std::fprintf(stderr, "Error: Objective command failed with status %d: %s\n", code,
                     line.c_str());
        throw KOLV_ObjectiveStop("objective");
    }
    if (code != 0) {
        if (tally.nonZeroStatus == 0)
            std::fprintf(stderr, "Warning: Objective command ended with status %d: %s\n", code,
                         line.c_str());
        ++tally.nonZeroStatus;
    }

    float fitness = 0.0f;
    FILE* response = std::fopen(KOLV_ResponseFile, "r");
    if (!response) {
        std::fprintf(stderr, "Error: Could not execute command: %s\n", command.c_str());
        ++tally.withoutResponse;
        return 0.0f;
    }
    if (std::fscanf(response, "%f\n", &fitness) != 1) fitness = 0.0f;
    std::fclose(response);
    return fitness;
}

// Status 1 only when at least one run happened and none left a response file: 5 runs with 5
// missing give 1, 5 with 4 missing give 0, and no runs give 0.
int KOLV_FinishObjective(const KOLV_ObjectiveTally& tally) {
    KOLV_FlushStandardOutput();
    if (tally.nonZeroStatus > 0)
        std::fprintf(stderr, "Warning: %d objective runs ended with a non-zero status\n",
                     tally.nonZeroStatus);
    if (tally.withoutResponse > 0)
        std::fprintf(stderr,
                     "Warning: %d objective runs gave no response file; their fitness was 0\n",
                     tally.withoutResponse);
    return tally.runs > 0 && tally.withoutResponse == tally.runs ? 1 : 0;
}

// --- Bit strings -------------------------------------------------------------------

KOLV_Chromosome::KOLV_Chromosome(KOLV_OptParams* params)
    : mParams(params), mBits(static_cast<size_t>(params->mNumWords)) {
    // 2 x rand() overflows int; in unsigned arithmetic the low 16 bits are
    // the draw's low 15 bits shifted up.
    for (std::uint16_t& word : mBits)
        word = static_cast<std::uint16_t>(2u * static_cast<unsigned>(KOLV_OptRand()));
}

// Mask of the bits of word w that belong to the string: full words give 0xFFFF, later words give
// 0, and the partial word keeps its top n & 15 bits; with n = 20, word 1 gets 0xFFFF0000 >> 4 cut
// to 16 bits, 0xF000.
std::uint16_t KOLV_Chromosome::WordMask(int w) const {
    const int n = mParams->mNumBits;
    const int full = n >> 4;
    if (w < full) return 0xFFFF;
    if (w > full) return 0;
    return static_cast<std::uint16_t>(0xFFFF0000u >> (n & 15));
}

void KOLV_Chromosome::NextBit() {
    ++mCurrentBit;
    if (mCurrentBit >= mParams->mNumBits) mCurrentBit = 0;
}

void KOLV_Chromosome::SelectRandomBit() {
    const float u = KOLV_OptUniform();
    mCurrentBit = static_cast<int>(u * static_cast<float>(mParams->mNumBits));
    // u can be exactly 1.0, which would give n itself, so the index is pulled back to the last
    // bit.
    if (mCurrentBit >= mParams->mNumBits) mCurrentBit = mParams->mNumBits - 1;
}

std::string KOLV_Chromosome::BitText() const {
    const int n = mParams->mNumBits;
    std::string text(static_cast<size_t>(n), '0');
    for (int i = 0; i < n; ++i)
        if (GetBit(i)) text[static_cast<size_t>(i)] = '1';
    return text;
}

void KOLV_Chromosome::Print(FILE* file) const {
    const std::string text = BitText();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fprintf(file, "  fitness = %f\n", mFitness);
}

std::string KOLV_Chromosome::CommandLine() const {
    std::string line;
    line.reserve(static_cast<size_t>(KOLV_ObjectiveLineLength(*mParams)));
    line += mParams->mCommand;
    line += ' ';
    line += BitText();
    line += kRedirection;
    return line;
}

float KOLV_Chromosome::Evaluate() {
    // Cleared first, so a run that throws leaves 0 rather than an earlier string's fitness.
    mFitness = 0.0f;
    mFitness = KOLV_RunObjective(CommandLine(), mParams->mCommand, mParams->mTally);
    return mFitness;
}

// Compares the full words byte for byte, then only the masked bits of the next word, so spare bits
// never make equal strings differ.
bool KOLV_Chromosome::Identical(const KOLV_Chromosome& other) const {
    const int n = mParams->mNumBits;
    const int full = n >> 4;
    if (full > 0 && std::memcmp(mBits.data(), other.mBits.data(),
                                static_cast<size_t>(full) * sizeof(std::uint16_t)) != 0)
        return false;
    const std::uint16_t mask = WordMask(full);
    return ((mBits[full] ^ other.mBits[full]) & mask) == 0;
}

void KOLV_Chromosome::Copy(const KOLV_Chromosome& other) {
    const int full = mParams->mNumBits >> 4;
    std::copy(other.mBits.begin(), other.mBits.begin() + full, mBits.begin());
    const std::uint16_t mask = WordMask(full);
    mBits[full] = static_cast<std::uint16_t>((mBits[full] & ~mask) | (other.mBits[full] & mask));
    mFitness = other.mFitness;
}

// Masking the spare bits gives strings that Identical calls equal the same hash, which Find relies
// on.
std::uint64_t KOLV_Chromosome::Hash() const {
    // FNV-1a over the words, the spare bits of the last word masked off.
    const int full = mParams->mNumBits >> 4;
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::uint16_t word) {
        h ^= word;
        h *= 1099511628211ull;
    };
    for (int w = 0; w < full; ++w) mix(mBits[w]);
    mix(static_cast<std::uint16_t>(mBits[full] & WordMask(full)));
    return h ^ (h >> 29);
}

// The cut falls in 0 to n - 1, and bits before it come from p1, the rest from p2: with 8 bits and
// cut 3, bits 0 to 2 are p1's and 3 to 7 p2's; cut 0 copies p2.
void KOLV_Chromosome::OnePointCrossover(const KOLV_Chromosome& p1, const KOLV_Chromosome& p2) {
    const int n = mParams->mNumBits;
    const float u = KOLV_OptUniform();
    // The cut is drawn only when the parents really mix; past the end the
    // child is the first parent.
    const int cut = mParams->mCrossoverRate > u ? KOLV_OptRand() % n : n + 1;
    for (int i = 0; i < n; ++i) SetBit(i, i < cut ? p1.GetBit(i) : p2.GetBit(i));
}

void KOLV_Chromosome::UniformCrossover(const KOLV_Chromosome& p1, const KOLV_Chromosome& p2) {
    const int n = mParams->mNumBits;
    const float u = KOLV_OptUniform();
    // Without crossover p is 1.0, and since every draw is at most 1.0, each bit then comes from
    // p1.
    const float p = mParams->mCrossoverRate > u ? 0.5f : 1.0f;
    for (int i = 0; i < n; ++i) {
        const float v = KOLV_OptUniform();
        SetBit(i, v <= p ? p1.GetBit(i) : p2.GetBit(i));
    }
}

void KOLV_Chromosome::BitMutation(const KOLV_Chromosome& p) {
    const int n = mParams->mNumBits;
    for (int i = 0; i < n; ++i) {
        const float v = KOLV_OptUniform();
        // A mutated bit is set, not flipped: mutation never clears a bit.
        SetBit(i, mParams->mMutationRate >= v ? 1 : p.GetBit(i));
    }
}

void KOLV_Chromosome::Mate(const KOLV_Chromosome& p1, const KOLV_Chromosome& p2) {
    float u = KOLV_OptUniform();
    u -= mParams->mOnePointProb;
    if (u < 0.0f) {
        OnePointCrossover(p1, p2);
        return;
    }
    u -= mParams->mUniformProb;
    if (u < 0.0f) {
        UniformCrossover(p1, p2);
        return;
    }
    u -= mParams->mBitMutationProb;
    if (u < 0.0f) {
        BitMutation(p1);
        return;
    }
    std::fprintf(stderr, "Error: No reproduction operator selected.\n");
}

// --- Evaluation cache ---------------------------------------------------------------

KOLV_Evaluation::KOLV_Evaluation(KOLV_OptParams* params) : mParams(params) {
    // A negative budget counts as 0; a budget above 2^bits is cut to 2^bits and written back to
    // the params: 4 bits and 20 give log2 20 = 4.32 > 4, so 16, while exactly 16 stays.
    int budget = params->mMaxEvaluations;
    if (budget < 0) budget = 0;
    if (budget > 0 && std::log(static_cast<double>(budget)) / std::log(2.0) >
                          static_cast<double>(params->mNumBits)) {
        budget = static_cast<int>(std::ldexp(1.0, params->mNumBits));
        params->mMaxEvaluations = budget;
    }
    mBudget = budget;
    // The slots' random strings: their draws belong to the run's sequence.
    const long long draws = static_cast<long long>(budget) * params->mNumWords;
    for (long long d = 0; d < draws; ++d) KOLV_OptRand();
}

int KOLV_Evaluation::Find(const KOLV_Chromosome& c, std::uint64_t hash) const {
    auto range = mIndex.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (mChromosomes[static_cast<size_t>(it->second)]->Identical(c)) return it->second;
    return -1;
}

// A stored string's fitness is reused with no run; a new one within budget is stored first, the
// stored copy is evaluated, and its fitness is copied to c; once the budget is spent, a new string
// returns 0 and c is left untouched.
float KOLV_Evaluation::Evaluate(KOLV_Chromosome& c) {
    const std::uint64_t hash = c.Hash();
    const int found = Find(c, hash);
    if (found >= 0) {
        const float fitness = mChromosomes[static_cast<size_t>(found)]->Fitness();
        c.SetFitness(fitness);
        return fitness;
    }
    if (!HasBudget()) return 0.0f;
    const float fitness = Insert(c, hash).Evaluate();
    c.SetFitness(fitness);
    return fitness;
}

KOLV_Chromosome& KOLV_Evaluation::Insert(const KOLV_Chromosome& c, std::uint64_t hash) {
    // Held through unique_ptr, so the reference returned stays valid when the vector grows.
    mChromosomes.push_back(std::make_unique<KOLV_Chromosome>(c));
    mIndex.emplace(hash, static_cast<int>(mChromosomes.size()) - 1);
    return *mChromosomes.back();
}

// Reads a stored fitness without running the objective or using budget; on false, *fitness is left
// untouched.
bool KOLV_Evaluation::Lookup(const KOLV_Chromosome& c, float* fitness) const {
    const int found = Find(c, c.Hash());
    if (found < 0) return false;
    *fitness = mChromosomes[static_cast<size_t>(found)]->Fitness();
    return true;
}

// Stores c with its own fitness and no run; false when the budget is spent or the string is
// already stored.
bool KOLV_Evaluation::Remember(const KOLV_Chromosome& c) {
    const std::uint64_t hash = c.Hash();
    if (!HasBudget() || Find(c, hash) >= 0) return false;
    Insert(c, hash);
    return true;
}
