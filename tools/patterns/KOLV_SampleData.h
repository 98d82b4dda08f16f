// Sample data sets for trying out classifiers, drawn with the C library's
// rand() (the caller seeds it with srand).
#ifndef KOLV_SAMPLEDATA_H
#define KOLV_SAMPLEDATA_H

#include "KOLV_PatternSet.h"

// n points uniform in [xlo, xhi] x [ylo, yhi] (x drawn before y, each as
// rand() / 2147483647 in doubles), features "x0" and "x1", class 1 when
// y > x (compared in doubles), else 0.
KOLV_PatternSet KOLV_Polynomial(int n, double xlo, double xhi, double ylo, double yhi);

// Index of the first category whose running sum of probabilities reaches
// u = rand() / 2147483647, or the last category when none does.
int Choose(const double* probabilities, int count);

// Writes the fish data set of `records` records as ARFF text.  Reports a
// file that cannot be opened, written or closed on stderr and returns false.
bool KOLV_Fish(const char* path, int records);

#endif
