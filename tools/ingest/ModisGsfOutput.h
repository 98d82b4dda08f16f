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
// When finalOutput, the file is the run's own output: a run that ends
// before it is finished (a failing return, an exit in the GSF library)
// removes it.
int ModisWriteInputGsf(_GSFType* gsf, ModisIngest& in, int32_t sdId, const CommandLineInfo& options,
                       const char* path, bool finalOutput);

// Merges the temporary files into the output: a composite file, or with
// MultiRes clear one file at the base input's resolution.  0, or -1 after a
// message.
int ModisMergeInputs(const std::vector<std::string>& temporaries, const std::string& output,
                     const CommandLineInfo& options);

#endif
