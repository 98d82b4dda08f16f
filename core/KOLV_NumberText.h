// Fast conversions between numbers and text with exactly the results of the
// C library's: the pattern-set files hold millions of values, and per-value
// strtod and printf calls dominate reading and writing them.
#ifndef KOLV_NUMBERTEXT_H
#define KOLV_NUMBERTEXT_H

#include <cstddef>

// strtod(text, end) in the C locale: the same value, the same end.  Plain
// decimal numbers of up to 19 significant digits take an exact fast path
// (the digits and the power of ten are both exact doubles, so one
// correctly-rounded division gives strtod's result); every other text goes
// to strtod itself.
double KOLV_ParseDouble(const char* text, char** end);

// snprintf(out, size, "%*f", width, value): the same text and result.  A
// float never needs more than 48 bytes at width 10; any double fits 400.
int KOLV_FormatFixed6(char* out, size_t size, double value, int width);

#endif
