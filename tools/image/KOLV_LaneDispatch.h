// Row loops of the image filters built twice, for AVX2 and for the x86-64
// baseline, with the build chosen through the fast switch on every call, so
// that KOLV_FAST=plain or sse2 runs the baseline on any machine.  The AVX2
// build clears the upper register halves on its way out (KOLV_LEAVE_WIDE),
// and whatever a loop calls is inlined into it, so nothing built for the
// baseline runs with them dirty.
//
// The loop itself is written once as an always-inlined function
// <name>Lanes; KOLV_LANE_FORMS(name, (parameters), (arguments)) then defines
// `void name(parameters)`.  The lane arithmetic is the same IEEE single
// precision in both builds (no contraction into fused multiply-add, no
// reassociation), so they give the same bits.
#ifndef KOLV_LANE_DISPATCH_H
#define KOLV_LANE_DISPATCH_H

#include "KOLV_Fast.h"

#define KOLV_LANES_INLINE inline __attribute__((always_inline))

#if defined(__GNUC__) && defined(__x86_64__)
#define KOLV_LANE_FORMS(name, params, args)                          \
    __attribute__((target("avx2"))) void name##Avx2 params {         \
        name##Lanes args;                                            \
        KOLV_LEAVE_WIDE();                                           \
    }                                                                \
    void name##Baseline params { name##Lanes args; }                 \
    void name params {                                               \
        if (KOLV_FastAllows(KOLV_FastTier::Avx2))                    \
            name##Avx2 args;                                         \
        else                                                         \
            name##Baseline args;                                     \
    }
#else
#define KOLV_LANE_FORMS(name, params, args) \
    void name params { name##Lanes args; }
#endif

#endif
