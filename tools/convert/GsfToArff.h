// The conversion of an open GSF handle (plain or composite) into a pattern
// set: one pattern per pixel, one attribute per present channel.
#ifndef KOLV_GSF_TO_ARFF_H
#define KOLV_GSF_TO_ARFF_H

#include "GSF.h"

// Writes the pattern file `output` from the handle, ARFF text when `text` is
// set, else the binary pattern file; with `normalize` each value is scaled
// to its channel's scale range.  The handle's current line is kept.  0, or
// -1 after a message when the output cannot be created or written.
int dumpGSFtoARFF(_GSFType* gsf, const char* output, int normalize, int text);

#endif
