#ifndef KOLV_FAST_H
#define KOLV_FAST_H

// The one place that decides which fast forms a run may use.
//
// Every fast form of this toolkit (an instruction-set variant, a shortcut
// that rests on a proof, a cache) gives the same bytes as the plain form that
// states the algorithm beside it.  Which one runs is decided here, once per
// process: the widest tier the processor runs, narrowed by the environment
// setting KOLV_FAST ("plain", "sse2", "avx2" or "avx512").  A tier the
// processor lacks falls back to the next narrower one it has.  The setting is
// meant for tests and diagnosis: it changes speed, never results.
//
//   plain   the plain forms only: no instruction-set variant beyond the
//           compiler's baseline, no proof-based shortcut, no cache
//   sse2    SSE2 variants and the shortcuts
//   avx2    also AVX and AVX2 variants
//   avx512  also AVX-512 variants (F, BW, VL and DQ)

enum class KOLV_FastTier { Plain = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The tier this process runs at.
KOLV_FastTier KOLV_FastLevel();

// True when the forms of tier t may run (the process's tier is t or wider).
inline bool KOLV_FastAllows(KOLV_FastTier t) { return KOLV_FastLevel() >= t; }

// True when the proof-based shortcuts and caches may run: every tier but
// plain.  The instruction-set variants ask KOLV_FastAllows for their tier.
inline bool KOLV_FastShortcuts() { return KOLV_FastLevel() != KOLV_FastTier::Plain; }

// The widest tier the processor itself runs, whatever KOLV_FAST says.
KOLV_FastTier KOLV_FastMachineLevel();

// For tests: sets the process's tier (narrowed to what the processor runs)
// and returns the tier in force before, so a test can restore it.
KOLV_FastTier KOLV_SetFastLevel(KOLV_FastTier t);

// The tier's name as KOLV_FAST spells it.
const char* KOLV_FastName(KOLV_FastTier t);

// Leaving 256- and 512-bit code.
//
// An instruction on a ymm or zmm register leaves the upper halves of the
// vector registers dirty until a vzeroupper clears them.  Processors that
// track them then charge every later legacy SSE instruction of the process
// (the baseline build's loops, the maths library's sin, cos and acos) until
// they are cleared: several times the cost of the work itself.  The
// compiler clears them on most ways out of a wide function, but not on all
// (a call to a function of its own unit, a tail hand-off to the plain form
// of a line's last pixels, some returns).  So every wide form says it
// itself: KOLV_LEAVE_WIDE() before each return, each call into code built
// for the baseline and each hand-off to it.  Helpers that pass vectors
// between wide functions are inlined into them, so no vector leaves a wide
// function.  core_vector_exits_test reads the disassembly of every built
// program and fails on any way out of wide code that is left dirty, on any
// processor.
#if defined(__GNUC__) && defined(__x86_64__)
#define KOLV_LEAVE_WIDE() __builtin_ia32_vzeroupper()
#else
#define KOLV_LEAVE_WIDE() ((void)0)
#endif

// Self-checking shortcuts.  In the sanitizer and fuzz builds (KOLV_FAST_CHECK
// defined by the build) every shortcut that rests on a proof also computes
// the exact answer and calls KOLV_FastCheckFailed when the two disagree,
// which names the shortcut on standard error and aborts.
#ifdef KOLV_FAST_CHECK
constexpr bool KOLV_FastChecking = true;
#else
constexpr bool KOLV_FastChecking = false;
#endif

[[noreturn]] void KOLV_FastCheckFailed(const char* shortcut);

#endif
