// Class values as every trainer of the family uses them.  A pattern's class
// is an index only when its value is finite, not negative and whole; other
// patterns are left out of training and never count towards the number of
// classes, so a stray value can neither index a table nor size one.
#ifndef KOLV_CLASSVALUES_H
#define KOLV_CLASSVALUES_H

#include "KOLV_Pages.h"
#include "KOLV_PatternSet.h"

// What becomes of a finite, non-negative value that is not whole: no class
// (Whole), or its class truncated toward zero (Truncated), as the network
// and prototype trainers read a class value (1.5 is class 1).
enum class KOLV_ClassRule { Whole, Truncated };

// The class of pattern i as an index: 0 for a set without a class
// attribute, -1 for a value that is no valid class.  A value beyond the int
// range gives INT_MAX (beyond every class count KOLV_CountClasses can give
// but the saturated one).
int KOLV_ClassIndex(const KOLV_PatternSet& set, int i,
                    KOLV_ClassRule rule = KOLV_ClassRule::Whole);

// The number of classes C: the largest valid class + 1, or 1 when no
// pattern has a valid class; saturates at INT_MAX.  *invalid (when given)
// receives the number of patterns without a valid class.
int KOLV_CountClasses(const KOLV_PatternSet& set, int* invalid = nullptr,
                      KOLV_ClassRule rule = KOLV_ClassRule::Whole);

// KOLV_CountClasses for a training set read from path, printing
// "Warning: %d patterns of %s have no valid class and are left out\n" on
// the standard error stream when there are such patterns.
int KOLV_TrainingClasses(const KOLV_PatternSet& set, const char* path,
                         KOLV_ClassRule rule = KOLV_ClassRule::Whole);

#endif
