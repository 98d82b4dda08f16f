// File comparison for scripts: the outcome is the exit status.
//
//   status  KOLV_CompareAscii                     KOLV_CompareBinary
//   0       no difference before either file ends identical (outside HDF4 header)
//   1       first file cannot be examined/read    the same
//   2       second file cannot be examined/read   the same
//   3       characters differ                     sizes differ
//   4       numbers differ by more than tolerance bytes differ
//   5       invalid command line (help text)      the same
#ifndef KOLV_FILECOMPARE_H
#define KOLV_FILECOMPARE_H

#include <cstddef>

enum KOLV_CompareStatus {
    KOLV_CompareSame = 0,
    KOLV_CompareFirstUnreadable = 1,
    KOLV_CompareSecondUnreadable = 2,
    KOLV_CompareCharacters = 3,  // also: sizes differ (binary)
    KOLV_CompareNumbers = 4,     // also: bytes differ (binary)
    KOLV_CompareUsage = 5,
};

// Reads a number at text[0..length): optional sign, digits, optionally '.'
// and digits, then, after at least one of those digits, optionally 'e'/'E'
// with an optional sign when a digit follows.  A number needs at least one
// mantissa digit; then *value is set and the count of bytes consumed
// returned, else 0.  A zero mantissa reads as 0 whatever its exponent.
size_t Strtod(const unsigned char* text, size_t length, double* value);

// Compares two text files character by character, numbers by value within
// tolerance.  Prints what it finds on stdout; returns the status above.
int KOLV_CompareAscii(const char* first, const char* second, double tolerance);

// Compares two files byte for byte, skipping bytes 0..294 when both begin
// with the HDF4 signature.  Prints what it finds on stdout; returns the
// status above.
int KOLV_CompareBinary(const char* first, const char* second);

#endif
