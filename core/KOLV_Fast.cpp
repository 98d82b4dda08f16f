/*
 * Decides once per process which fast tier runs: the widest tier the processor supports, narrowed
 * by the tier KOLV_FAST names. Both values sit in function-local statics, so each is computed on
 * its first use. KOLV_SetFastLevel can later change the level, but never beyond the machine's
 * tier.
 */
#include "KOLV_Fast.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

KOLV_FastTier DetectMachine()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The AVX-512 tier needs all four subsets and AVX2 at once; a processor with only some of them
    // gets AVX2.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx2"))
        return KOLV_FastTier::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx")) return KOLV_FastTier::Avx2;
    if (__builtin_cpu_supports("sse2")) return KOLV_FastTier::Sse2;
#endif
    // Builds for other processors always land here.
    return KOLV_FastTier::Plain;
}

// The tier KOLV_FAST asks for; the widest when it is unset.  A value that
// names no tier is reported once and ignored, so a misspelt diagnosis run
// does not silently measure the wrong thing.
KOLV_FastTier Requested()
{
    const char* text = std::getenv("KOLV_FAST");
    if (!text || !*text) return KOLV_FastTier::Avx512;
    static const KOLV_FastTier tiers[] = {KOLV_FastTier::Plain, KOLV_FastTier::Sse2,
                                          KOLV_FastTier::Avx2, KOLV_FastTier::Avx512};
    for (KOLV_FastTier t : tiers)
        if (std::strcmp(text, KOLV_FastName(t)) == 0) return t;
    std::fprintf(stderr, "Warning: KOLV_FAST=%s names no tier (plain, sse2, avx2, avx512); ignored\n",
                 text);
    return KOLV_FastTier::Avx512;
}

// Relies on the enumerators' values rising with width (Plain 0 up to Avx512 3).
KOLV_FastTier Narrowest(KOLV_FastTier a, KOLV_FastTier b) { return a < b ? a : b; }

KOLV_FastTier& Level()
{
    // For example, KOLV_FAST=avx512 on a processor with only AVX2 gives Avx2.
    static KOLV_FastTier level = Narrowest(Requested(), KOLV_FastMachineLevel());
    return level;
}

}  // namespace

KOLV_FastTier KOLV_FastMachineLevel()
{
    static const KOLV_FastTier machine = DetectMachine();
    return machine;
}

KOLV_FastTier KOLV_FastLevel() { return Level(); }

KOLV_FastTier KOLV_SetFastLevel(KOLV_FastTier t)
{
    KOLV_FastTier before = Level();
    // Narrowed, so a test cannot turn on instructions the processor lacks.
    Level() = Narrowest(t, KOLV_FastMachineLevel());
    return before;
}

const char* KOLV_FastName(KOLV_FastTier t)
{
    switch (t) {
    case KOLV_FastTier::Plain: return "plain";
    case KOLV_FastTier::Sse2: return "sse2";
    case KOLV_FastTier::Avx2: return "avx2";
    case KOLV_FastTier::Avx512: return "avx512";
    }
    // Reached only for a value outside the four enumerators.
    return "plain";
}

void KOLV_FastCheckFailed(const char* shortcut)
{
    std::fprintf(stderr, "KOLV_FAST self-check failed: %s disagrees with the exact form\n", shortcut);
    std::fflush(stderr);
    std::abort();
}
