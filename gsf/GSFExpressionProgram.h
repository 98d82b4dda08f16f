// What the compiler of the feature and mask language and the evaluable
// program it builds share; internal to the GSF library.
#ifndef KOLV_GSF_EXPRESSION_PROGRAM_H
#define KOLV_GSF_EXPRESSION_PROGRAM_H

#include <cstddef>
#include <cstdlib>

#include "GSFFeature.h"
#include "GSFInternal.h"

namespace gsf_expression {

// Memory for an expression's text, elements or program; without it the
// program ends with the message.
inline void* AllocateOrEnd(size_t bytes, const char* message) {
    void* p = malloc(bytes ? bytes : 1);
    if (!p) {
        printError(message);
        EndProgram(-1);
    }
    return p;
}

inline constexpr char kElementMemory[] =
    "allocateNewStackElement: cannot allocate memory for StackElement\n";

// The field of the record that holds an ancillary grid's value.
inline float* AncillaryField(GSFFeaturePixel* pixel, int grid) {
    switch (grid) {
        case GSF_OLSON_ECOSYSTEM:
            return &pixel->OlsonEcosystem;
        case GSF_WATER_PERCENTAGE:
            return &pixel->WaterPercentage;
        case GSF_IGBP_ECOSYSTEM:
            return &pixel->IGBPEcosystem;
        default:
            return &pixel->TerrainType;
    }
}

// Builds the evaluable form of the list of `e`.
GSFStackProgram* BuildProgram(const GSFStackStruct* e);

}  // namespace gsf_expression

#endif
