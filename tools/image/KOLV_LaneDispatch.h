// Row loops of the image filters built twice, for AVX2 and for the x86-64
// baseline, with the build chosen through the fast switch on every call, so
// that KOLV_FAST=plain or sse2 runs the baseline on any machine.
//
// The loop itself is written once as an always-inlined function template
// <name>Lanes<bool kWide>; KOLV_LANE_FORMS(name, (parameters), (arguments))
// then defines `void name(parameters)`.  kWide is true in the AVX2 build.
// That build clears the upper register halves on its way out, and a loop
// that calls a function built for the baseline (a pixel redone on its own)
// clears them first with KOLV_LeaveLanes<kWide>(), so no baseline code runs
// with them dirty.  The lane arithmetic is the same IEEE single
// precision in both builds (no contraction into fused multiply-add, no
// reassociation), so they give the same bits.
#ifndef KOLV_LANE_DISPATCH_H
#define KOLV_LANE_DISPATCH_H

#include "KOLV_Fast.h"

#define KOLV_LANES_INLINE inline __attribute__((always_inline))

#if defined(__GNUC__) && defined(__x86_64__)
#define KOLV_LANE_FORMS(name, params, args)                          \
    __attribute__((target("avx2"))) void name##Avx2 params {         \
        name##Lanes<true> args;                                      \
        KOLV_LEAVE_WIDE();                                           \
    }                                                                \
    void name##Baseline params { name##Lanes<false> args; }          \
    void name params {                                               \
        if (KOLV_FastAllows(KOLV_FastTier::Avx2))                    \
            name##Avx2 args;                                         \
        else                                                         \
            name##Baseline args;                                     \
    }
#else
#define KOLV_LANE_FORMS(name, params, args) \
    void name params { name##Lanes<false> args; }
#endif

// Before a lane loop calls code built for the baseline.  The loop is a
// template of the default target, so the clearing instruction sits in a
// function of its own AVX target, which the compiler may inline once the
// loop is inside the AVX2 build.
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx"))) inline void KOLV_LeaveWideLanes() { KOLV_LEAVE_WIDE(); }
#endif

template <bool kWide>
KOLV_LANES_INLINE void KOLV_LeaveLanes() {
#if defined(__GNUC__) && defined(__x86_64__)
    if constexpr (kWide) KOLV_LeaveWideLanes();
#endif
}

#endif
