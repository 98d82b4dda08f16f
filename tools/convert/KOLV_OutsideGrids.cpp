#include "KOLV_OutsideGrids.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KOLV_Convert.h"
#include "KOLV_Image.h"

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

namespace {

// One parameter being gathered from the model file.
struct GadsExtraction {
    explicit GadsExtraction(const KOLV_GadsParameter& p)
        : parameter(p),
          negate(strcmp(p.name, "v") == 0),
          image(KOLV_Point(kGadsColumns, kGadsRows, p.levels)) {}
    KOLV_GadsParameter parameter;
    bool negate;
    KOLV_Image image;
};

// How reading the model file ended.
const int kGadsRead = -1;        // every line read
const int kGadsNotOpened = -2;   // the file did not open
// (any other value: the image row whose line was cut short)

// Reads the open model file once and scatters each line into every
// extraction; closes the file.
int ReadGadsLines(FILE* file, std::vector<GadsExtraction>& extractions, bool shift) {
    std::vector<float> line(size_t(kGadsColumns) * kGadsRecordValues);
    const size_t plane = size_t(kGadsColumns) * kGadsRows;
    for (int row = kGadsRows - 1; row >= 0; --row) {
        if (fread(line.data(), sizeof(float), line.size(), file) != line.size()) {
            fclose(file);
            return row;
        }
        for (int x = 0; x < kGadsColumns; ++x) {
            const float* record = line.data() + size_t(x) * kGadsRecordValues;
            const int column = shift ? (x + kGadsColumns / 2) % kGadsColumns : x;
            const size_t at = size_t(column) + size_t(row) * kGadsColumns;
            for (GadsExtraction& e : extractions) {
                const float* values = record + e.parameter.first;
                float* pixel = e.image.mData + at;
                for (int l = 0; l < e.parameter.levels; ++l) {
                    pixel[l * plane] = e.negate ? -values[l] : values[l];
                }
            }
        }
    }
    fclose(file);
    return kGadsRead;
}

// Reads once, then reports and writes each parameter in order; the number
// of parameters that failed.
int ExtractAll(const char* input, const char* base, const KOLV_GadsParameter* parameters,
               size_t count, bool shift) {
    std::vector<GadsExtraction> extractions;
    int ended = kGadsNotOpened;
    if (FILE* file = fopen(input, "rb")) {
        // Reserved up front: the images are built in place, never copied.
        extractions.reserve(count);
        for (size_t i = 0; i < count; ++i) extractions.emplace_back(parameters[i]);
        ended = ReadGadsLines(file, extractions, shift);
    }
    int failed = 0;
    for (size_t i = 0; i < count; ++i) {
        const KOLV_GadsParameter& p = parameters[i];
        printf("Reading parameter %s\n", p.name);
        if (strcmp(p.name, "v") == 0) printf("Flipping parameter %s\n", p.name);
        if (ended == kGadsNotOpened) {
            fprintf(stderr, "Error: Could not open file %s for read\n", input);
            ++failed;
        } else if (ended != kGadsRead) {
            fprintf(stderr, "Error: Could not read line %d from %s\n", ended, input);
            ++failed;
        } else {
            const std::string name = std::string(base) + "_" + p.name + ".bin";
            if (!extractions[i].image.WriteBinFile(name.c_str(), true)) ++failed;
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
    const std::unique_ptr<KOLV_PcpGrids> grids = KOLV_ReadGsfcPcp(input);
    if (!grids) return 1;
    for (int month = 1; month <= kPcpMonths; ++month) {
        char suffix[8];
        snprintf(suffix, sizeof suffix, "_%02d.bin", month);
        const std::string name = std::string(base) + suffix;
        if (!WriteChannel((*grids)[month - 1].data(), kPcpColumns, kPcpRows, name.c_str(), true)) {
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
