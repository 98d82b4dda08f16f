#include "KOLV_OutsideGrids.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KOLV_Convert.h"
#include "KOLV_Image.h"
#include "KOLV_Tool.h"

const std::array<KOLV_GadsParameter, 11> kGadsParameters = {{
    {"ct", 2, 1},
    {"cl", 3, 1},
    {"cm", 4, 1},
    {"ch", 5, 1},
    {"sfcp", 6, 1},
    {"oflg", 7, 1},
    {"t", 9, 35},
    {"u", 44, 35},
    {"v", 79, 35},
    {"q", 114, 35},
    {"w", 149, 35},
}};

void (*KOLV_GadsLineRead)(int linesRead) = nullptr;

namespace {

const size_t kGadsLineValues = size_t(kGadsColumns) * kGadsRecordValues;
const size_t kGadsPlane = size_t(kGadsColumns) * kGadsRows;

// The model file's whole lines, read in.  The file is read rather than
// mapped: a mapped file that another program shortens while it is used ends
// the run with a bus error, where a read just comes up short and the line
// message follows.
class GadsModel {
public:
    // False when the file does not open.
    bool Open(const char* path) {
        FILE* file = fopen(path, "rb");
        if (!file) return false;
        // Room for the lines a regular file holds, at most the model's, left
        // uncleared (every line is read before it is used); more room is
        // made as lines keep coming, from a pipe or a file that grew.
        const size_t lineBytes = kGadsLineValues * sizeof(float);
        struct stat info;
        int room = 0;
        if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
            room = int(std::min(size_t(info.st_size) / lineBytes, size_t(kGadsRows)));
        mValues.reset(new float[size_t(room) * kGadsLineValues]);
        mLines = 0;
        while (mLines < kGadsRows) {
            if (mLines == room) {
                room = std::min(kGadsRows, std::max(1, 2 * room));
                std::unique_ptr<float[]> more(new float[size_t(room) * kGadsLineValues]);
                memcpy(more.get(), mValues.get(), size_t(mLines) * lineBytes);
                mValues.swap(more);
            }
            float* line = mValues.get() + size_t(mLines) * kGadsLineValues;
            if (fread(line, sizeof(float), kGadsLineValues, file) != kGadsLineValues) break;
            ++mLines;
            if (KOLV_GadsLineRead) KOLV_GadsLineRead(mLines);
        }
        fclose(file);
        return true;
    }

    // Whole lines in the file (at most 361).
    int Lines() const { return mLines; }
    const float* Line(int k) const { return mValues.get() + size_t(k) * kGadsLineValues; }

private:
    std::unique_ptr<float[]> mValues;
    int mLines = 0;
};

// Gathers one parameter into `image` (576 x 361 x levels, plane-major): line
// k into row 360 - k, bit for bit, v with its sign turned.  Blocks of 16
// columns keep the records being read in the first-level cache and write
// whole cache lines of every plane; 16 divides the half-width shift, so a
// block stays together after it.
void GatherParameter(const GadsModel& model, const KOLV_GadsParameter& p, bool negate, bool shift,
                     float* image) {
    const int kBlock = 16;
    static_assert(kGadsColumns % (2 * 16) == 0, "blocks of columns");
    for (int k = 0; k < kGadsRows; ++k) {
        const float* line = model.Line(k);
        const int row = kGadsRows - 1 - k;
        for (int x0 = 0; x0 < kGadsColumns; x0 += kBlock) {
            const float* records = line + size_t(x0) * kGadsRecordValues + p.first;
            const int column = shift ? (x0 + kGadsColumns / 2) % kGadsColumns : x0;
            float* pixels = image + size_t(row) * kGadsColumns + size_t(column);
            for (int l = 0; l < p.levels; ++l) {
                const float* value = records + l;
                float* pixel = pixels + size_t(l) * kGadsPlane;
                if (negate) {
                    for (int j = 0; j < kBlock; ++j) pixel[j] = -value[j * kGadsRecordValues];
                } else {
                    for (int j = 0; j < kBlock; ++j) pixel[j] = value[j * kGadsRecordValues];
                }
            }
        }
    }
}

// An image binary file of 576 x 361 x levels with its header.
bool WriteGadsImage(const char* path, const float* image, int levels) {
    FILE* file = fopen(path, "wb");
    if (!file) {
        fprintf(stderr, "Error: Could not open file %s\n", path);
        return false;
    }
    const int32_t header[4] = {0xABCD, kGadsColumns, kGadsRows, levels};
    const size_t count = kGadsPlane * size_t(levels);
    if (fwrite(header, sizeof(int32_t), 4, file) == 4) fwrite(image, sizeof(float), count, file);
    return KOLV_FinishWriting(file, path);
}

// Reads the file once, then reports and writes each parameter in order as
// one pass per parameter would; the number of parameters that failed.
int ExtractAll(const char* input, const char* base, const KOLV_GadsParameter* parameters,
               size_t count, bool shift) {
    GadsModel model;
    const bool opened = model.Open(input);
    // One image buffer, as large as the largest parameter, serves them all.
    std::vector<float> image;
    int failed = 0;
    for (size_t i = 0; i < count; ++i) {
        const KOLV_GadsParameter& p = parameters[i];
        const bool negate = strcmp(p.name, "v") == 0;
        printf("Reading parameter %s\n", p.name);
        if (negate) printf("Flipping parameter %s\n", p.name);
        if (!opened) {
            fprintf(stderr, "Error: Could not open file %s for read\n", input);
            ++failed;
        } else if (model.Lines() < kGadsRows) {
            // The row the first missing line would have filled.
            fprintf(stderr, "Error: Could not read line %d from %s\n",
                    kGadsRows - 1 - model.Lines(), input);
            ++failed;
        } else {
            if (image.size() < kGadsPlane * size_t(p.levels)) image.resize(kGadsPlane * size_t(p.levels));
            GatherParameter(model, p, negate, shift, image.data());
            const std::string name = std::string(base) + "_" + p.name + ".bin";
            if (!WriteGadsImage(name.c_str(), image.data(), p.levels)) ++failed;
        }
    }
    return failed;
}

}  // namespace

bool ExtractParameter(const char* input, const char* base, const char* name, int first,
                      int levels, bool shift) {
    if (first < 0 || levels < 1 || levels > kGadsRecordValues - first) {
        fprintf(stderr, "Error: Bad parameter %s\n", name);
        return false;
    }
    const KOLV_GadsParameter parameter = {name, first, levels};
    return ExtractAll(input, base, &parameter, 1, shift) == 0;
}

int KOLV_RunGadsToImage(const char* input, const char* base) {
    // Two parameters' names that are one file (through a link made before)
    // would keep only the later parameter: such a run is refused before
    // anything is read or written.
    std::vector<std::string> suffixes, names;
    for (const KOLV_GadsParameter& p : kGadsParameters)
        suffixes.push_back(std::string("_") + p.name + ".bin");
    if (!KOLV_SuffixedOutputs(base, suffixes, names)) return 1;
    const int failed = ExtractAll(input, base, kGadsParameters.data(), kGadsParameters.size(), false);
    return failed == 0 ? 0 : 1;
}

namespace {

// Reads `count` big-endian floats into values; false on a short read.
bool ReadBigEndianFloats(FILE* file, float* values, size_t count) {
    static_assert(sizeof(float) == 4, "32-bit floats");
    if (fread(values, 4, count, file) != count) return false;
    auto* bytes = reinterpret_cast<unsigned char*>(values);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* b = bytes + 4 * i;
        const uint32_t word = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 |
                              uint32_t(b[3]);
        memcpy(values + i, &word, 4);
    }
    return true;
}

}  // namespace

std::unique_ptr<KOLV_PcpGrids> KOLV_ReadGsfcPcp(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "Error: Can not open SST image %s for read.", path);
        return nullptr;
    }
    unsigned char header[576];
    if (fread(header, 1, sizeof header, file) != sizeof header) {
        fprintf(stderr, "Error: Could not read header from PCP file %s\n", path);
        fclose(file);
        return nullptr;
    }
    auto grids = std::make_unique<KOLV_PcpGrids>();
    for (int m = 0; m < kPcpMonths; ++m) {
        KOLV_PcpGrid& grid = (*grids)[m];
        if (!ReadBigEndianFloats(file, grid.data(), grid.size())) {
            fprintf(stderr, "Error: Could not read image %d from PCP file %s\n", m, path);
            fclose(file);
            return nullptr;
        }
        // Turn every row by half its length: 180 degrees of longitude.
        for (int y = 0; y < kPcpRows; ++y) {
            float* row = grid.data() + y * kPcpColumns;
            for (int k = 0; k < kPcpColumns / 2; ++k) std::swap(row[k], row[k + kPcpColumns / 2]);
        }
    }
    fclose(file);
    return grids;
}

int KOLV_RunGsfcPcpToImage(const char* input, const char* base) {
    // Two months' names that are one file (through a link made before) would
    // keep only the later month: such a run is refused before anything is
    // read or written.
    std::vector<std::string> suffixes, names;
    for (int month = 1; month <= kPcpMonths; ++month) {
        char suffix[8];
        snprintf(suffix, sizeof suffix, "_%02d.bin", month);
        suffixes.push_back(suffix);
    }
    if (!KOLV_SuffixedOutputs(base, suffixes, names)) return 1;
    const std::unique_ptr<KOLV_PcpGrids> grids = KOLV_ReadGsfcPcp(input);
    if (!grids) return 1;
    for (int month = 1; month <= kPcpMonths; ++month) {
        if (!WriteChannel((*grids)[month - 1].data(), kPcpColumns, kPcpRows,
                          names[size_t(month - 1)].c_str(), true)) {
            return 1;
        }
    }
    return 0;
}

std::unique_ptr<KOLV_SstGrid> KOLV_ReadNoaaSst(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "Error: Can not open SST image %s for read.", path);
        return nullptr;
    }
    auto grid = std::make_unique<KOLV_SstGrid>();
    if (!ReadBigEndianFloats(file, grid->data(), grid->size())) {
        fprintf(stderr, "Error: Could not read SST file %s\n", path);
        fclose(file);
        return nullptr;
    }
    fclose(file);
    return grid;
}

int KOLV_RunNoaaSstToImage(const char* input, const char* output) {
    const std::unique_ptr<KOLV_SstGrid> grid = KOLV_ReadNoaaSst(input);
    if (!grid) return 1;
    return WriteChannel(grid->data(), kSstColumns, kSstRows, output, true) ? 0 : 1;
}
