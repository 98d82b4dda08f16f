/*
 * Maps a pattern's class value to a class index and counts classes from those indices, so every
 * trainer treats invalid class values alike; KOLV_TrainingClasses adds a warning that counts the
 * patterns left out.
 */
#include "KOLV_ClassValues.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "KOLV_Tool.h"

int KOLV_ClassIndex(const KOLV_PatternSet& set, int i, KOLV_ClassRule rule) {
    if (set.mClassId < 0) return 0;
    const float c = set.mPatterns[i][set.mClassId];
    if (!std::isfinite(c) || c < 0.0f) return -1;
    if (rule == KOLV_ClassRule::Whole && c != std::trunc(c)) return -1;
    return KOLV_FloatToInt(c);
}

int KOLV_CountClasses(const KOLV_PatternSet& set, int* invalid, KOLV_ClassRule rule) {
    int largest = 0, bad = 0;
    for (int i = 0; i < set.NumPatterns(); ++i) {
        const int c = KOLV_ClassIndex(set, i, rule);
        if (c < 0) {
            ++bad;
        } else if (c > largest) {
            largest = c;
        }
    }
    if (invalid) *invalid = bad;
    // Saturates because INT_MAX + 1 would overflow. Valid classes {0, 2} give 3, and a set with no
    // valid class gives 1.
    return largest == INT_MAX ? INT_MAX : largest + 1;
}

int KOLV_TrainingClasses(const KOLV_PatternSet& set, const char* path, KOLV_ClassRule rule) {
    int invalid = 0;
    const int classes = KOLV_CountClasses(set, &invalid, rule);
    if (invalid > 0) {
        std::fprintf(stderr, "Warning: %d patterns of %s have no valid class and are left out\n",
                     invalid, path);
    }
    return classes;
}

