// The GSF side of modis_l1b_to_gsf: writing one calibrated input as a GSF
// file, and merging the files of several inputs into one.
#ifndef KOLV_MODIS_GSF_OUTPUT_H
#define KOLV_MODIS_GSF_OUTPUT_H

#include <string>
#include <vector>

#include "GSF.h"
#include "ModisDriver.h"

// Sets up `gsf` for the input read into `in`, creates `path` and writes one
// line per data line, calibrating scan by scan.  0, or -1 after a message.
// The file, the run's own output or a temporary file of a merge, is
// removed when the run ends before it is finished (a failing return, an exit
// in the GSF library) if the run created or changed it.
int ModisWriteInputGsf(_GSFType* gsf, ModisIngest& in, int32_t sdId, const CommandLineInfo& options,
                       const char* path);

// Merges the temporary files into the output: a composite file, or with
// MultiRes clear one file at the base input's resolution.  0, or -1 after a
// message.
int ModisMergeInputs(const std::vector<std::string>& temporaries, const std::string& output,
                     const CommandLineInfo& options);

#endif
