/*
 * Writes a float grid as a one-plane image binary file, and builds output names from a base and
 * suffixes, passing them to KOLV_CheckOutputsDiffer.
 */
#include <algorithm>

#include "KOLV_Convert.h"
#include "KOLV_Image.h"
#include "KOLV_SameFile.h"

bool WriteChannel(const float* values, int width, int height, const char* path, bool header) {
    KOLV_Image image(KOLV_Point(width, height, 1));
    if (image.mData && values) {
        // The count is taken in size_t so that width times height cannot overflow int.
        std::copy(values, values + size_t(width) * size_t(height), image.mData);
    }
    return image.WriteBinFile(path, header);
}

bool KOLV_SuffixedOutputs(const char* base, const std::vector<std::string>& suffixes,
                          std::vector<std::string>& names) {
    names.clear();
    std::vector<const char*> outputs;
    for (const std::string& suffix : suffixes) names.push_back(std::string(base) + suffix);
    // Pointers are taken only after every name is pushed, because a later push_back could move
    // earlier strings.
    for (const std::string& name : names) outputs.push_back(name.c_str());
    return KOLV_CheckOutputsDiffer(stderr, outputs);
}
