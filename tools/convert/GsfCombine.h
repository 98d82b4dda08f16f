// gsf_combine: GSF files of one scene merged into a composite
// multi-resolution file, or into one file at the resolution of a base input;
// the second form can add the bands of an image binary file as float or
// look-up-table channels.
#ifndef KOLV_GSF_COMBINE_H
#define KOLV_GSF_COMBINE_H

#include <cstdio>
#include <string>
#include <vector>

#include "GSF.h"
#include "GSFFeature.h"

namespace gsf_combine {

#define GSF_COMBINE_MAX_INPUTS 20

struct CommandLineInfo {
    int ArgCount = 0;
    char** ArgVector = nullptr;
    std::vector<const char*> InputFiles;  // at most GSF_COMBINE_MAX_INPUTS
    const char* OutputFile = nullptr;
    const char* MeroFile = nullptr;
    const char* MeroLabel = nullptr;
    const char* LutFile = nullptr;
    const char* MeroPrepend = nullptr;
    const char* MeroHeaderFile = nullptr;
    const char* FeatureHeaderFile = nullptr;
    int NumInputs = 0;
    int BaseInput = 0;
    int BaseComponent = -1;  // from 0; -1 not given
    int UsageError = 0;
    int Composite = 1;
    int MeroFlag = 0;
    int ColorCube = 0;
    int OverwritePrompt = 1;
};

// Whole words.  -i, -o, -ib, -mero, -mero_label, -mero_prepend, -mero_hdr,
// -feat_hdr, -mero_lut and -bc take the next word; after -multi_res,
// -same_res and -overwrite a plain word repeats the option, after an -ib
// value every plain word is one more input that becomes the base.  Prints
// its own error lines ("Error:  cannot generate composite output using MeRo
// input file", "error: more than 20 input files", "Error:  -feat_hdr needs
// -mero_lut or -mero_lut_cc") and sets UsageError.
void ProcessCommandLine(int argc, char** argv, CommandLineInfo& info);
void PrintCommandLineOptions(const char* program);

// Runs the merge; the program's exit status.  A run that fails after it
// made (or emptied) its same-resolution output removes it.
int CombineRun(const CommandLineInfo& info);

// Reads one line of a LUT definition file (any length; "\n" or "\r\n"
// removed): -1 at the end of the file, 0 for an empty, white-space or '#'
// line, else the line's length.
int ReadLutLine(FILE* stream, std::string* line);

// Reads every table of a LUT definition file into new LUTs of the write
// handle (whose LUTs are first renumbered 0, 1, ...); the last table added,
// or none after "Cannot open LUT definition file %s\n" or "error parsing LUT
// file line %d\n".
GSFLut* ReadLUT(const char* path, _GSFType* gsf);

// Adds the 194-entry colour cube LUT to the write handle under the key
// after the last LUT's (one above the largest key when that one is taken).
GSFLut* AppendColorCubeLUT(_GSFType* gsf);

// The class list of a feature file header: the first comment holding
// "ARFF_TO_GSF", its words the marker, the count n and n class values.
// False when there is none or it holds fewer values than it counts.
bool FindClassList(const GSFFeatureParameters& block, std::vector<int>* classes);

// Replaces each value whose truncation v lies from 0 to n - 1 by class v;
// others (NaN too) stay.  Gives the number left unchanged.
long ApplyClassList(const std::vector<int>& classes, float* values, int count);

}  // namespace gsf_combine

#endif
